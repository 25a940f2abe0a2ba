// The multiple swappers: the trees in memory are clipped at k points at
// once (k subtrees taken off together) and the subtrees are put back one
// after another in every allowed position, keeping every distinct tree of
// the best length found.  `mswap` tries every combination of k clipping
// nodes (k = ntax - 3 is an exact search: every tree is built from three
// taxa, with the best length as a bound); `sswap`, `tswap` and `altswap`
// clip fixed sets around each internal node.  `nighbor` limits the
// swappers to neighbourhoods measured in nodes.
//
// The per-level buffers are made on the first multiple swap that needs them
// (not with the matrix) and kept; release_data gives them back through the
// storage table, as it does the node distance table that `nighbor` makes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "io/command_variants.h"

// Largest number of clipping points, and the levels the buffers have.
constexpr int MULTI_MAX_POINTS = 15;
constexpr int MULTI_LEVELS = 16;

// Settings of the multiple swappers kept between commands.
struct MultiSwapSettings {
  uint8_t approx_sequence;     // TBR swapping sequence: 0 exact, 1 approximate
  int16_t neighbourhood;       // largest node distance from a clipped subtree's root; 0 no limit
  int16_t clip_neighbourhood;  // largest node distance between the clipping nodes; 0 no limit
};
extern MultiSwapSettings multi_settings;

// Node distances of the current tree: the number of nodes strictly between
// two nodes (0 for a node and its ancestor, and for a node with itself).
// One row of `size` entries per node; made on first need and kept.
struct NodeDistance {
  int16_t* table;
  int size;  // nodes per row (2*ntax of the matrix it was made for)
};
extern NodeDistance node_distance;

// Makes the table for the loaded matrix unless it exists; 0 when memory ran
// out.
int make_node_distance();
// Fills the table for the current tree.
void fill_node_distance();
inline int node_dist(int a, int b) { return node_distance.table[a * node_distance.size + b]; }

// Join tests made by the last multiple swap (the rearrangements priced).
extern long long multi_swap_rearrangements;
// Bytes held by the level buffers (0 before the first multiple swap).
size_t multi_swap_buffer_bytes();

// mswap, sswap, tswap, altswap (SwapperVariant).  Returns 1 only when an
// exact search that kept a single tree found none ("No trees found").
int multi_swap(int variant);
int cmd_nighbor();

// Storage-table entry: nothing is made with the matrix (the buffers are
// made on first need); the release gives the buffers and the distance table
// back.
int allocate_multi_swap_buffers();
void release_multi_swap_buffers();
