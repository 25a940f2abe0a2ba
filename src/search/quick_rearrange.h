// Quick rearrangement: a light SPR on the current tree in which the clipped
// subtree keeps its rooting and is not re-optimised.  quick_rearrange
// hill-climbs with it before any swapping; fsupport (search/fsupport.h)
// examines the same rearrangements to estimate which groups are supported.
#pragma once
#include <cstdint>

#include "matrix/matrix.h"

// Per counting character: union of all terminal entries other than 0x3FF,
// filled at the start of each procedure.
extern StateSet* observed_states;
// Per character: base of the step bookkeeping of spr_clip_update
// (fsupport sets it to weight x tree_steps of the tree it works on).  32-bit:
// a weight of 100 times the steps of a character on thousands of taxa does
// not fit 16 bits.
extern int32_t* char_base;
// Per character: weighted steps after the last clipping (char_base plus the
// changes made by spr_clip_update).
extern int32_t* char_after_clip;
// Weighted steps saved by the last clipping (node costs removed minus node
// costs added).
extern int clip_saving;
// Per character: weighted steps the last join test charged (0 when none), and
// their sum.
extern int16_t* join_added;
extern int join_extra;
// fsupport's limit, kept as 100 minus the percentage the user gives.
extern int fcf_threshold;

// Fills observed_states from the terminal rows.
void fill_observed_states();

// Clip update of the light SPR.  The caller has cut node c (whose parent p
// is not the root) out of a prepared tree and rewired the arrays; s is c's
// former sister.  Returns the length of the remaining tree plus the clipped
// subtree, and sets char_mark (1: a final set of the remaining tree changed,
// 2: c's final set became its preliminary set), char_after_clip and
// clip_saving.  The subtree's root sets are then node_rows[c].
int spr_clip_update(int c, int s);

// The rearrangement both procedures share, on the prepared working tree.
// spr_clip cuts c (whose parent p is not the root) out: p becomes its own
// ancestor with both descendants c, and c's sister s takes p's place under
// g = anc[p].  Returns s; g through *g_out.
int spr_clip(int c, int* g_out);
// Undoes spr_clip (p, g and s as at the clipping) and gives every row the
// clip update changed its prepared final sets back.
void spr_put_back(int p, int g, int s);
// Puts the clipped node's parent p on the branch of n (n's former ancestor
// takes p first and n's former sister second; p takes n first, c stays its
// second descendant) and renumbers the tree.
void spr_attach(int p, int n);
// The branches of the clipped tree below the root, breadth first from the
// root's descendant other than taxon 0, first descendants first.  Returns
// their number; *list points to them (valid until the next call).
int spr_insertion_points(const int16_t** list);

// Improves the current tree by moving single rooted subtrees to strictly
// shorter places until a whole round of clippings brings nothing.  Stores
// nothing; leaves the tree prepared for swapping.  A full stop typed while
// it runs sets break to 2.  Returns 0.
int quick_rearrange();

// Created and released with the matrix (allocate_data / release_data).
int allocate_quick_arrays();
void release_quick_arrays();
