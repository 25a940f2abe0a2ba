// The state the vector kernels read and write, shared by the engines that
// own it (length.cpp, swap_engine.cpp) and the instruction-set sources of
// the kernels (kernels_*.cpp).  Everything here is internal to the length
// and search layers.
//
// The helpers are static and always inlined, so that each instruction-set
// source gets its own copy compiled for its own set.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "io/settings.h"
#include "matrix/matrix.h"
#include "matrix/packing.h"
#include "length/join.h"
#include "length/kernels.h"
#include "length/length.h"
#include "trees/tree_store.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#pragma GCC diagnostic ignored "-Wpsabi"

#define KERNEL inline __attribute__((always_inline))

// Per-character masks of the length passes, refreshed from the character
// settings at the start of every pass (settings may change between passes).
struct LengthMasks {
  StateSet* additive_mask = nullptr;  // 0xFFFF additive, 0 non-additive
  StateSet* counting_mask = nullptr;  // 0xFFFF counting, 0 not counting
  StateSet* noncount_fill = nullptr;  // 0 counting, 0x3FF not counting
  uint8_t* block_additive = nullptr;  // per block of kSetBlock characters: holds an additive one
};
extern LengthMasks length_masks;

// The plain layout's tables: those of join_fast (rebuilt by
// join_fast_prepare) and the rows changed by the last clip_update.
struct PlainSwapTables {
  int pad_len = 0;                 // characters rounded up to whole blocks
  int16_t* fast_weight = nullptr;  // weight of counting characters, 0 otherwise
  StateSet* poly_mask = nullptr;   // 0xFFFF: non-additive counting character with polymorphic terminals
  uint8_t* block_kind = nullptr;   // 0 nothing counts, 1 non-additive only, 2 holds an additive one
  int16_t* block_list = nullptr;   // blocks with counting characters, in order
  int nblock_list = 0;
  uint8_t* char_kind = nullptr;    // kind of every character (by index), for the per-character blocks
  uint8_t* row_dirty = nullptr;    // row changed by the clip update
  int16_t* dirty_list = nullptr;
  int ndirty = 0;
};
extern PlainSwapTables swap_plain;

// One block: kSetBlock 16-bit lanes; comparisons give lane masks (0 or all
// ones).
typedef uint16_t VU __attribute__((vector_size(32)));
typedef int16_t VM __attribute__((vector_size(32)));
static_assert(sizeof(VU) == kSetBlock * sizeof(StateSet), "one vector holds one block");
typedef int32_t VW __attribute__((vector_size(64)));
typedef uint64_t VQ __attribute__((vector_size(32)));
typedef int32_t V8 __attribute__((vector_size(32)));
typedef int16_t VH __attribute__((vector_size(16)));

// Sums of 16-bit lanes kept in two vectors of eight 32-bit lanes.
struct Acc {
  V8 lo{}, hi{};
};
static inline __attribute__((always_inline)) void acc_add(Acc& acc, VM v) {
  const VH l = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
  const VH h = __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
  acc.lo += __builtin_convertvector(l, V8);
  acc.hi += __builtin_convertvector(h, V8);
}
static inline __attribute__((always_inline)) int acc_sum(const Acc& acc) {
  const V8 x = acc.lo + acc.hi;
  int t = 0;
  for (int l = 0; l < 8; l++) t += x[l];
  return t;
}

#define VINL inline __attribute__((always_inline))

// The compact layout of one run (compact_order) and the sets of the tree
// being swapped in it.
struct CompactLayout {
  int len = 0;       // entries per compact row (whole blocks)
  int na = 0;        // non-additive counting characters
  int na_pad = 0;    // their positions rounded up to whole blocks
  int nadd = 0;      // additive counting characters (from na_pad on)
  int total = 0;     // positions in use, whole blocks
  int words = 0;     // 64-bit words of one node's changed-block bits
  int blocks = 0;    // blocks of one compact row
  int uniform_weight = 0;       // the common weight, 0 when the weights differ
  int16_t* chars = nullptr;     // character at each position, -1 padding
  int16_t* weight = nullptr;    // weight at each position, 0 padding
  StateSet* poly = nullptr;     // 0xFFFF: non-additive with polymorphic terminals
  uint64_t* sort_keys = nullptr;
  int16_t* pos = nullptr;       // position of each character, -1 none
  // Rows, one per node (plus a spare), len entries each.
  StateSet* P = nullptr;  // preliminary sets (terminals: their entries)
  StateSet* F = nullptr;  // final sets (terminals: their entries)
  StateSet* R = nullptr;  // final sets of the prepared tree
  int16_t* C = nullptr;   // weighted steps charged at each internal node
  StateSet* S = nullptr;  // root sets of a rerooted subtree (one row)
};

