// The union-construct shortcut of TBR swapping, and kollswap.
//
// While the shortcut is on, every internal node of the tree being swapped
// has a union set per counting character: the states of the terminals
// below it (a terminal's missing entry contributes nothing).  The final
// sets of every node below an internal node n lie within n's union set and
// n's final set (for an additive character, within the hull of both), so a
// non-additive character whose subtree sets miss both costs on every branch
// below n, and an additive one at least their distance from that hull;
// union_tbr_search walks the insertion points breadth-first from the top of
// the remaining tree and does not enter the nodes below a node whose bound
// so found already exceeds the search's bound.
//
// union_tbr_search computes the unions for each tree and reads them while
// subtrees are clipped: the unions of the clipped subtree's former
// ancestors then still hold its states, a weaker bound but never a wrong
// one (see union_walk in swap_driver.cpp).  mark_broken_groups keeps the
// non-additive ones up to date with update_union_sets and
// restore_union_sets (the additive ones keep the whole tree's states).
//
// The union rows use the swappers' compact layout (one entry per compact
// position, swap_engine.h); terminals point at the compact rows of their
// matrix entries.  They are created while the shortcut is on, released when
// it goes off, and describe the tree being swapped.
#pragma once
#include <cstdint>

#include "matrix/matrix.h"

enum UnionWalk : int { UNION_WALK_BY_MATRIX = 0, UNION_WALK_ALWAYS = 1, UNION_WALK_NEVER = 2 };

struct UnionConstruct {
  StateSet** union_sets = nullptr;  // per node: its union row (terminals: their entries)
  int16_t* union_queue = nullptr;   // breadth-first queue of insertion points, one entry per node
  uint64_t* candidates = nullptr;   // per rerooting: the insertion points met (node << 32 | total)
  // Per node: the most its positions can add to a subtree bound (the weight
  // of the non-additive ones whose union lacks a state of the whole tree,
  // and of the additive ones times the states of the whole tree beyond the
  // hull of the union, at most three).
  int* room = nullptr;
  StateSet* full = nullptr;         // the states of the whole tree (the root's union when prepared)
  int16_t* alive = nullptr;         // scratch of update_union_sets: the blocks still changing
  // The blocks the last update_union_sets changed (node * blocks + block)
  // and their former values, for restore_union_sets.
  int* undo_at = nullptr;
  StateSet* undo = nullptr;
  int nundo = 0;
  int on = 0;                       // the shortcut is on: the rows exist and tbr_swapper is union_tbr_search
  // Which insertion walk union_tbr_search runs: UNION_WALK_BY_MATRIX (the
  // shortcut's where it pays on the matrix, else tbr_search's; both store
  // the same trees), or always one of them (the tests compare both).
  int walk = 0;
  int row_length = 0;               // entries of one union row
};
extern UnionConstruct union_construct;

// Switches the shortcut: '+' or '0' on, '-' or '1' off; anything else only
// reports.  '0' and '1' print nothing on success.  Returns 0 when the rows
// could not be had (the shortcut is then off, with a message), else 1.
int uconst_switch(int option);

// The union sets of every internal node of the working tree (compact layout
// prepared for it), children before parents.
void compute_union_sets();
// Recomputes the non-additive unions from x upward, each block of positions
// stopping at the first node whose union does not change.  x = 0 does
// nothing.
void update_union_sets(int x);
// Gives the blocks changed by the last update_union_sets their former
// values back: after a clipped subtree is put back, the same as updating
// from its grandparent again.
void restore_union_sets();

// TBR swapping with the shortcut (same arguments and results as tbr_search).
int union_tbr_search(int command_mode);

// Marks, in group_marks, the groups of the current tree destroyed by some
// rearrangement that is no longer than the tree, and copies the marks into
// the consensus flags.  Returns 0 after error 21 (no current tree), else 1;
// a full stop sets break to 2 and stops the marking.
int mark_broken_groups();

// The groups a rearrangement destroys (kollswap): the subtree clipped at c
// (parent p, former sister s, former grandparent g) rerooted on the branch
// of r, then attached to the branch of n.
void mark_candidate_groups(int c, int r, int p, int s, int g, int n);

int cmd_uconst();
int cmd_kollswap();

