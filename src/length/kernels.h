// The vector kernels of the length engine and of swapping, behind one table.
//
// Every kernel comes in one version per instruction set (the base set of the
// target, AVX2, and AVX-512 for the compact join tests), each compiled from
// its own source file in length/kernels/ with that set's flags.  The table in force
// is chosen once at start-up from the processor's features; select_kernels
// switches all of it at once (the tests run each level in turn).  The table
// is only read while a search runs.
#pragma once
#include <cstdint>

#include "matrix/matrix.h"

// State sets per vector block: sixteen 16-bit sets, 256 bits.  Rows of the
// length engine and of the compact layout are padded to whole blocks.
constexpr int kSetBlock = 16;

// Instruction-set levels of select_kernels.
enum KernelLevel : int {
  KERNELS_PLAIN = 0,  // the base instruction set only
  KERNELS_AVX2 = 1,   // up to AVX2
  KERNELS_BEST = 2,   // everything the processor has (the default)
};

// One insertion walk of the union-construct shortcut (see union_walk in
// kernel_state.h): the rerooted subtree's root sets S over the tree being
// swapped, clipped, from the node `start`, with the remaining tree's length
// `total` and the search's `bound`.  The unions, the room per node and the
// queue belong to the caller.
struct UnionWalkArgs {
  const StateSet* S = nullptr;
  int start = 0;
  int total = 0;
  int bound = 0;
  bool keep_over = false;  // also list the nodes met whose totals exceed the bound
  const StateSet* const* unions = nullptr;
  // Per node: the most its positions can add to a subtree bound (the weight
  // of the non-additive ones whose union lacks a state of the whole tree,
  // and of the additive ones times the states of the whole tree beyond the
  // hull of the union, at most three).
  const int* room = nullptr;
  int16_t* queue = nullptr;
  uint64_t* met = nullptr;  // out: node << 32 | total, in the order met
};

struct SearchKernels {
  // Length passes over node_rows (length.cpp).
  void (*down_nodes)(int first, int last);
  void (*down_nodes_costed)(int first, int last);
  void (*up_pass)(int mode);
  // Join test over node_rows, per block of characters (join_fast).
  int (*join_fast)(const StateSet* S, const StateSet* N, const StateSet* A, bool terminal, int total, int bound);
  // The compact layout of the swappers (swap_engine.cpp).
  int (*clip_rows)(int a, int s, int p, int g, int t);
  int (*prepare_blocks)();
  void (*branch_blocks)(int r);
  void (*exact_marks)(const StateSet* const* rows, const uint8_t* exact, const int16_t* sa, const int16_t* sf,
                      const int16_t* ss, const int16_t* order, int no);
  int (*compact_join)(const StateSet* S, const StateSet* N, const StateSet* A, bool terminal, int total, int bound);
  // The union-construct walk at an internal node n (compact rows): one pass
  // gives the join total on n's branch (returned, exact when it does not
  // exceed the bound) and, in *subtree, the bound of every branch below n
  // from the union sets U of n.  Stops once both exceed the bound.
  int (*union_join)(const StateSet* S, const StateSet* N, const StateSet* A, const StateSet* U, int total, int bound,
                    int* subtree);
  // The whole union-construct walk with the kernels above inlined; returns
  // the number of nodes listed in args.met.
  int (*union_walk)(const UnionWalkArgs& args);
  int level;  // the level the table was selected for, capped by the processor
};

// The table in force.
extern SearchKernels search_kernels;

// Puts in force the kernels of `level` (a KernelLevel; anything above
// KERNELS_BEST counts as KERNELS_BEST), as far as the processor supports
// them.  Returns the level in force.
int select_kernels(int level);
