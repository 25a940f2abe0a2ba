// Handlers of the matrix commands (the command table lists them).
#pragma once
#include "io/command_variants.h"
#include "matrix/continuous.h"  // cread

int cmd_ccode(int variant);  // ccode, ncode: CodeVariant
int cmd_resample();          // resample (matrix/resample.cpp)
int cmd_minimum();            // minimum: least and greatest steps of every character
int cmd_pack();               // pack: keep what changes tree lengths
int cmd_cnames();            // cnames (matrix/names.cpp)
// xread and dread followed by an option character (in option_char): the
// matrix written in their format, a row, a taxon name, or an entry edit.
int matrix_writer(bool dna);
// nread*, nread- and nread+ (opt): the matrix in the named format, by taxon
// or (by_char) by character.
int write_named_matrix(bool by_char, int opt);
