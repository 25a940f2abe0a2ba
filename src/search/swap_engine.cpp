// Clip update, restoration, branch sets and the join tests of swapping.
//
// Two layouts of the state sets are kept here.
//
// The plain one is the length engine's: node_rows in character order.  The
// reference clip update (clip_update), its restoration, branch_set and
// join_fast work on it, one counting character at a time (join_fast over
// blocks of 16 characters with AVX2 masks where the processor has them).
// Callers that rearrange the working tree themselves use these.
//
// The compact one belongs to the swappers (compact_*): for each run the
// counting characters only, non-additive ones first, from the most steps on
// the run's first tree down, then the additive ones; every block of 16
// positions holds one kind.  Per node it keeps preliminary sets, final sets,
// the reference finals and the node costs, prepared by passes of its own.
// The non-additive part is handled 16 characters at a time with vector
// operations and lane masks: the clip update walks the path whose
// preliminary sets change while any lane of a block still changes, and
// descends where any lane's final set differs from its reference, each lane
// following exactly the rules of the one-character update; the additive part
// is handled one character at a time with the same rules.  Changed final
// sets are recorded per node and block, so that the restoration copies back
// only those blocks.
#include "search/swap_engine.h"

#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "search/swap_driver.h"
#include "search/join.h"
#include "search/kernels.h"
#include "interp/settings.h"
#include "search/length.h"
#include "trees/tree_store.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SWAP_HAVE_X86 1
#endif

StateSet* swap_branch_set = nullptr;
int16_t* swap_chars = nullptr;
int swap_nchars = 0;

namespace {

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
PlainSwapTables plain;

inline void mark_dirty(int v) {
  if (!plain.row_dirty[v]) {
    plain.row_dirty[v] = 1;
    plain.dirty_list[plain.ndirty++] = static_cast<int16_t>(v);
  }
}


inline void set_final(int v, int c, StateSet f) {
  StateSet* row = matrix.node_rows[v];
  if (row[c] != f) {
    row[c] = f;
    char_mark[c] = 1;
    mark_dirty(v);
  }
}

// Re-finalises the subtree from `start` top-down for character c, the
// ancestor set of `start` being anc_set; internal descendants of a visited
// node are queued when its new final set differs from the reference.
void refinalise(int start, int c, bool additive, StateSet anc_set) {
  const int ntax = matrix.ntax;
  StateSet* const* rows = matrix.node_rows;
  int16_t* q = work_queue;
  int head = 0, tail = 0;
  q[tail++] = static_cast<int16_t>(start);
  while (head < tail) {
    const int v = q[head++];
    const int d1 = tree.desc_first[v], d2 = tree.desc_second[v];
    const StateSet A = v == start ? anc_set : rows[tree.anc[v]][c];
    const StateSet f = up_rule(A, prelim_sets[v][c], prelim_sets[d1][c], prelim_sets[d2][c], additive);
    set_final(v, c, f);
    if (f != ref_finals[v][c]) {
      if (d1 >= ntax) q[tail++] = static_cast<int16_t>(d1);
      if (d2 >= ntax) q[tail++] = static_cast<int16_t>(d2);
    }
  }
}


// One block, character by character, with the early stop.
template <bool Terminal>
inline int block_scalar(const StateSet* S, const StateSet* N, const StateSet* A, int off, int total,
                        int bound) {
  const int end = off + kSetBlock < matrix.nchar ? off + kSetBlock : matrix.nchar;
  for (int c = off; c < end; c++) {
    const int w = plain.fast_weight[c];
    if (!w) continue;
    if (S[c] & A[c]) continue;
    const int cost = join_char_cost<false>(S[c], N[c], A[c], plain.char_kind[c], Terminal, w);
    if (cost) {
      total += cost;
      if (total > bound) return total;
    }
  }
  return total;
}

template <bool Terminal>
int join_generic(const StateSet* S, const StateSet* N, const StateSet* A, int total, int bound) {
  for (int k = 0; k < plain.nblock_list; k++) {
    const int off = plain.block_list[k] * kSetBlock;
    const int before = total;
    total = block_scalar<Terminal>(S, N, A, off, total, bound);
    if (total != before && total > bound) return total;
  }
  return total;
}

#ifdef SWAP_HAVE_X86
template <bool Terminal>
__attribute__((target("avx2"))) int join_avx2(const StateSet* S, const StateSet* N, const StateSet* A,
                                              int total, int bound) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i miss = _mm256_set1_epi16(static_cast<short>(MISSING));
  const __m256i ones = _mm256_set1_epi16(1);
  for (int k = 0; k < plain.nblock_list; k++) {
    const int b = plain.block_list[k];
    const int off = b * kSetBlock;
    if (plain.block_kind[b] == 2) {
      // A block without cost leaves the total alone, even above the bound:
      // the test stops only at a cost that takes the total past the bound.
      const int before = total;
      total = block_scalar<Terminal>(S, N, A, off, total, bound);
      if (total != before && total > bound) return total;
      continue;
    }
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + off));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(A + off));
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(N + off));
    if (Terminal) {
      const __m256i pm = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plain.poly_mask + off));
      const __m256i inside = _mm256_cmpeq_epi16(_mm256_and_si256(a, x), a);
      x = _mm256_blendv_epi8(x, a, _mm256_and_si256(pm, inside));
    }
    const __m256i sa_empty = _mm256_cmpeq_epi16(_mm256_and_si256(s, a), zero);
    const __m256i sx_empty =
        _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_and_si256(s, x), zero), _mm256_cmpeq_epi16(x, miss));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plain.fast_weight + off));
    const __m256i cw = _mm256_and_si256(_mm256_and_si256(sa_empty, sx_empty), w);
    if (_mm256_testz_si256(cw, cw)) continue;
    const __m256i m = _mm256_madd_epi16(cw, ones);
    __m128i h = _mm_add_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0x4E));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0xB1));
    const int sum = _mm_cvtsi128_si32(h);
    if (total + sum > bound) {
      alignas(32) int16_t lane[kSetBlock];
      _mm256_store_si256(reinterpret_cast<__m256i*>(lane), cw);
      for (int l = 0; l < kSetBlock; l++) {
        if (!lane[l]) continue;
        total += lane[l];
        if (total > bound) return total;
      }
    }
    total += sum;
  }
  return total;
}
#endif

int join_fast_base(const StateSet* S, const StateSet* N, const StateSet* A, bool terminal, int total, int bound) {
  return terminal ? join_generic<true>(S, N, A, total, bound) : join_generic<false>(S, N, A, total, bound);
}
#ifdef SWAP_HAVE_X86
__attribute__((target("avx2"))) int join_fast_avx2(const StateSet* S, const StateSet* N, const StateSet* A,
                                                   bool terminal, int total, int bound) {
  return terminal ? join_avx2<true>(S, N, A, total, bound) : join_avx2<false>(S, N, A, total, bound);
}
#endif

}  // namespace

