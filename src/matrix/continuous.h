// The continuous character: beside the discrete matrix, one real value or
// range of values per taxon, read by `cread`.  It takes no part in searches,
// lengths or reports of the discrete matrix; `cmap` (support/continuous_map.h)
// optimises it on the current tree.
#pragma once

// A closed interval of values; min <= max in every entry.
struct ContInterval {
  float min;
  float max;
};

// The character's table.  It is created by `cread` and kept across
// matrices: a new matrix with the same number of taxa keeps the values
// (they are taken to belong to the same taxa in the same order); a `cread`
// for another number of taxa replaces the table.  It is therefore not one
// of the storage table's entries, which are released with every matrix.
struct ContinuousCharacter {
  // One interval per node of a tree of cont_taxa taxa (taxa first, then the
  // internal nodes, written by cmap), followed by cont_taxa intervals where
  // cread collects the values before it takes them: 3*cont_taxa-1 entries.
  ContInterval* cont_table;
  // Taxa the table was made for; 0 while there is none.
  int cont_taxa;
};
extern ContinuousCharacter continuous;

// The longest number cread takes, in characters.
constexpr int CONT_VALUE_MAX = 31;

// Handler of `cread`: reads one value or range per taxon of the loaded
// matrix and lists them.  A refusal leaves the character as it was.
int cmd_cread();

// Gives the table back (program reset).
void release_continuous();
