// Incremental machinery of branch swapping: the clip update of a prepared
// tree, the restoration of its final sets, the branch sets of a rerooted
// subtree, and the vectorised join test the swappers use.
//
// Calling order for one prepared tree (prepare_swap, then join_fast_prepare
// once per run): the caller cuts a subtree out and rewires the arrays, runs
// clip_update, any number of branch_set / join_fast calls, and then
// restore_clip_finals before it rewires the tree back.
#pragma once
#include <cstdint>

#include "matrix/matrix.h"

// Branch-set scratch of the swappers: one set per character (padded).
extern StateSet* swap_branch_set;
// The counting characters in index order (rebuilt by join_fast_prepare).
extern int16_t* swap_chars;
extern int swap_nchars;

// Updates the state sets for clipping the subtree rooted at a off its former
// sister s, one counting character at a time over node_rows (see the swappers for the rewiring the caller does first).
// Returns the length of the remaining tree plus the length of the subtree.
// Sets char_mark for every character whose final sets changed; the rows
// changed are remembered for restore_clip_finals.
int clip_update(int a, int s);

// Gives every row changed since the last restoration its reference final
// sets back (the final sets of the prepared tree; equal to restoring the
// characters with char_mark set from ref_finals).  Rows the caller changed
// itself are registered with note_row_changed.
void restore_clip_finals();
void note_row_changed(int node);

// The sets of the branch between r and anc[r] of a clipped subtree, used as
// the root sets of the subtree rerooted on that branch.  Writes the counting
// characters of B; the other entries keep 0x3FF (fill_missing sets them).
void branch_set(int r, StateSet* B);
void fill_missing(StateSet* B);

// Prepares the character tables of join_fast for the loaded matrix and its
// present settings (also runs join_prepare of join.h).
void join_fast_prepare();
// The join test of the swappers (same result as join_swap of join.h, with
// the same early stop), vectorised over blocks of characters.
int join_fast(const StateSet* S, int n, int total, int bound);

// The compact layout of the swappers (see swap_engine.cpp): the counting
// characters only, non-additive ones first from the most steps down, then
// the additive ones, each group padded to whole blocks of 16 positions.
// Calling order for one run: join_fast_prepare, a down pass of the run's
// first tree (for the order), compact_order; then per tree to swap
// compact_prepare_tree; per clipping (the caller rewires the tree as for
// clip_update) compact_clip_update, any number of compact_branch_set /
// compact_join calls, and compact_restore before the tree is rewired back.
// The plain node_rows are not used or changed by any of these.
void compact_order();
// Down and up pass of the working tree in the compact layout, with node
// costs and reference final sets; sets base_length and anc[root] = root.
// Returns the length.
int compact_prepare_tree();
// clip_update in the compact layout; the same length and final sets.
int compact_clip_update(int a, int s);
// Gives the changed blocks of final sets their reference values back.
void compact_restore();
// Final sets of node v (compact positions).
const StateSet* compact_final(int v);
// Root sets of the clipped subtree rerooted on the branch of r (see
// branch_set), in one scratch row.
const StateSet* compact_branch_set(int r);
// The join test over compact rows.  The total is exact when it does not
// exceed the bound; above it, it is some partial total above the bound.
int compact_join(const StateSet* S, int n, int total, int bound);
// The same, except that a rejected total is the partial total at the
// character, in index order, that first passes the bound (as join_fast).
int compact_join_ordered(const StateSet* S, int n, int total, int bound);
// classify_branches from the compact final sets.
void compact_classify_branches();
// The exact part of the unsupported marks of a rearranged tree (see the
// swappers) for the non-additive positions below compact_nonadditive_end():
// the positions with `exact` set are optimised anew on the tree in sa/sf/ss
// (internal nodes in post-order in `order`, `no` of them, root last) from
// the node rows `rows`; every branch showing a change in one of them gets
// branch_unsupported cleared.
void compact_exact_marks(const StateSet* const* rows, const uint8_t* exact, const int16_t* sa, const int16_t* sf,
                         const int16_t* ss, const int16_t* order, int no);
int compact_nonadditive_end();
// Counting characters of the compact layout: non-additive and additive.
int compact_nonadditive_count();
int compact_additive_count();
// mark_unsupported from the compact final sets of a prepared tree.
void compact_mark_unsupported();
// Positions in use and the character at each (-1 for padding).
int compact_positions();
// Entries of one compact row (the union-construct rows have as many).
int compact_row_length();
// The union-construct walk's pass at internal node n over compact rows (see
// SearchKernels::union_join): the join total, and in *subtree the bound of
// the branches below n from its union row U.
int compact_union_join(const StateSet* S, int n, const StateSet* U, int total, int bound, int* subtree);
const int16_t* compact_chars();

// Created and released with the matrix: an entry of the storage table.
int allocate_swap_arrays();
void release_swap_arrays();
