// Handlers of the matrix commands (the command table lists them).
#pragma once
#include "io/command_variants.h"
#include "matrix/continuous.h"  // cread

int cmd_ccode(int variant);  // ccode, ncode: CodeVariant
int cmd_resample();          // resample (matrix/resample.cpp)
int cmd_minimum();            // minimum: least and greatest steps of every character
int cmd_pack();               // pack: keep what changes tree lengths