int clip_update(int a, int s) {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  const int p = tree.anc[a];
  const bool p_root = p == root;
  const int g = p_root ? 0 : tree.anc[s];
  const int t = p_root ? 0 : (tree.desc_first[g] == s ? tree.desc_second[g] : tree.desc_first[g]);
  StateSet* const* rows = matrix.node_rows;
  std::memset(char_mark, 0, matrix.nchar);
  int length = base_length;
  for (int k = 0; k < swap_nchars; k++) {
    const int c = swap_chars[k];
    const bool additive = (join_kind[c] & JOIN_ADDITIVE) != 0;
    const int w = chars.weight[c];
    // 1. The clipped subtree, rooted at a.
    if (a >= ntax && prelim_sets[a][c] != rows[a][c]) refinalise(a, c, additive, prelim_sets[a][c]);
    // 2. The parent was the root: the remaining tree is taxon 0 alone.
    if (p_root) {
      length -= node_cost[p][c];
      continue;
    }
    bool visited_s = false;
    // 3. Upward from g, while preliminary sets change.
    if (prelim_sets[s][c] != prelim_sets[p][c]) {
      length -= node_cost[g][c] + node_cost[p][c];
      int steps = 0;
      const StateSet ng = down_rule(prelim_sets[s][c], prelim_sets[t][c], additive, &steps);
      length += steps * w;
      int top = g;
      if (ng != prelim_sets[g][c]) {
        saved_prelim[g] = prelim_sets[g][c];
        prelim_sets[g][c] = ng;
        touched[g] = 1;
        int v = g;
        for (;;) {
          if (v == root) {
            set_final(root, c, prelim_sets[root][c]);
            top = root;
            break;
          }
          const int u = tree.anc[v];
          int st = 0;
          const StateSet nu =
              down_rule(prelim_sets[tree.desc_first[u]][c], prelim_sets[tree.desc_second[u]][c], additive, &st);
          if (nu == prelim_sets[u][c]) {
            top = u;
            break;
          }
          length += st * w - node_cost[u][c];
          saved_prelim[u] = prelim_sets[u][c];
          prelim_sets[u][c] = nu;
          touched[u] = 1;
          v = u;
        }
      }
      // 4. Downward from the top of the walk.
      int16_t* q = work_queue;
      int head = 0, tail = 0;
      q[tail++] = static_cast<int16_t>(top);
      while (head < tail) {
        const int v = q[head++];
        if (v == s) visited_s = true;
        const int d1 = tree.desc_first[v], d2 = tree.desc_second[v];
        const StateSet A = v == root ? prelim_sets[v][c] : rows[tree.anc[v]][c];
        const StateSet f = up_rule(A, prelim_sets[v][c], prelim_sets[d1][c], prelim_sets[d2][c], additive);
        set_final(v, c, f);
        if (touched[v]) {
          prelim_sets[v][c] = saved_prelim[v];
          touched[v] = 0;
        }
        // A touched descendant is always visited, so that its preliminary
        // set is given back and its final set follows the new one.
        const bool differs = f != ref_finals[v][c];
        if (d1 >= ntax && (differs || touched[d1])) q[tail++] = static_cast<int16_t>(d1);
        if (d2 >= ntax && (differs || touched[d2])) q[tail++] = static_cast<int16_t>(d2);
      }
      touched[s] = 0;
      touched[g] = 0;
    }
    // 5. The sister's subtree now hangs from g instead of p.
    if (s >= ntax && !visited_s && rows[g][c] != ref_finals[p][c]) refinalise(s, c, additive, rows[g][c]);
  }
  return length;
}

void note_row_changed(int node) { mark_dirty(node); }

void restore_clip_finals() {
  const size_t bytes = sizeof(StateSet) * matrix.nchar;
  for (int k = 0; k < plain.ndirty; k++) {
    const int v = plain.dirty_list[k];
    std::memcpy(matrix.node_rows[v], ref_finals[v], bytes);
    plain.row_dirty[v] = 0;
  }
  plain.ndirty = 0;
}

void fill_missing(StateSet* B) {
  for (int c = 0; c < plain.pad_len; c++) B[c] = MISSING;
}

void branch_set(int r, StateSet* B) {
  const StateSet* F = matrix.node_rows[r];
  const StateSet* G = matrix.node_rows[tree.anc[r]];
  const bool terminal = r < matrix.ntax;
  for (int k = 0; k < swap_nchars; k++) {
    const int c = swap_chars[k];
    const uint8_t kind = join_kind[c];
    const StateSet fa = G[c];
    StateSet y = F[c];
    if (terminal && (kind & JOIN_POLY) && y != fa) {
      if ((fa & y) == fa) {
        y = fa;
      } else if (kind & JOIN_ADDITIVE) {
        if (fa & y) y &= fa;
        else if (static_cast<int16_t>(fa) < static_cast<int16_t>(y)) y = lowest_state(y);
        else y = highest_state(y);
      }
    }
    if (y == MISSING) {
      B[c] = fa;
      continue;
    }
    StateSet b = fa | y;
    if ((kind & JOIN_ADDITIVE) && !(fa & y)) {
      const bool fa_low = static_cast<int16_t>(fa) < static_cast<int16_t>(y);
      StateSet lo = fa_low ? fa : y;
      const StateSet hi = fa_low ? y : fa;
      for (int i = 0; i < 10 && !(lo & hi); i++) lo |= static_cast<StateSet>(lo << 1);
      b = lo | hi;
    }
    B[c] = b;
  }
}

void join_fast_prepare() {
  join_prepare();
  const int nchar = matrix.nchar;
  for (int c = 0; c < plain.pad_len; c++) {
    plain.fast_weight[c] = 0;
    plain.poly_mask[c] = 0;
    plain.char_kind[c] = 0;
  }
  swap_nchars = 0;
  for (int c = 0; c < nchar; c++) {
    if (!(join_kind[c] & JOIN_COUNTING)) continue;
    swap_chars[swap_nchars++] = static_cast<int16_t>(c);
    plain.fast_weight[c] = chars.weight[c];
    plain.char_kind[c] = join_kind[c];
    if ((join_kind[c] & JOIN_POLY) && !(join_kind[c] & JOIN_ADDITIVE)) plain.poly_mask[c] = 0xFFFF;
  }
  plain.nblock_list = 0;
  for (int b = 0; b * kSetBlock < nchar; b++) {
    uint8_t kind = 0;
    for (int c = b * kSetBlock; c < (b + 1) * kSetBlock && c < nchar; c++) {
      if (!plain.fast_weight[c]) continue;
      if (kind == 0) kind = 1;
      if (plain.char_kind[c] & JOIN_ADDITIVE) kind = 2;
    }
    plain.block_kind[b] = kind;
    if (kind) plain.block_list[plain.nblock_list++] = static_cast<int16_t>(b);
  }
}

int join_fast(const StateSet* S, int n, int total, int bound) {
  const StateSet* N = matrix.node_rows[n];
  const StateSet* A = matrix.node_rows[tree.anc[n]];
  const bool terminal = n < matrix.ntax && matrix.informative_poly;
  return search_kernels.join_fast(S, N, A, terminal, total, bound);
}

// ---------------------------------------------------------------------------
// The compact layout of the swappers.

