// Handlers of the commands that live outside the command loop.  Each is
// declared by its own subsystem; shared handlers tell their commands apart
// by the full command name in the word buffer.
#pragma once
#include "matrix/commands.h"
#include "search/commands.h"
#include "support/commands.h"
#include "trees/commands.h"

int cmd_xread();  // xread, dread (interp/matrix_readers.cpp)
int cmd_data();  // "data-": release the matrix (interp/storage.cpp)
int cmd_help();
