// Handlers of the matrix commands (the command table lists them).
#pragma once

int cmd_ccode();      // ccode, ncode
int cmd_nread();
int cmd_cnames();
int cmd_cread();
int cmd_cmap();
int cmd_pack();
int cmd_minimum();
int cmd_resample();
int cmd_generate();
