// Handlers of the matrix commands (the command table lists them).
#pragma once
#include "io/command_variants.h"

int cmd_ccode(int variant);  // ccode, ncode: CodeVariant
int cmd_resample();          // resample (matrix/resample.cpp)
