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
// sister s (see the swappers for the rewiring the caller does first).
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

// The same decision in another order: the counting characters in a compact
// layout, most homoplastic first, so that a costly attachment stops early.
// The total is exact when it does not exceed the bound; above it, the
// partial total may differ from join_fast's, so this is for callers that
// discard every total above the bound.  compact_prepare() builds the layout
// after prepare_swap (clip_update and restore_clip_finals keep it current);
// compact_sets() gives root sets S in that layout.
void compact_prepare();
const StateSet* compact_sets(const StateSet* S);
int join_unordered(const StateSet* Scompact, int n, int total, int bound);

// Created and released with the matrix, from the length engine's arrays.
int allocate_swap_arrays();
void release_swap_arrays();