// Per-node scratch of the block-wise clip update: lane masks of the nodes to
// visit and of the touched nodes, the saved preliminary block, and the
// blocks of final sets changed (for compact_restore).
struct CompactScratch {
  VM* lane_visit = nullptr;
  VM* lane_touched = nullptr;
  VU* lane_saved = nullptr;
  uint64_t* visit_mask_bits = nullptr;
  uint8_t* on_path = nullptr;     // node on the walked path of the clip update
  VM* record_row = nullptr;       // lanes in which the sister is visited from g
  VM* alive_row = nullptr;        // lanes still walking, per block
  int16_t* alive_list = nullptr;  // blocks with lanes still walking
  int16_t* cq = nullptr;          // work queue of node numbers
  uint64_t* changed_bits = nullptr;  // per node: blocks whose final sets changed
  uint8_t* node_changed = nullptr;
  int16_t* changed_list = nullptr;
  int nchanged = 0;
};
extern CompactLayout swap_compact;
extern CompactScratch swap_scratch;

static VINL StateSet* rowP(int v) { return swap_compact.P + static_cast<size_t>(v) * swap_compact.len; }
static VINL StateSet* rowF(int v) { return swap_compact.F + static_cast<size_t>(v) * swap_compact.len; }
static VINL StateSet* rowR(int v) { return swap_compact.R + static_cast<size_t>(v) * swap_compact.len; }
static VINL int16_t* rowC(int v) { return swap_compact.C + static_cast<size_t>(v) * swap_compact.len; }

