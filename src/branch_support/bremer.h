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

// Group lookup, shared with the resampling supports.  The groups are those
// of the current tree (one per node, with its taxa), read by
// read_reference_groups; a stored tree (canonical form, root 2 * ntax - 2)
// is read once by read_compared_tree and then asked about each group.  With
// `collapsed_not_groups` a node stored collapsed is no group.
void read_reference_groups();
void read_compared_tree(const uint16_t* t);
bool compared_tree_has_group(const uint16_t* t, int g, bool collapsed_not_groups);

// The per-node work arrays: created and released with the matrix (an entry
// of the storage table).
int allocate_bremer_arrays();
void release_bremer_arrays();
