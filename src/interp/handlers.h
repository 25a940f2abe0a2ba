// Handlers of the commands that live outside the command loop.  Each is
// declared by its own subsystem (its commands.h); the command table passes
// each entry's variant (io/command_variants.h) to its handler, so that the
// commands sharing a handler are told apart without reading the word buffer.
#pragma once
#include "branch_support/commands.h"
#include "interp/help.h"
#include "io/command_variants.h"
#include "matrix/commands.h"
#include "search/commands.h"
#include "support/commands.h"
#include "trees/commands.h"

int cmd_nread();  // nread (interp/named_reader.cpp)
int cmd_xread(int variant);  // xread, dread: XreadVariant (interp/matrix_readers.cpp)
int cmd_data();              // "data-": release the matrix (interp/storage.cpp)
int cmd_import();  // import (interp/foreign_formats.cpp)
int cmd_export();  // export (interp/foreign_formats.cpp)
