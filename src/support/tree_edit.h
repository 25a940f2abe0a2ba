// Editing the current tree by hand: `mv` moves clades one after another in
// an interactive mode, `swap` lists the step differences of every place a
// clade could go, and `ranswap` makes random moves or random trees.  Every
// move is made with move_clade (trees/clade_move.h), so a refused move
// leaves the tree as it was.
#pragma once
#include <cstdint>

// The state `ranswap=` keeps from one use to the next: the seed of its
// random trees (0 until the first use takes one from the calendar time;
// one more for each use).
struct RanswapState {
  int seed;
};
extern RanswapState ranswap_state;

// The per-node arrays of the commands, made with the matrix (an entry of
// the storage table).
struct TreeEditArrays {
  // swap with `/`: the nodes of the constraint groups in the current tree,
  // the root, and the sister that takes the place of the clipped clade's
  // parent as its group's root.
  uint8_t* group;
  // swap: per destination, whether it is listed and its step difference.
  uint8_t* listed;
  int* diffs;
  // ranswap=: the branches a taxon can be attached to, each named by the
  // node below it.
  int16_t* branches;
};
extern TreeEditArrays edit_arrays;
int allocate_tree_edit_arrays();
void release_tree_edit_arrays();

// The engines of the commands, for the commands and the tests.
//
// The step difference of moving clade c of the current tree to the branch
// below every destination the listing of `swap` takes, in increasing order
// of the destination: fills diffs[d] and wanted[d] (1 when d is listed;
// both with room for tree.root entries), and returns the number listed.  The clade
// must be from 1 to tree.root - 2; group_top is the node that bounds the
// destinations, or -1 for all of them (see swap_group_top).  The current
// tree is put back as it was.
int step_differences(int c, int group_top, int* diffs, uint8_t* wanted);
// For the constrained form: with edit_arrays.group holding the marks of the
// constraint groups (the root marked), the group top of clade c, marking
// the sister when it takes the parent's place.
int swap_group_top(int c);
// Adds n random trees to the trees in memory from the generator as it is
// seeded (there must be room for them); poly is off while they are built.
void add_random_trees(int n);
// Makes n random moves of the current tree, drawing from the generator as
// it is seeded, and renumbers it.  Returns the moves made: fewer than n
// only when a '.' interrupted them.
int random_moves(int n);

// mv reads its sub-commands until ";" (result 0) or a word that is none of
// them (result 1, the word left in the word buffer as the next command).
int cmd_mv();
int cmd_swap();
int cmd_ranswap();
