// What the matrix readers share: `xread`/`dread` (matrix_readers.cpp) and
// the named-state reader `nread` (named_reader.cpp).
#pragma once

// A count word: leading sign and digits; no digits gives 0.  Held below 10^9.
long count_value(const char* w);
// Reads a quoted title after its opening quote (echoed from command files,
// dropped from the keyboard); 0 when the file ended first (reported).
int read_title();
// The default current tree (a comb), loaded through the store's first slot,
// which is left empty, with no current tree flagged.
void load_default_comb();
// Asks whether the loaded matrix may go and releases it; 0 when the user
// says no (reported).
int discard_question();

// The named-state reader's per-taxon and per-character flags, made with the
// matrix (a storage table entry).
int allocate_nread_arrays();
void release_nread_arrays();