namespace {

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
inline __attribute__((always_inline)) void acc_add(Acc& acc, VM v) {
  const VH l = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
  const VH h = __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
  acc.lo += __builtin_convertvector(l, V8);
  acc.hi += __builtin_convertvector(h, V8);
}
inline __attribute__((always_inline)) int acc_sum(const Acc& acc) {
  const V8 x = acc.lo + acc.hi;
  int t = 0;
  for (int l = 0; l < 8; l++) t += x[l];
  return t;
}

#define VINL inline __attribute__((always_inline))

// The loops over blocks are written once (the *_body functions, inlined)
// and compiled for each instruction set in a version of their own (see
// fill_swap_kernels).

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
CompactLayout compact;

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
CompactScratch scratch;

VINL StateSet* rowP(int v) { return compact.P + static_cast<size_t>(v) * compact.len; }
VINL StateSet* rowF(int v) { return compact.F + static_cast<size_t>(v) * compact.len; }
VINL StateSet* rowR(int v) { return compact.R + static_cast<size_t>(v) * compact.len; }
VINL int16_t* rowC(int v) { return compact.C + static_cast<size_t>(v) * compact.len; }

VINL VU ld(const void* p) { return *static_cast<const VU*>(p); }
VINL void st(void* p, VU v) { *static_cast<VU*>(p) = v; }
VINL VM eqv(VU a, VU b) { return reinterpret_cast<VM>(a == b); }
VINL VU sel(VM m, VU a, VU b) {
  const VU mu = reinterpret_cast<VU>(m);
  return (a & mu) | (b & ~mu);
}
VINL bool any(VM m) {
  const VQ q = reinterpret_cast<VQ>(m);
  return (q[0] | q[1] | q[2] | q[3]) != 0;
}
VINL VW widen(VM v) { return __builtin_convertvector(v, VW); }
VINL int lane_sum(VW w) {
  int t = 0;
  for (int l = 0; l < kSetBlock; l++) t += w[l];
  return t;
}
// Sum of the lanes of a vector whose lanes add up to less than 32768.
VINL int small_sum(VM x) {
  x += __builtin_shufflevector(x, x, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
  x += __builtin_shufflevector(x, x, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11);
  x += __builtin_shufflevector(x, x, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
  x += __builtin_shufflevector(x, x, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  return x[0];
}

// Non-additive down-pass rule: the set, and the lanes needing a union.
VINL VU fitch_down(VU a, VU b, VM* empty) {
  const VU x = a & b;
  *empty = eqv(x, VU{});
  return sel(*empty, a | b, x);
}
// Non-additive up-pass rule.
VINL VU fitch_up(VU A, VU P, VU c1, VU c2) {
  const VM keep = eqv(A & P, A);
  const VU fitch = P | sel(eqv(P, c1 & c2), (c1 | c2) & A, A);
  return sel(keep, A, fitch);
}

VINL void note_changed(int v, int block) {
  scratch.changed_bits[static_cast<size_t>(v) * compact.words + (block >> 6)] |= uint64_t{1} << (block & 63);
  if (!scratch.node_changed[v]) {
    scratch.node_changed[v] = 1;
    scratch.changed_list[scratch.nchanged++] = static_cast<int16_t>(v);
  }
}

// The clip update over whole rows: each visited node handles all of its
// blocks that have a lane to visit before the next node is taken, so that
// the blocks' work overlaps.  Per node and block: the lanes to visit
// (scratch.lane_visit), the touched lanes (scratch.lane_touched) and the saved preliminary
// block (scratch.lane_saved); per node a bit per block with lanes to visit.
// Invariant between updates: every visit row and bit is clear.
VINL VM* visit_row(int v) { return scratch.lane_visit + static_cast<size_t>(v) * compact.blocks; }
VINL VM* touch_row(int v) { return scratch.lane_touched + static_cast<size_t>(v) * compact.blocks; }
VINL VU* saved_row(int v) { return scratch.lane_saved + static_cast<size_t>(v) * compact.blocks; }
VINL uint64_t* visit_bits(int v) { return scratch.visit_mask_bits + static_cast<size_t>(v) * compact.words; }
VINL uint64_t any_bit(VM m, int b) { return (uint64_t{0} - static_cast<uint64_t>(any(m))) & (uint64_t{1} << (b & 63)); }

// Top-down re-finalising from `start`, whose visit rows and bits are set.
// `self` is the node whose ancestor set is its own preliminary set (-1 for
// none).  When `record` is a node, the lanes it is given are also written
// to scratch.record_row.
VINL void topdown_rows_body(int start, int self, int record) {
  const int ntax = matrix.ntax;
  const int16_t* anc = tree.anc;
  const int16_t* d1 = tree.desc_first;
  const int16_t* d2 = tree.desc_second;
  const int words = compact.words;
  int head = 0, tail = 0;
  scratch.cq[tail++] = static_cast<int16_t>(start);
  while (head < tail) {
    const int v = scratch.cq[head++];
    const int x1 = d1[v], x2 = d2[v];
    const bool in1 = x1 >= ntax, in2 = x2 >= ntax;
    const bool path = scratch.on_path[v] != 0;
    const bool path1 = in1 && scratch.on_path[x1], path2 = in2 && scratch.on_path[x2];
    const StateSet* Pv = rowP(v);
    StateSet* Pw = rowP(v);
    const StateSet* A = v == self ? Pv : rowF(anc[v]);
    const StateSet* C1 = rowP(x1);
    const StateSet* C2 = rowP(x2);
    StateSet* F = rowF(v);
    const StateSet* R = rowR(v);
    VM* vis = visit_row(v);
    VM* tv = touch_row(v);
    const VU* sv = saved_row(v);
    VM* vis1 = visit_row(in1 ? x1 : 0);
    VM* vis2 = visit_row(in2 ? x2 : 0);
    const VM* t1 = touch_row(x1);
    const VM* t2 = touch_row(x2);
    uint64_t* bits = visit_bits(v);
    uint64_t* bits1 = visit_bits(in1 ? x1 : 0);
    uint64_t* bits2 = visit_bits(in2 ? x2 : 0);
    uint64_t* changed = scratch.changed_bits + static_cast<size_t>(v) * compact.words;
    VM* rec = x1 == record ? scratch.record_row : x2 == record ? scratch.record_row : nullptr;
    const bool rec1 = x1 == record;
    for (int w = 0; w < words; w++) {
      uint64_t todo = bits[w];
      bits[w] = 0;
      uint64_t ch = 0, b1 = 0, b2 = 0;
      while (todo) {
        const int b = w * 64 + __builtin_ctzll(todo);
        todo &= todo - 1;
        const int off = b * kSetBlock;
        const VM m = vis[b];
        vis[b] = VM{};
        const VU P = ld(Pv + off);
        const VU f = fitch_up(ld(A + off), P, ld(C1 + off), ld(C2 + off));
        const VU old = ld(F + off);
        const VU nf = sel(m, f, old);
        st(F + off, nf);
        ch |= any_bit(~eqv(nf, old), b);
        if (path) {
          st(Pw + off, sel(tv[b], sv[b], P));
          tv[b] = VM{};
        }
        const VM diff = m & ~eqv(f, ld(R + off));
        if (in1) {
          const VM give = path1 ? diff | t1[b] : diff;
          if (rec && rec1) rec[b] = give;
          vis1[b] |= give;
          b1 |= any_bit(give, b);
        }
        if (in2) {
          const VM give = path2 ? diff | t2[b] : diff;
          if (rec && !rec1) rec[b] = give;
          vis2[b] |= give;
          b2 |= any_bit(give, b);
        }
      }
      if (ch) {
        changed[w] |= ch;
        if (!scratch.node_changed[v]) {
          scratch.node_changed[v] = 1;
          scratch.changed_list[scratch.nchanged++] = static_cast<int16_t>(v);
        }
      }
      if (in1) bits1[w] |= b1;
      if (in2) bits2[w] |= b2;
    }
    scratch.on_path[v] = 0;
    bool q1 = false, q2 = false;
    for (int w = 0; w < words; w++) {
      q1 |= in1 && visit_bits(x1)[w] != 0;
      q2 |= in2 && visit_bits(x2)[w] != 0;
    }
    if (q1) scratch.cq[tail++] = static_cast<int16_t>(x1);
    if (q2) scratch.cq[tail++] = static_cast<int16_t>(x2);
  }
}

__attribute__((noinline)) void topdown_rows_base(int start, int self, int record) {
  topdown_rows_body(start, self, record);
}
#ifdef SWAP_HAVE_X86
__attribute__((target("avx2"), noinline)) void topdown_rows_avx2(int start, int self, int record) {
  topdown_rows_body(start, self, record);
}
#endif

// The non-additive blocks of the clip update; returns the change of length.
// Topdown is topdown_rows of the same instruction set.
template <void (*Topdown)(int, int, int)>
VINL int clip_rows_body(int a, int s, int p, int g, int t) {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  const int16_t* anc = tree.anc;
  const int16_t* d1 = tree.desc_first;
  const int16_t* d2 = tree.desc_second;
  const int nb = compact.na_pad / kSetBlock;
  const int words = compact.words;
  Acc acc;
  // 1. The clipped subtree, rooted at a.
  if (a >= ntax) {
    const StateSet* P = rowP(a);
    const StateSet* F = rowF(a);
    VM* vis = visit_row(a);
    uint64_t* bits = visit_bits(a);
    uint64_t any_lane = 0;
    for (int b = 0; b < nb; b++) {
      const VM m1 = ~eqv(ld(P + b * kSetBlock), ld(F + b * kSetBlock));
      vis[b] = m1;
      const uint64_t bit = any_bit(m1, b);
      bits[b >> 6] |= bit;
      any_lane |= bit;
    }
    if (any_lane) Topdown(a, a, -1);
    else
      for (int w = 0; w < words; w++) bits[w] = 0;
  }
  // 2. The parent was the root.
  if (p == root) {
    const int16_t* C = rowC(p);
    for (int b = 0; b < nb; b++) acc_add(acc, -reinterpret_cast<VM>(ld(C + b * kSetBlock)));
    return acc_sum(acc);
  }
  // 3. Upward from g while preliminary sets change.
  const StateSet* Ps = rowP(s);
  const StateSet* Pp = rowP(p);
  const StateSet* Pt = rowP(t);
  StateSet* Pg = rowP(g);
  const int16_t* Cg = rowC(g);
  const int16_t* Cp = rowC(p);
  VM* vis_g = visit_row(g);
  VM* touch_g = touch_row(g);
  VU* saved_g = saved_row(g);
  uint64_t* bits_g = visit_bits(g);
  int nalive = 0;
  bool walked = false;
  for (int b = 0; b < nb; b++) {
    const int off = b * kSetBlock;
    const VU ps = ld(Ps + off);
    const VM m3 = ~eqv(ps, ld(Pp + off));
    scratch.record_row[b] = VM{};
    if (!any(m3)) continue;
    walked = true;
    const VM w = reinterpret_cast<VM>(ld(compact.weight + off));
    const VM old_cost = reinterpret_cast<VM>(ld(Cg + off)) + reinterpret_cast<VM>(ld(Cp + off));
    VM empty;
    const VU ng = fitch_down(ps, ld(Pt + off), &empty);
    acc_add(acc, m3 & ((empty & w) - old_cost));
    const VU pg = ld(Pg + off);
    const VM alive = m3 & ~eqv(ng, pg);
    vis_g[b] = m3 & ~alive;
    bits_g[b >> 6] |= uint64_t{1} << (b & 63);
    if (any(alive)) {
      saved_g[b] = pg;
      st(Pg + off, sel(alive, ng, pg));
      touch_g[b] = alive;
      scratch.alive_row[b] = alive;
      scratch.alive_list[nalive++] = static_cast<int16_t>(b);
    }
  }
  int top = g;
  if (walked) {
    scratch.on_path[g] = 1;
    int v = g;
    while (nalive) {
      if (v == root) {
        VM* vis = visit_row(root);
        uint64_t* bits = visit_bits(root);
        for (int i = 0; i < nalive; i++) {
          const int b = scratch.alive_list[i];
          vis[b] |= scratch.alive_row[b];
          bits[b >> 6] |= uint64_t{1} << (b & 63);
        }
        break;
      }
      const int u = anc[v];
      top = u;
      scratch.on_path[u] = 1;
      StateSet* Pu = rowP(u);
      const StateSet* A1 = rowP(d1[u]);
      const StateSet* A2 = rowP(d2[u]);
      const int16_t* Cu = rowC(u);
      VM* vis = visit_row(u);
      VM* tch = touch_row(u);
      VU* sav = saved_row(u);
      uint64_t* bits = visit_bits(u);
      int kept = 0;
      for (int i = 0; i < nalive; i++) {
        const int b = scratch.alive_list[i];
        const int off = b * kSetBlock;
        const VM alive = scratch.alive_row[b];
        const VU pu = ld(Pu + off);
        VM eu;
        const VU nu = fitch_down(ld(A1 + off), ld(A2 + off), &eu);
        const VM same = eqv(nu, pu);
        const VM cont = alive & ~same;
        vis[b] = alive & same;
        bits[b >> 6] |= uint64_t{1} << (b & 63);
        const VM w = reinterpret_cast<VM>(ld(compact.weight + off));
        acc_add(acc, cont & ((eu & w) - reinterpret_cast<VM>(ld(Cu + off))));
        sav[b] = pu;
        st(Pu + off, sel(cont, nu, pu));
        tch[b] = cont;
        scratch.alive_row[b] = cont;
        scratch.alive_list[kept] = static_cast<int16_t>(b);
        kept += any(cont);
      }
      nalive = kept;
      v = u;
    }
    // 4. Downward from the top of the walk.
    Topdown(top, root, s);
  }
  // 5. The sister's subtree now hangs from g instead of p.
  if (s >= ntax) {
    const StateSet* Fg = rowF(g);
    const StateSet* Rp = rowR(p);
    VM* vis = visit_row(s);
    uint64_t* bits = visit_bits(s);
    uint64_t any_lane = 0;
    for (int b = 0; b < nb; b++) {
      const VM m5 = ~scratch.record_row[b] & ~eqv(ld(Fg + b * kSetBlock), ld(Rp + b * kSetBlock));
      vis[b] = m5;
      const uint64_t bit = any_bit(m5, b);
      bits[b >> 6] |= bit;
      any_lane |= bit;
    }
    if (any_lane) Topdown(s, -1, -1);
    else
      for (int w = 0; w < words; w++) bits[w] = 0;
  }
  return acc_sum(acc);
}

// The additive positions, one at a time, with the rules of clip_update.
void refinalise_one(int start, int k, StateSet anc_set) {
  const int ntax = matrix.ntax;
  int head = 0, tail = 0;
  scratch.cq[tail++] = static_cast<int16_t>(start);
  while (head < tail) {
    const int v = scratch.cq[head++];
    const int x1 = tree.desc_first[v], x2 = tree.desc_second[v];
    const StateSet A = v == start ? anc_set : rowF(tree.anc[v])[k];
    const StateSet f = up_rule(A, rowP(v)[k], rowP(x1)[k], rowP(x2)[k], true);
    if (rowF(v)[k] != f) {
      rowF(v)[k] = f;
      note_changed(v, k >> 4);
    }
    if (f != rowR(v)[k]) {
      if (x1 >= ntax) scratch.cq[tail++] = static_cast<int16_t>(x1);
      if (x2 >= ntax) scratch.cq[tail++] = static_cast<int16_t>(x2);
    }
  }
}

int clip_additive(int a, int s, int p, int g, int t) {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  const bool p_root = p == root;
  int delta = 0;
  for (int k = compact.na_pad; k < compact.na_pad + compact.nadd; k++) {
    const int w = compact.weight[k];
    if (a >= ntax && rowP(a)[k] != rowF(a)[k]) refinalise_one(a, k, rowP(a)[k]);
    if (p_root) {
      delta -= rowC(p)[k];
      continue;
    }
    bool visited_s = false;
    if (rowP(s)[k] != rowP(p)[k]) {
      delta -= rowC(g)[k] + rowC(p)[k];
      int steps = 0;
      const StateSet ng = down_rule(rowP(s)[k], rowP(t)[k], true, &steps);
      delta += steps * w;
      int top = g;
      if (ng != rowP(g)[k]) {
        saved_prelim[g] = rowP(g)[k];
        rowP(g)[k] = ng;
        touched[g] = 1;
        int v = g;
        for (;;) {
          if (v == root) {
            if (rowF(root)[k] != rowP(root)[k]) {
              rowF(root)[k] = rowP(root)[k];
              note_changed(root, k >> 4);
            }
            top = root;
            break;
          }
          const int u = tree.anc[v];
          int su = 0;
          const StateSet nu = down_rule(rowP(tree.desc_first[u])[k], rowP(tree.desc_second[u])[k], true, &su);
          if (nu == rowP(u)[k]) {
            top = u;
            break;
          }
          delta += su * w - rowC(u)[k];
          saved_prelim[u] = rowP(u)[k];
          rowP(u)[k] = nu;
          touched[u] = 1;
          v = u;
        }
      }
      int head = 0, tail = 0;
      scratch.cq[tail++] = static_cast<int16_t>(top);
      while (head < tail) {
        const int v = scratch.cq[head++];
        if (v == s) visited_s = true;
        const int x1 = tree.desc_first[v], x2 = tree.desc_second[v];
        const StateSet A = v == root ? rowP(v)[k] : rowF(tree.anc[v])[k];
        const StateSet f = up_rule(A, rowP(v)[k], rowP(x1)[k], rowP(x2)[k], true);
        if (rowF(v)[k] != f) {
          rowF(v)[k] = f;
          note_changed(v, k >> 4);
        }
        if (touched[v]) {
          rowP(v)[k] = saved_prelim[v];
          touched[v] = 0;
        }
        const bool differs = f != rowR(v)[k];
        if (x1 >= ntax && (differs || touched[x1])) scratch.cq[tail++] = static_cast<int16_t>(x1);
        if (x2 >= ntax && (differs || touched[x2])) scratch.cq[tail++] = static_cast<int16_t>(x2);
      }
      touched[s] = 0;
      touched[g] = 0;
    }
    if (s >= ntax && !visited_s && rowF(g)[k] != rowR(p)[k]) refinalise_one(s, k, rowF(g)[k]);
  }
  return delta;
}

// Passes of the swap preparation over the compact rows.
VINL int prepare_blocks_body() {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  const int16_t* d1 = tree.desc_first;
  const int16_t* d2 = tree.desc_second;
  const int16_t* anc = tree.anc;
  VW acc{};
  for (int i = ntax; i <= root; i++) {
    const StateSet* a = rowP(d1[i]);
    const StateSet* b = rowP(d2[i]);
    StateSet* o = rowP(i);
    int16_t* cost = rowC(i);
    for (int off = 0; off < compact.na_pad; off += kSetBlock) {
      VM empty;
      st(o + off, fitch_down(ld(a + off), ld(b + off), &empty));
      const VM c = empty & reinterpret_cast<VM>(ld(compact.weight + off));
      st(cost + off, reinterpret_cast<VU>(c));
      acc += widen(c);
    }
  }
  std::memcpy(rowF(root), rowP(root), sizeof(StateSet) * compact.na_pad);
  for (int i = root - 1; i >= ntax; i--) {
    const StateSet* A = rowF(anc[i]);
    const StateSet* P = rowP(i);
    const StateSet* c1 = rowP(d1[i]);
    const StateSet* c2 = rowP(d2[i]);
    StateSet* F = rowF(i);
    for (int off = 0; off < compact.na_pad; off += kSetBlock)
      st(F + off, fitch_up(ld(A + off), ld(P + off), ld(c1 + off), ld(c2 + off)));
  }
  return lane_sum(acc);
}

int prepare_additive() {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  int length = 0;
  const int k0 = compact.na_pad, k1 = compact.na_pad + compact.nadd;
  for (int i = ntax; i <= root; i++) {
    const StateSet* a = rowP(tree.desc_first[i]);
    const StateSet* b = rowP(tree.desc_second[i]);
    for (int k = k0; k < k1; k++) {
      int steps = 0;
      rowP(i)[k] = down_rule(a[k], b[k], true, &steps);
      rowC(i)[k] = static_cast<int16_t>(steps * compact.weight[k]);
      length += steps * compact.weight[k];
    }
  }
  for (int k = k0; k < k1; k++) rowF(root)[k] = rowP(root)[k];
  for (int i = root - 1; i >= ntax; i--) {
    const StateSet* A = rowF(tree.anc[i]);
    const StateSet* c1 = rowP(tree.desc_first[i]);
    const StateSet* c2 = rowP(tree.desc_second[i]);
    for (int k = k0; k < k1; k++) rowF(i)[k] = up_rule(A[k], rowP(i)[k], c1[k], c2[k], true);
  }
  return length;
}

// Root sets of the subtree rerooted on the branch of r, non-additive blocks.
VINL void branch_blocks_body(int r) {
  const StateSet* F = rowF(r);
  const StateSet* G = rowF(tree.anc[r]);
  const bool terminal = r < matrix.ntax && matrix.informative_poly;
  const VU miss = VU{} + MISSING;
  for (int off = 0; off < compact.na_pad; off += kSetBlock) {
    const VU fa = ld(G + off);
    VU y = ld(F + off);
    if (terminal) {
      const VM inside = eqv(fa & y, fa) & ~eqv(y, fa) & reinterpret_cast<VM>(ld(compact.poly + off));
      y = sel(inside, fa, y);
    }
    st(compact.S + off, sel(eqv(y, miss), fa, fa | y));
  }
}


// The exact part of the unsupported marks of a rearranged tree, for the
// non-additive positions: every position with `exact` set is optimised
// anew on the tree held in sa/sf/ss (internal nodes in post-order in
// `order`, root last), a block at a time; a branch showing a change in one of
// them is marked supported.  rows: the final sets of the working tree per
// node (the rearranged subtree's root sets for c and p); terminals' rows
// are their entries.
VINL void exact_marks_body(const StateSet* const* rows, const uint8_t* exact, const int16_t* sa, const int16_t* sf,
                           const int16_t* ss, const int16_t* order, int no) {
  const int ntax = matrix.ntax;
  const bool ambiguous = settings.ambiguous != 0;
  const VU miss = VU{} + MISSING;
  VU* pre = scratch.lane_saved;  // scratch: one block per node
  VU* fin = reinterpret_cast<VU*>(scratch.lane_touched);
  for (int off = 0; off < compact.na_pad; off += kSetBlock) {
    VM want{};
    bool some = false;
    for (int l = 0; l < kSetBlock; l++) {
      want[l] = exact[off + l] ? -1 : 0;
      some |= exact[off + l] != 0;
    }
    if (!some) continue;
    for (int v = 0; v < ntax; v++) pre[v] = ld(rows[v] + off);
    for (int j = 0; j < no; j++) {
      const int v = order[j];
      VM e;
      pre[v] = fitch_down(pre[sf[v]], pre[ss[v]], &e);
    }
    const int root = order[no - 1];
    fin[root] = pre[root];
    for (int j = no - 2; j >= 0; j--) {
      const int v = order[j];
      fin[v] = fitch_up(fin[sa[v]], pre[v], pre[sf[v]], pre[ss[v]]);
    }
    for (int j = 0; j < no - 1; j++) {
      const int v = order[j];
      if (!branch_unsupported[v]) continue;
      const VU f = fin[v], g = fin[sa[v]];
      const VM change = ambiguous ? ~eqv(f, g) & ~eqv(f, miss) & ~eqv(g, miss) : eqv(f & g, VU{});
      if (any(change & want)) branch_unsupported[v] = 0;
    }
  }
  // The scratch rows are the clip update's: leave them clear.
  std::memset(scratch.lane_touched, 0, sizeof(VM) * static_cast<size_t>(2 * ntax + 2));
}

void exact_marks_base(const StateSet* const* rows, const uint8_t* exact, const int16_t* sa, const int16_t* sf,
                      const int16_t* ss, const int16_t* order, int no) {
  exact_marks_body(rows, exact, sa, sf, ss, order, no);
}
#ifdef SWAP_HAVE_X86
__attribute__((target("avx2"))) void exact_marks_avx2(const StateSet* const* rows, const uint8_t* exact,
                                                      const int16_t* sa, const int16_t* sf, const int16_t* ss,
                                                      const int16_t* order, int no) {
  exact_marks_body(rows, exact, sa, sf, ss, order, no);
}
#endif

}  // namespace

void compact_exact_marks(const StateSet* const* rows, const uint8_t* exact, const int16_t* sa, const int16_t* sf,
                         const int16_t* ss, const int16_t* order, int no) {
  if (compact.na_pad) search_kernels.exact_marks(rows, exact, sa, sf, ss, order, no);
}

int compact_nonadditive_end() { return compact.na_pad; }

void compact_mark_unsupported() {
  const int ntax = matrix.ntax;
  const bool ambiguous = settings.ambiguous != 0;
  for (int i = ntax; i <= tree.root - 2; i++) {
    const StateSet* f = rowF(i);
    const StateSet* g = rowF(tree.anc[i]);
    int supported = 0;
    for (int k = 0; k < compact.total && !supported; k++)
      supported = ambiguous ? f[k] != g[k] : (f[k] & g[k]) == 0;
    branch_unsupported[i] = static_cast<int16_t>(!supported);
  }
}

namespace {
// Join test over the compact rows: the non-additive positions with lane
// masks (32 at a time with AVX-512, 16 with AVX2), the bound checked after
// each step, then the additive positions one at a time.  When every
// non-additive counting character has the same weight, the cost of a step is
// that weight times the number of costly lanes.

int join_additive(const StateSet* S, const StateSet* N, const StateSet* A, bool terminal, int total, int bound) {
  for (int k = compact.na_pad; k < compact.na_pad + compact.nadd; k++) {
    if (S[k] & A[k]) continue;
    const int cost = join_char_cost<false>(S[k], N[k], A[k], plain.char_kind[compact.chars[k]], terminal, compact.weight[k]);
    if (cost) {
      total += cost;
      if (total > bound) return total;
    }
  }
  return total;
}

#ifdef SWAP_HAVE_X86
__attribute__((target("avx2"))) int join_avx2_compact(const StateSet* S, const StateSet* N, const StateSet* A,
                                                      bool terminal, int total, int bound) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i miss = _mm256_set1_epi16(static_cast<short>(MISSING));
  const __m256i ones = _mm256_set1_epi16(1);
  const int w0 = compact.uniform_weight;
  for (int off = 0; off < compact.na_pad; off += kSetBlock) {
    const __m256i s = _mm256_load_si256(reinterpret_cast<const __m256i*>(S + off));
    const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(A + off));
    __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(N + off));
    if (terminal) {
      const __m256i pm = _mm256_load_si256(reinterpret_cast<const __m256i*>(compact.poly + off));
      const __m256i inside = _mm256_cmpeq_epi16(_mm256_and_si256(a, x), a);
      x = _mm256_blendv_epi8(x, a, _mm256_and_si256(pm, inside));
    }
    const __m256i costs =
        _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_and_si256(s, a), zero),
                         _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_and_si256(s, x), zero), _mm256_cmpeq_epi16(x, miss)));
    if (w0) {
      total += w0 * (__builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(costs))) >> 1);
    } else {
      const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(compact.weight + off));
      const __m256i m = _mm256_madd_epi16(_mm256_and_si256(costs, w), ones);
      __m128i h = _mm_add_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
      h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0x4E));
      h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0xB1));
      total += _mm_cvtsi128_si32(h);
    }
    if (total > bound) return total;
  }
  return join_additive(S, N, A, terminal, total, bound);
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) int join_avx512_compact(const StateSet* S, const StateSet* N,
                                                                    const StateSet* A, bool terminal, int total,
                                                                    int bound) {
  const __m512i miss = _mm512_set1_epi16(static_cast<short>(MISSING));
  const __m512i ones = _mm512_set1_epi16(1);
  const int w0 = compact.uniform_weight;
  int off = 0;
  for (; off + 32 <= compact.na_pad; off += 32) {
    const __m512i s = _mm512_loadu_si512(S + off);
    const __m512i a = _mm512_loadu_si512(A + off);
    __m512i x = _mm512_loadu_si512(N + off);
    if (terminal) {
      const __m512i pm = _mm512_loadu_si512(compact.poly + off);
      const __mmask32 inside = _mm512_cmpeq_epi16_mask(_mm512_and_si512(a, x), a) & _mm512_test_epi16_mask(pm, pm);
      x = _mm512_mask_mov_epi16(x, inside, a);
    }
    const __mmask32 costs = _mm512_testn_epi16_mask(s, a) &
                            (_mm512_testn_epi16_mask(s, x) | _mm512_cmpeq_epi16_mask(x, miss));
    if (w0) {
      total += w0 * __builtin_popcount(static_cast<unsigned>(costs));
    } else {
      const __m512i w = _mm512_maskz_mov_epi16(costs, _mm512_loadu_si512(compact.weight + off));
      total += _mm512_reduce_add_epi32(_mm512_madd_epi16(w, ones));
    }
    if (total > bound) return total;
  }
  if (off < compact.na_pad) {
    const __m256i s = _mm256_load_si256(reinterpret_cast<const __m256i*>(S + off));
    const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(A + off));
    __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(N + off));
    if (terminal) {
      const __m256i pm = _mm256_load_si256(reinterpret_cast<const __m256i*>(compact.poly + off));
      const __mmask16 inside = _mm256_cmpeq_epi16_mask(_mm256_and_si256(a, x), a) & _mm256_test_epi16_mask(pm, pm);
      x = _mm256_mask_mov_epi16(x, inside, a);
    }
    const __mmask16 costs = _mm256_testn_epi16_mask(s, a) &
                            (_mm256_testn_epi16_mask(s, x) | _mm256_cmpeq_epi16_mask(x, _mm512_castsi512_si256(miss)));
    const __m256i w = _mm256_maskz_mov_epi16(costs, _mm256_load_si256(reinterpret_cast<const __m256i*>(compact.weight + off)));
    const __m256i m = _mm256_madd_epi16(w, _mm512_castsi512_si256(ones));
    __m128i h = _mm_add_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0x4E));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0xB1));
    total += _mm_cvtsi128_si32(h);
    if (total > bound) return total;
  }
  return join_additive(S, N, A, terminal, total, bound);
}
#endif