static VINL VU ld(const void* p) { return *static_cast<const VU*>(p); }
static VINL void st(void* p, VU v) { *static_cast<VU*>(p) = v; }
#if defined(__SSE2__) && !defined(__AVX2__)
// Without AVX2 the compiler splits a block into two halves for the bitwise
// operations but compares it lane by lane: the halves are compared, and
// tested, with SSE2 here.
struct BlockHalves {
  __m128i lo, hi;
};
static VINL VM eqv(VU a, VU b) {
  BlockHalves x, y, r;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  r.lo = _mm_cmpeq_epi16(x.lo, y.lo);
  r.hi = _mm_cmpeq_epi16(x.hi, y.hi);
  VM m;
  std::memcpy(&m, &r, sizeof m);
  return m;
}
static VINL bool any(VM m) {
  BlockHalves x;
  std::memcpy(&x, &m, sizeof x);
  return _mm_movemask_epi8(_mm_or_si128(x.lo, x.hi)) != 0;
}
#else
static VINL VM eqv(VU a, VU b) { return reinterpret_cast<VM>(a == b); }
static VINL bool any(VM m) {
  const VQ q = reinterpret_cast<VQ>(m);
  return (q[0] | q[1] | q[2] | q[3]) != 0;
}
#endif
static VINL VU sel(VM m, VU a, VU b) {
  const VU mu = reinterpret_cast<VU>(m);
  return (a & mu) | (b & ~mu);
}
static VINL VW widen(VM v) { return __builtin_convertvector(v, VW); }
static VINL int lane_sum(VW w) {
  int t = 0;
  for (int l = 0; l < kSetBlock; l++) t += w[l];
  return t;
}
// The weights of one block add up in one 16-bit lane (small_sum): they stay
// within what `pack` may give a character.
static_assert(kSetBlock * MAX_MERGED_WEIGHT <= INT16_MAX, "a block of weights fits a 16-bit lane");
// Sum of the lanes of a vector whose lanes add up to less than 32768.
static VINL int small_sum(VM x) {
  x += __builtin_shufflevector(x, x, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
  x += __builtin_shufflevector(x, x, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11);
  x += __builtin_shufflevector(x, x, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
  x += __builtin_shufflevector(x, x, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  return x[0];
}

// Non-additive down-pass rule: the set, and the lanes needing a union.
static VINL VU fitch_down(VU a, VU b, VM* empty) {
  const VU x = a & b;
  *empty = eqv(x, VU{});
  return sel(*empty, a | b, x);
}
// Non-additive up-pass rule.
static VINL VU fitch_up(VU A, VU P, VU c1, VU c2) {
  const VM keep = eqv(A & P, A);
  const VU fitch = P | sel(eqv(P, c1 & c2), (c1 | c2) & A, A);
  return sel(keep, A, fitch);
}

static VINL void note_changed(int v, int block) {
  swap_scratch.changed_bits[static_cast<size_t>(v) * swap_compact.words + (block >> 6)] |= uint64_t{1} << (block & 63);
  if (!swap_scratch.node_changed[v]) {
    swap_scratch.node_changed[v] = 1;
    swap_scratch.changed_list[swap_scratch.nchanged++] = static_cast<int16_t>(v);
  }
}

// The clip update over whole rows: each visited node handles all of its
// blocks that have a lane to visit before the next node is taken, so that
// the blocks' work overlaps.  Per node and block: the lanes to visit
// (swap_scratch.lane_visit), the touched lanes (swap_scratch.lane_touched) and the saved preliminary
// block (swap_scratch.lane_saved); per node a bit per block with lanes to visit.
// Invariant between updates: every visit row and bit is clear.
static VINL VM* visit_row(int v) { return swap_scratch.lane_visit + static_cast<size_t>(v) * swap_compact.blocks; }
static VINL VM* touch_row(int v) { return swap_scratch.lane_touched + static_cast<size_t>(v) * swap_compact.blocks; }
static VINL VU* saved_row(int v) { return swap_scratch.lane_saved + static_cast<size_t>(v) * swap_compact.blocks; }
static VINL uint64_t* visit_bits(int v) { return swap_scratch.visit_mask_bits + static_cast<size_t>(v) * swap_compact.words; }
static VINL uint64_t any_bit(VM m, int b) { return (uint64_t{0} - static_cast<uint64_t>(any(m))) & (uint64_t{1} << (b & 63)); }

// All the states of x and every lower one.
static VINL VU states_up_to(VU x) {
  x |= x >> 1;
  x |= x >> 2;
  x |= x >> 4;
  x |= x >> 8;
  return x;
}

// The number of states in each lane's set (sets of up to 16 states).
static VINL VU state_count(VU v) {
  v = v - ((v >> 1) & 0x5555);
  v = (v & 0x3333) + ((v >> 2) & 0x3333);
  v = (v + (v >> 4)) & 0x0F0F;
  return (v + (v >> 8)) & 0x1F;
}

// The additive positions of the compact join test, after the non-additive
// ones gave `total`: exact when it does not exceed the bound, else some
// partial total above it.  One position at a time (kernels.cpp), or with
// AVX2 a block at a time (kernels_avx2.cpp: additive sets are intervals,
// so a position costs the distance of S from the hull of its branch's
// sets, nothing when S meets either end or lies between them).  Both out
// of line: most matrices unordered have no additive positions.
int join_additive_scalar(const StateSet* S, const StateSet* N, const StateSet* A, bool terminal, int total, int bound);
namespace kernels_avx2 {
int join_additive_blocks(const StateSet* S, const StateSet* N, const StateSet* A, bool terminal, int total, int bound);
}
static KERNEL int join_additive(const StateSet* S, const StateSet* N, const StateSet* A, bool terminal, int total, int bound) {
  if (!swap_compact.nadd) return total;
#if defined(__AVX2__)
  return kernels_avx2::join_additive_blocks(S, N, A, terminal, total, bound);
#else
  return join_additive_scalar(S, N, A, terminal, total, bound);
#endif
}

// The versions of the kernels for one instruction set, each from its own
// source file: the base set fills the whole table, AVX2 replaces every
// entry, AVX-512 only the compact join test.
void fill_base_kernels(SearchKernels& table);
void fill_avx2_kernels(SearchKernels& table);
void fill_avx512_kernels(SearchKernels& table);

// The additive positions of the union-construct pass, after the
// non-additive ones gave `total` and `below`.  The final sets of every node
// below n lie within the hull of n's union U and n's final set, and the
// price of an additive position on a branch is at least the distance of S
// from the hull of the sets at the branch's ends, so the distance of S from
// the hull of U and n's final set is paid on every branch below n; it is
// counted up to 3 states.  Returns the total (exact when within the bound)
// and the subtree bound in *subtree.
static KERNEL int union_additive(const StateSet* S, const StateSet* N, const StateSet* A, const StateSet* U, int total,
                          int below, int bound, int* subtree) {
  if (below <= bound && swap_compact.nadd) {
    for (int off = swap_compact.na_pad; off < swap_compact.total; off += kSetBlock) {
      const VU s = ld(S + off);
      const VU h = ld(U + off) | ld(N + off);
      // The states strictly between the hull and S, on whichever side S
      // lies (none when S meets or straddles the hull).
      const VU above = states_up_to(s & (VU{} - s)) & ~states_up_to(h);
      const VU under = states_up_to(h & (VU{} - h)) & ~states_up_to(s);
      const VU run1 = above | under;
      const VU run2 = run1 & (run1 - 1);
      const VU run3 = run2 & (run2 - 1);
      const VM w = reinterpret_cast<VM>(ld(swap_compact.weight + off));
      // Each sum stays within a 16-bit lane.
      below += small_sum(~eqv(run1, VU{}) & w) + small_sum(~eqv(run2, VU{}) & w) + small_sum(~eqv(run3, VU{}) & w);
      if (below > bound) break;
    }
  }
  *subtree = below;
  if (total > bound) return total;
  return join_additive(S, N, A, false, total, bound);
}

// The insertion walk of the union-construct shortcut, breadth-first from
// args.start, with one instruction set's join test `join` (from a position,
// as join_*_compact_from) and combined pass `ujoin` (as union_join_*).  An
// internal node whose subtree bound exceeds the bound is tried on its own
// total, nothing below it is; when the room of a node (the most its
// positions can add to a subtree bound) cannot take the subtree bound past
// the bound, the plain join test is enough.  Lists every node met with a
// total within the bound (with keep_over, every node met).
template <typename Join, typename UJoin>
static KERNEL int union_walk_with(const UnionWalkArgs& args, Join join, UJoin ujoin) {
  const int ntax = matrix.ntax;
  const bool poly = matrix.informative_poly != 0;
  const int16_t* const anc = tree.anc;
  const int16_t* const d1 = tree.desc_first;
  const int16_t* const d2 = tree.desc_second;
  const StateSet* const S = args.S;
  const int L0 = args.total;
  const int bound = args.bound;
  int16_t* const queue = args.queue;
  uint64_t* const met = args.met;
  int head = 0, tail = 0, found = 0;
  queue[tail++] = static_cast<int16_t>(args.start);
  while (head < tail) {
    const int n = queue[head++];
    const StateSet* N = rowF(n);
    const StateSet* A = rowF(anc[n]);
    int total;
    if (n < ntax) {
      total = join(S, N, A, poly, 0, L0, bound);
    } else {
      bool enter = true;
      if (L0 + static_cast<int64_t>(args.room[n]) > bound) {
        int below = 0;
        total = ujoin(S, N, A, args.unions[n], L0, bound, &below);
        enter = below <= bound;
        if (!enter && total > bound) continue;
      } else {
        total = join(S, N, A, false, 0, L0, bound);
      }
      if (enter) {
        queue[tail++] = d1[n];
        queue[tail++] = d2[n];
      }
    }
    if (total <= bound || args.keep_over) met[found++] = static_cast<uint64_t>(n) << 32 | static_cast<uint32_t>(total);
  }
  return found;
}

