// The length engine: state sets of the working tree's nodes, steps and
// lengths, unsupported branches, and the incremental machinery of swapping.
#pragma once
#include <cstdint>
#include "matrix/matrix.h"

// Per-node arrays (indexed by node number), created with the matrix.
extern int16_t* branch_unsupported;  // 1: the branch below this node would be collapsed
extern int16_t* branch_class;        // 0, 1 or 2
extern uint8_t* node_constrained;    // fixed by a monophyly constraint
extern uint8_t* char_mark;           // per character
// Set by a caller that has just run a down pass on the same tree, so that
// mark_unsupported needs only the up pass.
extern int down_pass_done;

int optimize(int mode);
int tree_length();
int optimize_selected();
int optimize_for_insertion();
void mark_unsupported();
void classify_branches();

// Created and released with the matrix (called by allocate_data/release_data).
int allocate_length_arrays();
void release_length_arrays();