int join_plain_compact(const StateSet* S, const StateSet* N, const StateSet* A, bool terminal, int total,
                       int bound) {
  for (int off = 0; off < compact.na_pad; off += kSetBlock) {
    const VU s = ld(S + off);
    const VU a = ld(A + off);
    VU x = ld(N + off);
    if (terminal) {
      const VM inside = eqv(a & x, a) & reinterpret_cast<VM>(ld(compact.poly + off));
      x = sel(inside, a, x);
    }
    const VM costs = eqv(s & a, VU{}) & (eqv(s & x, VU{}) | eqv(x, VU{} + MISSING));
    if (!any(costs)) continue;
    total += small_sum(costs & reinterpret_cast<VM>(ld(compact.weight + off)));
    if (total > bound) return total;
  }
  return join_additive(S, N, A, terminal, total, bound);
}

int clip_rows_base(int a, int s, int p, int g, int t) { return clip_rows_body<topdown_rows_base>(a, s, p, g, t); }
int prepare_blocks_base() { return prepare_blocks_body(); }
void branch_blocks_base(int r) { branch_blocks_body(r); }
#ifdef SWAP_HAVE_X86
__attribute__((target("avx2"))) int clip_rows_avx2(int a, int s, int p, int g, int t) {
  return clip_rows_body<topdown_rows_avx2>(a, s, p, g, t);
}
__attribute__((target("avx2"))) int prepare_blocks_avx2() { return prepare_blocks_body(); }
__attribute__((target("avx2"))) void branch_blocks_avx2(int r) { branch_blocks_body(r); }
#endif


}  // namespace

