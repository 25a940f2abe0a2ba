// Wagner trees: the tree builder that adds taxa one at a time where they add
// the fewest steps, the random addition sequence, and the `whennig` command.
#pragma once
#include <cstdint>

// When nonzero, a Wagner tree that cannot be finished within this length is
// abandoned (build_wagner returns -1).  0: no bound.
extern int wagner_bound;
// Number of the replication being built, shown in progress messages; 0
// outside replicated searches.
extern int16_t replication_no;
// Index of the first stored tree that belongs to the running search; the
// trees from here on are the ones restore_taxa relabels.
extern int first_new_tree;
// taxon_perm[i]: the original taxon whose row sits at position i while the
// rows are permuted (identity otherwise).
extern int16_t* taxon_perm;

// Builds a Wagner tree in the working tree: taxon 0, the last and the
// second-to-last taxon first, then the others from the last to the second.
// Returns its length over the counting characters, or -1 when it was
// abandoned (wagner_bound exceeded) or interrupted from the keyboard; on -1
// there is no current tree.
int build_wagner();
// Puts the rows of taxa 1..ntax-1 in a random order drawn from `rseed`.
void permute_taxa();
// Puts the rows back and relabels every tree stored from first_new_tree on
// to the original taxon numbers (each is stored again, order kept).
void restore_taxa();

// The builder's matrix-sized arrays, created and released with the matrix
// (allocate_data, release_data).  0 when memory ran out.
int allocate_wagner_arrays();
void release_wagner_arrays();

int cmd_whennig();
