// Bremer supports: for every group of the strict consensus of the shortest
// trees in memory, the fewest extra steps (or, in relative mode, the
// smallest relative fit difference) of a tree in memory that lacks the
// group.  The trees are those in memory, or those a suboptimal TBR search
// finds first.
#pragma once
#include <cstdint>

// Highest number of trees the supports are computed for.
constexpr int BREMER_MAX_TREES = 32760;
// Support of a group no tree examined lacks (not contradicted yet).
constexpr int16_t BREMER_UNCONTRADICTED = 30000;

// bsupport and tsupport: `variant` is a BremerVariant (io/command_variants.h).
// Reads "-Q" (collapse groups of support up to Q), "*" (relative supports)
// and S (search trees up to S steps longer first).  Draws the current tree
// (the first shortest tree) with its supports, or writes it with them to
// the tree file.  Returns 1 when the supports were shown, 0 otherwise.
int bremer_support(int variant);

// The per-node work arrays: created and released with the matrix (an entry
// of the storage table).
int allocate_bremer_arrays();
void release_bremer_arrays();