int compact_positions() { return compact.total; }
const int16_t* compact_chars() { return compact.chars; }

void fill_swap_kernels(SearchKernels& table, int isa) {
  table.join_fast = join_fast_base;
  table.clip_rows = clip_rows_base;
  table.prepare_blocks = prepare_blocks_base;
  table.branch_blocks = branch_blocks_base;
  table.exact_marks = exact_marks_base;
  table.compact_join = join_plain_compact;
#ifdef SWAP_HAVE_X86
  if (isa >= 1) {
    table.join_fast = join_fast_avx2;
    table.clip_rows = clip_rows_avx2;
    table.prepare_blocks = prepare_blocks_avx2;
    table.branch_blocks = branch_blocks_avx2;
    table.exact_marks = exact_marks_avx2;
    table.compact_join = join_avx2_compact;
  }
  if (isa >= 2) table.compact_join = join_avx512_compact;
#endif
  (void)isa;
}

void compact_order() {
  // Non-additive counting characters by decreasing weighted steps on the
  // working tree (ties by index), then the additive ones by index.
  int na = 0, nadd = 0;
  for (int k = 0; k < swap_nchars; k++) {
    const int c = swap_chars[k];
    if (join_kind[c] & JOIN_ADDITIVE) {
      nadd++;
      continue;
    }
    const uint64_t key = static_cast<uint64_t>(chars.tree_steps[c]) * static_cast<uint64_t>(chars.weight[c]);
    compact.sort_keys[na++] = (~key << 32) | static_cast<uint32_t>(c);
  }
  std::sort(compact.sort_keys, compact.sort_keys + na);
  compact.na = na;
  compact.na_pad = (na + kSetBlock - 1) / kSetBlock * kSetBlock;
  compact.nadd = nadd;
  compact.total = compact.na_pad + (nadd + kSetBlock - 1) / kSetBlock * kSetBlock;
  for (int k = 0; k < compact.total; k++) compact.chars[k] = -1;
  for (int k = 0; k < na; k++) compact.chars[k] = static_cast<int16_t>(compact.sort_keys[k] & 0xFFFFFFFFu);
  int k = compact.na_pad;
  for (int i = 0; i < swap_nchars; i++) {
    const int c = swap_chars[i];
    if (join_kind[c] & JOIN_ADDITIVE) compact.chars[k++] = static_cast<int16_t>(c);
  }
  for (int c = 0; c < plain.pad_len; c++) compact.pos[c] = -1;
  for (k = 0; k < compact.total; k++) {
    const int c = compact.chars[k];
    if (c >= 0) compact.pos[c] = static_cast<int16_t>(k);
    compact.weight[k] = c >= 0 ? chars.weight[c] : 0;
    compact.poly[k] = c >= 0 ? plain.poly_mask[c] : 0;
  }
  compact.uniform_weight = compact.na ? compact.weight[0] : 0;
  for (k = 0; k < compact.na; k++)
    if (compact.weight[k] != compact.uniform_weight) compact.uniform_weight = 0;
  // The terminals' rows, in every table (they never change during a run).
  const int ntax = matrix.ntax;
  const int nrows = 2 * ntax + 1;
  for (int v = 0; v < ntax; v++) {
    const StateSet* row = matrix.node_rows[v];
    StateSet* p = rowP(v);
    for (k = 0; k < compact.total; k++) p[k] = compact.chars[k] >= 0 ? row[compact.chars[k]] : MISSING;
    std::memcpy(rowF(v), p, sizeof(StateSet) * compact.total);
    std::memcpy(rowR(v), p, sizeof(StateSet) * compact.total);
  }
  // Padding lanes are missing everywhere and cost nothing.
  for (int v = ntax; v < nrows; v++)
    for (k = 0; k < compact.total; k++)
      if (compact.chars[k] < 0) {
        rowP(v)[k] = rowF(v)[k] = rowR(v)[k] = MISSING;
        rowC(v)[k] = 0;
      }
}

