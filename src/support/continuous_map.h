// `cmap`: the continuous character (matrix/continuous.h) optimised on the
// current tree, as an additive character over real-valued intervals, and
// the tree drawn with every node labelled by its most parsimonious
// interval.
#pragma once
#include <cstdint>

#include "matrix/continuous.h"

// The two passes on the tree given by its descendant lists and ancestors,
// from `root`; nodes below `ntax` are taxa.  The taxa's entries of `table`
// are read; every internal node's entry is written: first with its
// down-pass interval (the overlap of its children's intervals, or the gap
// between them, which costs its width), then, from the root up, with its
// final interval.  Returns the length, the sum of the gaps.
float optimize_intervals(const int16_t* anc, const int16_t* desc_first, const int16_t* desc_second,
                         int root, int ntax, ContInterval* table);

// Handler of `cmap`.
int cmd_cmap();
