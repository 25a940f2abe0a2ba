// Handlers of the tree commands defined outside the tree store (the command
// table lists them).
#pragma once

int cmd_tread();
int cmd_generate();  // generate (trees/generate.cpp)