int compact_prepare_tree() {
  compact_restore();
  const int root = tree.root;
  tree.anc[root] = static_cast<int16_t>(root);
  int length = search_kernels.prepare_blocks();
  length += prepare_additive();
  const int ntax = matrix.ntax;
  std::memcpy(rowR(ntax), rowF(ntax), sizeof(StateSet) * compact.len * static_cast<size_t>(root + 1 - ntax));
  base_length = length;
  return length;
}

int compact_clip_update(int a, int s) {
  const int root = tree.root;
  const int p = tree.anc[a];
  const bool p_root = p == root;
  const int g = p_root ? 0 : tree.anc[s];
  const int t = p_root ? 0 : (tree.desc_first[g] == s ? tree.desc_second[g] : tree.desc_first[g]);
  int length = base_length;
  if (compact.na_pad) length += search_kernels.clip_rows(a, s, p, g, t);
  if (compact.nadd) length += clip_additive(a, s, p, g, t);
  return length;
}

void compact_restore() {
  for (int i = 0; i < scratch.nchanged; i++) {
    const int v = scratch.changed_list[i];
    uint64_t* bits = scratch.changed_bits + static_cast<size_t>(v) * compact.words;
    for (int w = 0; w < compact.words; w++) {
      uint64_t b = bits[w];
      bits[w] = 0;
      while (b) {
        const int off = (w * 64 + __builtin_ctzll(b)) * kSetBlock;
        b &= b - 1;
        std::memcpy(rowF(v) + off, rowR(v) + off, 32);
      }
    }
    scratch.node_changed[v] = 0;
  }
  scratch.nchanged = 0;
}

