// The storage table: every array whose size depends on the matrix is created
// in one step when a matrix is read and released in one step when it is
// replaced or discarded.  Each subsystem owns one {allocate, release} pair
// (or two) for its own arrays; the table lists them in the order of creation.
#pragma once

struct StoragePair {
  int (*allocate)();  // 1, or 0 when memory ran out
  void (*release)();  // safe to call whether or not the arrays exist
};

extern const StoragePair storage_table[];
extern const int storage_table_size;

// Creates every entry of the table, in order, from matrix.ntax and
// matrix.nchar.  Returns 1; when an entry fails, what was made is released,
// "Data set too big" is reported, the matrix is forgotten (forget_matrix)
// and the program ends.
int allocate_data();
// Releases everything allocate_data created and forgets the matrix (status
// bits, stored trees, the search to resume).  1 if a matrix was released.
int release_data();
// After "Data set too big": the matrix and everything about it is forgotten;
// the open files (which end_program still has to close) and poly stay.
void forget_matrix();
// Releases every entry of the table (whether or not a matrix is loaded) and
// sets the counts to 0; the status word is left alone.
void free_matrix_storage();
