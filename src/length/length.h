// The length engine: state sets of the working tree's nodes, steps and
// lengths, unsupported branches, and the incremental machinery of swapping.
#pragma once
#include <cstdint>
#include "matrix/matrix.h"
#include "trees/tree_store.h"

// Per-node arrays (indexed by node number), created with the matrix.
extern int16_t* branch_unsupported;  // 1: the branch below this node would be collapsed
extern int16_t* branch_class;        // 0, 1 or 2
extern uint8_t* node_constrained;    // fixed by a monophyly constraint
extern uint8_t* char_mark;           // per character

// Arrays of the swap preparation and the clip update.  The row tables have
// 2*ntax entries (one per node plus a spare), each row nchar entries long;
// the rows of one table lie in one contiguous block.
extern StateSet** prelim_sets;  // preliminary sets; terminal entries are the matrix rows
extern int16_t** node_cost;     // weighted steps charged at each internal node
extern StateSet** ref_finals;   // reference final sets of the prepared tree
extern int16_t* base_steps;     // per character: tree_steps of the prepared tree
extern StateSet* saved_prelim;  // per node: preliminary set before a clip update changed it
extern uint8_t* touched;        // per node: changed by the current clip update
extern int16_t* work_queue;     // node numbers, 2*ntax entries
extern int base_length;         // weighted length of the prepared tree

int optimize(int mode);
int tree_length();
int optimize_selected();
int optimize_for_insertion();
int prepare_swap();
// Fills branch_unsupported for the current tree.  A caller that has just run
// a down pass on the same tree passes down_pass_done, so that only the up
// pass runs.
void mark_unsupported(bool down_pass_done = false);
void classify_branches();

// The single-character rules of the passes.  down_rule returns the
// preliminary set of a node whose descendants have the sets a and b and adds
// the steps it needs to *steps; up_rule returns the final set of a node with
// ancestor final set anc_set, preliminary set prelim and descendant sets c1,
// c2.  Set comparisons are signed 16-bit comparisons of the whole word.
StateSet down_rule(StateSet a, StateSet b, bool additive, int* steps);
StateSet up_rule(StateSet anc_set, StateSet prelim, StateSet c1, StateSet c2, bool additive);

inline int is_first_child(int n) { return tree.desc_first[tree.anc[n]] == n ? 1 : 0; }
inline int sister(int n) {
  int p = tree.anc[n];
  return tree.desc_first[p] == n ? tree.desc_second[p] : tree.desc_first[p];
}

// Created and released with the matrix (called by allocate_data/release_data).
int allocate_length_arrays();
void release_length_arrays();