const StateSet* compact_final(int v) { return rowF(v); }

const StateSet* compact_branch_set(int r) {
  if (compact.na_pad) search_kernels.branch_blocks(r);
  if (compact.nadd) {
    const StateSet* F = rowF(r);
    const StateSet* G = rowF(tree.anc[r]);
    const bool terminal = r < matrix.ntax;
    for (int k = compact.na_pad; k < compact.na_pad + compact.nadd; k++) {
      const StateSet fa = G[k];
      StateSet y = F[k];
      if (terminal && (join_kind[compact.chars[k]] & JOIN_POLY) && y != fa) {
        if ((fa & y) == fa) y = fa;
        else if (fa & y) y &= fa;
        else if (static_cast<int16_t>(fa) < static_cast<int16_t>(y)) y = lowest_state(y);
        else y = highest_state(y);
      }
      if (y == MISSING) {
        compact.S[k] = fa;
        continue;
      }
      StateSet b = fa | y;
      if (!(fa & y)) {
        const bool fa_low = static_cast<int16_t>(fa) < static_cast<int16_t>(y);
        StateSet lo = fa_low ? fa : y;
        const StateSet hi = fa_low ? y : fa;
        for (int i = 0; i < 10 && !(lo & hi); i++) lo |= static_cast<StateSet>(lo << 1);
        b = lo | hi;
      }
      compact.S[k] = b;
    }
  }
  return compact.S;
}

int compact_join(const StateSet* S, int n, int total, int bound) {
  const StateSet* N = rowF(n);
  const StateSet* A = rowF(tree.anc[n]);
  return search_kernels.compact_join(S, N, A, n < matrix.ntax && matrix.informative_poly, total, bound);
}

int compact_join_ordered(const StateSet* S, int n, int total, int bound) {
  const int full = compact_join(S, n, total, bound);
  if (full <= bound) return full;
  // Rejected: the partial total where the characters in index order first
  // pass the bound.
  const StateSet* N = rowF(n);
  const StateSet* A = rowF(tree.anc[n]);
  const bool terminal = n < matrix.ntax && matrix.informative_poly;
  for (int i = 0; i < swap_nchars; i++) {
    const int c = swap_chars[i];
    const int k = compact.pos[c];
    if (S[k] & A[k]) continue;
    const int cost = join_char_cost<false>(S[k], N[k], A[k], plain.char_kind[c], terminal, compact.weight[k]);
    if (cost) {
      total += cost;
      if (total > bound) return total;
    }
  }
  return total;
}

void compact_classify_branches() {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  for (int i = ntax; i <= root - 2; i++) {
    const StateSet* f = rowF(i);
    const StateSet* g = rowF(tree.anc[i]);
    int change = 0;
    for (int k = 0; k < compact.total && change < 2; k++) {
      if (f[k] == g[k]) continue;
      change = settings.ambiguous || (f[k] & g[k]) == 0 ? 2 : 1;
    }
    if (change == 1 && settings.qcollapse == 0) change = 0;
    branch_class[i] = static_cast<int16_t>(change);
  }
  if (root - 1 >= ntax) branch_class[root - 1] = 2;
  branch_class[root] = 2;
}

namespace {

void* aligned_block(size_t bytes) {
  const size_t size = (bytes + 63) / 64 * 64;
  void* p = std::aligned_alloc(64, size ? size : 64);
  if (p) std::memset(p, 0, size ? size : 64);
  return p;
}

}  // namespace

int allocate_swap_arrays() {
  release_swap_arrays();
  plain.pad_len = static_cast<int>(padded_row_length(matrix.nchar));
  const int nrows = 2 * matrix.ntax + 2;
  const int nblocks = plain.pad_len / kSetBlock + 1;
  swap_branch_set = static_cast<StateSet*>(aligned_block(sizeof(StateSet) * plain.pad_len));
  plain.fast_weight = static_cast<int16_t*>(aligned_block(sizeof(int16_t) * plain.pad_len));
  plain.poly_mask = static_cast<StateSet*>(aligned_block(sizeof(StateSet) * plain.pad_len));
  plain.char_kind = static_cast<uint8_t*>(std::calloc(plain.pad_len, 1));
  swap_chars = static_cast<int16_t*>(std::calloc(plain.pad_len, sizeof(int16_t)));
  plain.block_kind = static_cast<uint8_t*>(std::calloc(nblocks, 1));
  plain.block_list = static_cast<int16_t*>(std::calloc(nblocks, sizeof(int16_t)));
  plain.row_dirty = static_cast<uint8_t*>(std::calloc(nrows, 1));
  plain.dirty_list = static_cast<int16_t*>(std::calloc(nrows, sizeof(int16_t)));
  if (!swap_branch_set || !plain.fast_weight || !plain.poly_mask || !plain.char_kind || !plain.block_kind || !plain.block_list ||
      !plain.row_dirty || !plain.dirty_list || !swap_chars) {
    release_swap_arrays();
    return 0;
  }
  fill_missing(swap_branch_set);
  plain.ndirty = 0;
  plain.nblock_list = 0;

  // The compact layout: every counting character, non-additive and additive
  // ones each padded to whole blocks.
  compact.len = (matrix.nchar + kSetBlock - 1) / kSetBlock * kSetBlock + kSetBlock;
  compact.words = (compact.len / kSetBlock + 63) / 64;
  const size_t cells = static_cast<size_t>(compact.len) * nrows;
  compact.P = static_cast<StateSet*>(aligned_block(sizeof(StateSet) * cells));
  compact.F = static_cast<StateSet*>(aligned_block(sizeof(StateSet) * cells));
  compact.R = static_cast<StateSet*>(aligned_block(sizeof(StateSet) * cells));
  compact.C = static_cast<int16_t*>(aligned_block(sizeof(int16_t) * cells));
  compact.S = static_cast<StateSet*>(aligned_block(sizeof(StateSet) * compact.len));
  compact.chars = static_cast<int16_t*>(aligned_block(sizeof(int16_t) * compact.len));
  compact.weight = static_cast<int16_t*>(aligned_block(sizeof(int16_t) * compact.len));
  compact.poly = static_cast<StateSet*>(aligned_block(sizeof(StateSet) * compact.len));
  compact.pos = static_cast<int16_t*>(aligned_block(sizeof(int16_t) * compact.len));
  compact.sort_keys = static_cast<uint64_t*>(aligned_block(sizeof(uint64_t) * compact.len));
  compact.blocks = compact.len / kSetBlock;
  scratch.lane_visit = static_cast<VM*>(aligned_block(sizeof(VM) * compact.blocks * nrows));
  scratch.lane_touched = static_cast<VM*>(aligned_block(sizeof(VM) * compact.blocks * nrows));
  scratch.lane_saved = static_cast<VU*>(aligned_block(sizeof(VU) * compact.blocks * nrows));
  scratch.visit_mask_bits = static_cast<uint64_t*>(aligned_block(sizeof(uint64_t) * compact.words * nrows));
  scratch.on_path = static_cast<uint8_t*>(aligned_block(nrows));
  scratch.record_row = static_cast<VM*>(aligned_block(sizeof(VM) * compact.blocks));
  scratch.alive_row = static_cast<VM*>(aligned_block(sizeof(VM) * compact.blocks));
  scratch.alive_list = static_cast<int16_t*>(aligned_block(sizeof(int16_t) * compact.blocks));
  scratch.cq = static_cast<int16_t*>(aligned_block(sizeof(int16_t) * nrows));
  scratch.changed_bits = static_cast<uint64_t*>(aligned_block(sizeof(uint64_t) * compact.words * nrows));
  scratch.node_changed = static_cast<uint8_t*>(aligned_block(nrows));
  scratch.changed_list = static_cast<int16_t*>(aligned_block(sizeof(int16_t) * nrows));
  compact.total = compact.na = compact.na_pad = compact.nadd = 0;
  scratch.nchanged = 0;
  if (!compact.P || !compact.F || !compact.R || !compact.C || !compact.S || !compact.chars || !compact.weight || !compact.poly || !compact.pos || !compact.sort_keys ||
      !scratch.lane_visit || !scratch.lane_touched || !scratch.lane_saved || !scratch.visit_mask_bits || !scratch.on_path || !scratch.record_row || !scratch.alive_row ||
      !scratch.alive_list || !scratch.cq || !scratch.changed_bits || !scratch.node_changed || !scratch.changed_list ||
      !allocate_branch_swap_arrays()) {
    release_swap_arrays();
    return 0;
  }
  for (int c = 0; c < compact.len; c++) {
    compact.pos[c] = -1;
    compact.S[c] = MISSING;
  }
  return 1;
}

void release_swap_arrays() {
  release_branch_swap_arrays();
  void* all[] = {swap_branch_set, plain.fast_weight, plain.poly_mask, plain.char_kind, swap_chars, plain.block_kind, plain.block_list,
                 plain.row_dirty, plain.dirty_list, compact.P, compact.F, compact.R, compact.C, compact.S, compact.chars, compact.weight, compact.poly, compact.pos,
                 compact.sort_keys, scratch.lane_visit, scratch.lane_touched, scratch.lane_saved, scratch.visit_mask_bits, scratch.on_path, scratch.record_row, scratch.alive_row, scratch.alive_list, scratch.cq, scratch.changed_bits, scratch.node_changed, scratch.changed_list};
  for (void* p : all) std::free(p);
  swap_branch_set = nullptr;
  plain.fast_weight = nullptr;
  plain.poly_mask = nullptr;
  plain.char_kind = nullptr;
  swap_chars = nullptr;
  swap_nchars = 0;
  plain.block_kind = nullptr;
  plain.block_list = nullptr;
  plain.row_dirty = nullptr;
  plain.dirty_list = nullptr;
  plain.ndirty = 0;
  plain.nblock_list = 0;
  plain.pad_len = 0;
  compact.P = compact.F = compact.R = compact.S = nullptr;
  compact.C = nullptr;
  compact.chars = compact.weight = compact.pos = nullptr;
  compact.poly = nullptr;
  compact.sort_keys = nullptr;
  scratch.lane_visit = scratch.lane_touched = nullptr;
  scratch.lane_saved = nullptr;
  scratch.visit_mask_bits = nullptr;
  scratch.on_path = nullptr;
  scratch.record_row = scratch.alive_row = nullptr;
  scratch.alive_list = nullptr;
  compact.blocks = 0;
  scratch.cq = nullptr;
  scratch.changed_bits = nullptr;
  scratch.node_changed = nullptr;
  scratch.changed_list = nullptr;
  scratch.nchanged = 0;
  compact.total = compact.na = compact.na_pad = compact.nadd = compact.len = 0;
}
