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
#include "search/swap.h"

#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "search/branch_swap.h"
#include "search/join.h"
#include "io/settings.h"
#include "length/length.h"
#include "trees/tree_store.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SWAP_HAVE_X86 1
#endif

StateSet* swap_branch_set = nullptr;
int16_t* swap_chars = nullptr;
int swap_nchars = 0;

namespace {

constexpr int kBlock = 16;

int pad_len = 0;               // characters rounded up to whole blocks
int16_t* fast_weight = nullptr;  // weight of counting characters, 0 otherwise
StateSet* poly_mask = nullptr;   // 0xFFFF: non-additive counting character with polymorphic terminals
uint8_t* block_kind = nullptr;   // 0 nothing counts, 1 non-additive only, 2 holds an additive one
int16_t* block_list = nullptr;   // blocks with counting characters, in order
int nblock_list = 0;
uint8_t* row_dirty = nullptr;    // row changed by the clip update
int16_t* dirty_list = nullptr;
int ndirty = 0;
bool use_avx2 = false;

inline void mark_dirty(int v) {
  if (!row_dirty[v]) {
    row_dirty[v] = 1;
    dirty_list[ndirty++] = static_cast<int16_t>(v);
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

// Kind of every character (by index), for the per-character blocks.
uint8_t* char_kind = nullptr;

// One block, character by character, with the early stop.
template <bool Terminal>
inline int block_scalar(const StateSet* S, const StateSet* N, const StateSet* A, int off, int total,
                        int bound) {
  const int end = off + kBlock < matrix.nchar ? off + kBlock : matrix.nchar;
  for (int c = off; c < end; c++) {
    const int w = fast_weight[c];
    if (!w) continue;
    if (S[c] & A[c]) continue;
    const int cost = join_char_cost<false>(S[c], N[c], A[c], char_kind[c], Terminal, w);
    if (cost) {
      total += cost;
      if (total > bound) return total;
    }
  }
  return total;
}

template <bool Terminal>
int join_generic(const StateSet* S, const StateSet* N, const StateSet* A, int total, int bound) {
  for (int k = 0; k < nblock_list; k++) {
    const int off = block_list[k] * kBlock;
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
  for (int k = 0; k < nblock_list; k++) {
    const int b = block_list[k];
    const int off = b * kBlock;
    if (block_kind[b] == 2) {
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
      const __m256i pm = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(poly_mask + off));
      const __m256i inside = _mm256_cmpeq_epi16(_mm256_and_si256(a, x), a);
      x = _mm256_blendv_epi8(x, a, _mm256_and_si256(pm, inside));
    }
    const __m256i sa_empty = _mm256_cmpeq_epi16(_mm256_and_si256(s, a), zero);
    const __m256i sx_empty =
        _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_and_si256(s, x), zero), _mm256_cmpeq_epi16(x, miss));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fast_weight + off));
    const __m256i cw = _mm256_and_si256(_mm256_and_si256(sa_empty, sx_empty), w);
    if (_mm256_testz_si256(cw, cw)) continue;
    const __m256i m = _mm256_madd_epi16(cw, ones);
    __m128i h = _mm_add_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0x4E));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0xB1));
    const int sum = _mm_cvtsi128_si32(h);
    if (total + sum > bound) {
      alignas(32) int16_t lane[kBlock];
      _mm256_store_si256(reinterpret_cast<__m256i*>(lane), cw);
      for (int l = 0; l < kBlock; l++) {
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
  for (int k = 0; k < ndirty; k++) {
    const int v = dirty_list[k];
    std::memcpy(matrix.node_rows[v], ref_finals[v], bytes);
    row_dirty[v] = 0;
  }
  ndirty = 0;
}

void fill_missing(StateSet* B) {
  for (int c = 0; c < pad_len; c++) B[c] = MISSING;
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
  for (int c = 0; c < pad_len; c++) {
    fast_weight[c] = 0;
    poly_mask[c] = 0;
    char_kind[c] = 0;
  }
  swap_nchars = 0;
  for (int c = 0; c < nchar; c++) {
    if (!(join_kind[c] & JOIN_COUNTING)) continue;
    swap_chars[swap_nchars++] = static_cast<int16_t>(c);
    fast_weight[c] = chars.weight[c];
    char_kind[c] = join_kind[c];
    if ((join_kind[c] & JOIN_POLY) && !(join_kind[c] & JOIN_ADDITIVE)) poly_mask[c] = 0xFFFF;
  }
  nblock_list = 0;
  for (int b = 0; b * kBlock < nchar; b++) {
    uint8_t kind = 0;
    for (int c = b * kBlock; c < (b + 1) * kBlock && c < nchar; c++) {
      if (!fast_weight[c]) continue;
      if (kind == 0) kind = 1;
      if (char_kind[c] & JOIN_ADDITIVE) kind = 2;
    }
    block_kind[b] = kind;
    if (kind) block_list[nblock_list++] = static_cast<int16_t>(b);
  }
#ifdef SWAP_HAVE_X86
  use_avx2 = __builtin_cpu_supports("avx2");
#endif
}

int join_fast(const StateSet* S, int n, int total, int bound) {
  const StateSet* N = matrix.node_rows[n];
  const StateSet* A = matrix.node_rows[tree.anc[n]];
  const bool terminal = n < matrix.ntax && matrix.informative_poly;
#ifdef SWAP_HAVE_X86
  if (use_avx2)
    return terminal ? join_avx2<true>(S, N, A, total, bound) : join_avx2<false>(S, N, A, total, bound);
#endif
  return terminal ? join_generic<true>(S, N, A, total, bound) : join_generic<false>(S, N, A, total, bound);
}

// ---------------------------------------------------------------------------
// The compact layout of the swappers.

namespace {

// Sixteen 16-bit lanes; comparisons give lane masks (0 or all ones).
typedef uint16_t VU __attribute__((vector_size(32)));
typedef int16_t VM __attribute__((vector_size(32)));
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

// The loops over blocks are compiled for AVX2 and for the base instruction
// set; the processor's choice is made at start-up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SWAP_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SWAP_CLONES
#endif

int comp_len = 0;       // entries per compact row (whole blocks)
int comp_na = 0;        // non-additive counting characters
int comp_na_pad = 0;    // their positions rounded up to whole blocks
int comp_nadd = 0;      // additive counting characters (from comp_na_pad on)
int comp_total = 0;     // positions in use, whole blocks
int comp_words = 0;     // 64-bit words of one node's changed-block bits
int16_t* comp_char = nullptr;    // character at each position, -1 padding
int16_t* comp_weight = nullptr;  // weight at each position, 0 padding
StateSet* comp_poly = nullptr;   // 0xFFFF: non-additive with polymorphic terminals
uint64_t* sort_keys = nullptr;
int16_t* comp_pos = nullptr;     // position of each character, -1 none

// Rows, one per node (plus a spare), comp_len entries each.
StateSet* cP = nullptr;  // preliminary sets (terminals: their entries)
StateSet* cF = nullptr;  // final sets (terminals: their entries)
StateSet* cR = nullptr;  // final sets of the prepared tree
int16_t* cC = nullptr;   // weighted steps charged at each internal node
StateSet* cS = nullptr;  // root sets of a rerooted subtree (one row)

// Per-node scratch of the block-wise update: lane masks of the nodes to
// visit and of the touched nodes, and the saved preliminary block.
int comp_blocks = 0;   // blocks of one compact row
VM* lane_visit = nullptr;
VM* lane_touched = nullptr;
VU* lane_saved = nullptr;
uint64_t* visit_mask_bits = nullptr;
uint8_t* on_path = nullptr;    // node on the walked path of the clip update
VM* record_row = nullptr;      // lanes in which the sister is visited from g
VM* alive_row = nullptr;       // lanes still walking, per block
int16_t* alive_list = nullptr; // blocks with lanes still walking
int16_t* cq = nullptr;        // work queue of node numbers
uint64_t* changed_bits = nullptr;  // per node: blocks whose final sets changed
uint8_t* node_changed = nullptr;
int16_t* changed_list = nullptr;
int nchanged = 0;

VINL StateSet* rowP(int v) { return cP + static_cast<size_t>(v) * comp_len; }
VINL StateSet* rowF(int v) { return cF + static_cast<size_t>(v) * comp_len; }
VINL StateSet* rowR(int v) { return cR + static_cast<size_t>(v) * comp_len; }
VINL int16_t* rowC(int v) { return cC + static_cast<size_t>(v) * comp_len; }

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
  for (int l = 0; l < 16; l++) t += w[l];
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
  changed_bits[static_cast<size_t>(v) * comp_words + (block >> 6)] |= uint64_t{1} << (block & 63);
  if (!node_changed[v]) {
    node_changed[v] = 1;
    changed_list[nchanged++] = static_cast<int16_t>(v);
  }
}

// The clip update over whole rows: each visited node handles all of its
// blocks that have a lane to visit before the next node is taken, so that
// the blocks' work overlaps.  Per node and block: the lanes to visit
// (lane_visit), the touched lanes (lane_touched) and the saved preliminary
// block (lane_saved); per node a bit per block with lanes to visit.
// Invariant between updates: every visit row and bit is clear.
VINL VM* visit_row(int v) { return lane_visit + static_cast<size_t>(v) * comp_blocks; }
VINL VM* touch_row(int v) { return lane_touched + static_cast<size_t>(v) * comp_blocks; }
VINL VU* saved_row(int v) { return lane_saved + static_cast<size_t>(v) * comp_blocks; }
VINL uint64_t* visit_bits(int v) { return visit_mask_bits + static_cast<size_t>(v) * comp_words; }
VINL uint64_t any_bit(VM m, int b) { return (uint64_t{0} - static_cast<uint64_t>(any(m))) & (uint64_t{1} << (b & 63)); }

// Top-down re-finalising from `start`, whose visit rows and bits are set.
// `self` is the node whose ancestor set is its own preliminary set (-1 for
// none).  When `record` is a node, the lanes it is given are also written
// to record_row.
SWAP_CLONES __attribute__((noinline)) void topdown_rows(int start, int self, int record) {
  const int ntax = matrix.ntax;
  const int16_t* anc = tree.anc;
  const int16_t* d1 = tree.desc_first;
  const int16_t* d2 = tree.desc_second;
  const int words = comp_words;
  int head = 0, tail = 0;
  cq[tail++] = static_cast<int16_t>(start);
  while (head < tail) {
    const int v = cq[head++];
    const int x1 = d1[v], x2 = d2[v];
    const bool in1 = x1 >= ntax, in2 = x2 >= ntax;
    const bool path = on_path[v] != 0;
    const bool path1 = in1 && on_path[x1], path2 = in2 && on_path[x2];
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
    uint64_t* changed = changed_bits + static_cast<size_t>(v) * comp_words;
    VM* rec = x1 == record ? record_row : x2 == record ? record_row : nullptr;
    const bool rec1 = x1 == record;
    for (int w = 0; w < words; w++) {
      uint64_t todo = bits[w];
      bits[w] = 0;
      uint64_t ch = 0, b1 = 0, b2 = 0;
      while (todo) {
        const int b = w * 64 + __builtin_ctzll(todo);
        todo &= todo - 1;
        const int off = b * 16;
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
        if (!node_changed[v]) {
          node_changed[v] = 1;
          changed_list[nchanged++] = static_cast<int16_t>(v);
        }
      }
      if (in1) bits1[w] |= b1;
      if (in2) bits2[w] |= b2;
    }
    on_path[v] = 0;
    bool q1 = false, q2 = false;
    for (int w = 0; w < words; w++) {
      q1 |= in1 && visit_bits(x1)[w] != 0;
      q2 |= in2 && visit_bits(x2)[w] != 0;
    }
    if (q1) cq[tail++] = static_cast<int16_t>(x1);
    if (q2) cq[tail++] = static_cast<int16_t>(x2);
  }
}

// The non-additive blocks of the clip update; returns the change of length.
SWAP_CLONES int clip_rows(int a, int s, int p, int g, int t) {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  const int16_t* anc = tree.anc;
  const int16_t* d1 = tree.desc_first;
  const int16_t* d2 = tree.desc_second;
  const int nb = comp_na_pad / 16;
  const int words = comp_words;
  Acc acc;
  // 1. The clipped subtree, rooted at a.
  if (a >= ntax) {
    const StateSet* P = rowP(a);
    const StateSet* F = rowF(a);
    VM* vis = visit_row(a);
    uint64_t* bits = visit_bits(a);
    uint64_t any_lane = 0;
    for (int b = 0; b < nb; b++) {
      const VM m1 = ~eqv(ld(P + b * 16), ld(F + b * 16));
      vis[b] = m1;
      const uint64_t bit = any_bit(m1, b);
      bits[b >> 6] |= bit;
      any_lane |= bit;
    }
    if (any_lane) topdown_rows(a, a, -1);
    else
      for (int w = 0; w < words; w++) bits[w] = 0;
  }
  // 2. The parent was the root.
  if (p == root) {
    const int16_t* C = rowC(p);
    for (int b = 0; b < nb; b++) acc_add(acc, -reinterpret_cast<VM>(ld(C + b * 16)));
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
    const int off = b * 16;
    const VU ps = ld(Ps + off);
    const VM m3 = ~eqv(ps, ld(Pp + off));
    record_row[b] = VM{};
    if (!any(m3)) continue;
    walked = true;
    const VM w = reinterpret_cast<VM>(ld(comp_weight + off));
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
      alive_row[b] = alive;
      alive_list[nalive++] = static_cast<int16_t>(b);
    }
  }
  int top = g;
  if (walked) {
    on_path[g] = 1;
    int v = g;
    while (nalive) {
      if (v == root) {
        VM* vis = visit_row(root);
        uint64_t* bits = visit_bits(root);
        for (int i = 0; i < nalive; i++) {
          const int b = alive_list[i];
          vis[b] |= alive_row[b];
          bits[b >> 6] |= uint64_t{1} << (b & 63);
        }
        break;
      }
      const int u = anc[v];
      top = u;
      on_path[u] = 1;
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
        const int b = alive_list[i];
        const int off = b * 16;
        const VM alive = alive_row[b];
        const VU pu = ld(Pu + off);
        VM eu;
        const VU nu = fitch_down(ld(A1 + off), ld(A2 + off), &eu);
        const VM same = eqv(nu, pu);
        const VM cont = alive & ~same;
        vis[b] = alive & same;
        bits[b >> 6] |= uint64_t{1} << (b & 63);
        const VM w = reinterpret_cast<VM>(ld(comp_weight + off));
        acc_add(acc, cont & ((eu & w) - reinterpret_cast<VM>(ld(Cu + off))));
        sav[b] = pu;
        st(Pu + off, sel(cont, nu, pu));
        tch[b] = cont;
        alive_row[b] = cont;
        alive_list[kept] = static_cast<int16_t>(b);
        kept += any(cont);
      }
      nalive = kept;
      v = u;
    }
    // 4. Downward from the top of the walk.
    topdown_rows(top, root, s);
  }
  // 5. The sister's subtree now hangs from g instead of p.
  if (s >= ntax) {
    const StateSet* Fg = rowF(g);
    const StateSet* Rp = rowR(p);
    VM* vis = visit_row(s);
    uint64_t* bits = visit_bits(s);
    uint64_t any_lane = 0;
    for (int b = 0; b < nb; b++) {
      const VM m5 = ~record_row[b] & ~eqv(ld(Fg + b * 16), ld(Rp + b * 16));
      vis[b] = m5;
      const uint64_t bit = any_bit(m5, b);
      bits[b >> 6] |= bit;
      any_lane |= bit;
    }
    if (any_lane) topdown_rows(s, -1, -1);
    else
      for (int w = 0; w < words; w++) bits[w] = 0;
  }
  return acc_sum(acc);
}

// The additive positions, one at a time, with the rules of clip_update.
void refinalise_one(int start, int k, StateSet anc_set) {
  const int ntax = matrix.ntax;
  int head = 0, tail = 0;
  cq[tail++] = static_cast<int16_t>(start);
  while (head < tail) {
    const int v = cq[head++];
    const int x1 = tree.desc_first[v], x2 = tree.desc_second[v];
    const StateSet A = v == start ? anc_set : rowF(tree.anc[v])[k];
    const StateSet f = up_rule(A, rowP(v)[k], rowP(x1)[k], rowP(x2)[k], true);
    if (rowF(v)[k] != f) {
      rowF(v)[k] = f;
      note_changed(v, k >> 4);
    }
    if (f != rowR(v)[k]) {
      if (x1 >= ntax) cq[tail++] = static_cast<int16_t>(x1);
      if (x2 >= ntax) cq[tail++] = static_cast<int16_t>(x2);
    }
  }
}

int clip_additive(int a, int s, int p, int g, int t) {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  const bool p_root = p == root;
  int delta = 0;
  for (int k = comp_na_pad; k < comp_na_pad + comp_nadd; k++) {
    const int w = comp_weight[k];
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
      cq[tail++] = static_cast<int16_t>(top);
      while (head < tail) {
        const int v = cq[head++];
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
        if (x1 >= ntax && (differs || touched[x1])) cq[tail++] = static_cast<int16_t>(x1);
        if (x2 >= ntax && (differs || touched[x2])) cq[tail++] = static_cast<int16_t>(x2);
      }
      touched[s] = 0;
      touched[g] = 0;
    }
    if (s >= ntax && !visited_s && rowF(g)[k] != rowR(p)[k]) refinalise_one(s, k, rowF(g)[k]);
  }
  return delta;
}

// Passes of the swap preparation over the compact rows.
SWAP_CLONES int prepare_blocks() {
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
    for (int off = 0; off < comp_na_pad; off += 16) {
      VM empty;
      st(o + off, fitch_down(ld(a + off), ld(b + off), &empty));
      const VM c = empty & reinterpret_cast<VM>(ld(comp_weight + off));
      st(cost + off, reinterpret_cast<VU>(c));
      acc += widen(c);
    }
  }
  std::memcpy(rowF(root), rowP(root), sizeof(StateSet) * comp_na_pad);
  for (int i = root - 1; i >= ntax; i--) {
    const StateSet* A = rowF(anc[i]);
    const StateSet* P = rowP(i);
    const StateSet* c1 = rowP(d1[i]);
    const StateSet* c2 = rowP(d2[i]);
    StateSet* F = rowF(i);
    for (int off = 0; off < comp_na_pad; off += 16)
      st(F + off, fitch_up(ld(A + off), ld(P + off), ld(c1 + off), ld(c2 + off)));
  }
  return lane_sum(acc);
}

int prepare_additive() {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  int length = 0;
  const int k0 = comp_na_pad, k1 = comp_na_pad + comp_nadd;
  for (int i = ntax; i <= root; i++) {
    const StateSet* a = rowP(tree.desc_first[i]);
    const StateSet* b = rowP(tree.desc_second[i]);
    for (int k = k0; k < k1; k++) {
      int steps = 0;
      rowP(i)[k] = down_rule(a[k], b[k], true, &steps);
      rowC(i)[k] = static_cast<int16_t>(steps * comp_weight[k]);
      length += steps * comp_weight[k];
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
SWAP_CLONES void branch_blocks(int r) {
  const StateSet* F = rowF(r);
  const StateSet* G = rowF(tree.anc[r]);
  const bool terminal = r < matrix.ntax && matrix.informative_poly;
  const VU miss = VU{} + MISSING;
  for (int off = 0; off < comp_na_pad; off += 16) {
    const VU fa = ld(G + off);
    VU y = ld(F + off);
    if (terminal) {
      const VM inside = eqv(fa & y, fa) & ~eqv(y, fa) & reinterpret_cast<VM>(ld(comp_poly + off));
      y = sel(inside, fa, y);
    }
    st(cS + off, sel(eqv(y, miss), fa, fa | y));
  }
}


// The exact part of the unsupported marks of a rearranged tree, for the
// non-additive positions: every position with `exact` set is optimised
// anew on the tree held in sa/sf/ss (internal nodes in post-order in
// `order`, root last), 16 at a time; a branch showing a change in one of
// them is marked supported.  rows: the final sets of the working tree per
// node (the rearranged subtree's root sets for c and p); terminals' rows
// are their entries.
SWAP_CLONES void exact_marks_blocks(const StateSet* const* rows, const uint8_t* exact, const int16_t* sa,
                                    const int16_t* sf, const int16_t* ss, const int16_t* order, int no) {
  const int ntax = matrix.ntax;
  const bool ambiguous = settings.ambiguous != 0;
  const VU miss = VU{} + MISSING;
  VU* pre = lane_saved;  // scratch: one block per node
  VU* fin = reinterpret_cast<VU*>(lane_touched);
  for (int off = 0; off < comp_na_pad; off += 16) {
    VM want{};
    bool some = false;
    for (int l = 0; l < 16; l++) {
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
  std::memset(lane_touched, 0, sizeof(VM) * static_cast<size_t>(2 * ntax + 2));
}

}  // namespace

void compact_exact_marks(const StateSet* const* rows, const uint8_t* exact, const int16_t* sa, const int16_t* sf,
                         const int16_t* ss, const int16_t* order, int no) {
  if (comp_na_pad) exact_marks_blocks(rows, exact, sa, sf, ss, order, no);
}

int compact_nonadditive_end() { return comp_na_pad; }

void compact_mark_unsupported() {
  const int ntax = matrix.ntax;
  const bool ambiguous = settings.ambiguous != 0;
  for (int i = ntax; i <= tree.root - 2; i++) {
    const StateSet* f = rowF(i);
    const StateSet* g = rowF(tree.anc[i]);
    int supported = 0;
    for (int k = 0; k < comp_total && !supported; k++)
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
int uniform_weight = 0;  // the common weight, 0 when the weights differ

int join_additive(const StateSet* S, const StateSet* N, const StateSet* A, bool terminal, int total, int bound) {
  for (int k = comp_na_pad; k < comp_na_pad + comp_nadd; k++) {
    if (S[k] & A[k]) continue;
    const int cost = join_char_cost<false>(S[k], N[k], A[k], char_kind[comp_char[k]], terminal, comp_weight[k]);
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
  const int w0 = uniform_weight;
  for (int off = 0; off < comp_na_pad; off += 16) {
    const __m256i s = _mm256_load_si256(reinterpret_cast<const __m256i*>(S + off));
    const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(A + off));
    __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(N + off));
    if (terminal) {
      const __m256i pm = _mm256_load_si256(reinterpret_cast<const __m256i*>(comp_poly + off));
      const __m256i inside = _mm256_cmpeq_epi16(_mm256_and_si256(a, x), a);
      x = _mm256_blendv_epi8(x, a, _mm256_and_si256(pm, inside));
    }
    const __m256i costs =
        _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_and_si256(s, a), zero),
                         _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_and_si256(s, x), zero), _mm256_cmpeq_epi16(x, miss)));
    if (w0) {
      total += w0 * (__builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(costs))) >> 1);
    } else {
      const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(comp_weight + off));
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
  const int w0 = uniform_weight;
  int off = 0;
  for (; off + 32 <= comp_na_pad; off += 32) {
    const __m512i s = _mm512_loadu_si512(S + off);
    const __m512i a = _mm512_loadu_si512(A + off);
    __m512i x = _mm512_loadu_si512(N + off);
    if (terminal) {
      const __m512i pm = _mm512_loadu_si512(comp_poly + off);
      const __mmask32 inside = _mm512_cmpeq_epi16_mask(_mm512_and_si512(a, x), a) & _mm512_test_epi16_mask(pm, pm);
      x = _mm512_mask_mov_epi16(x, inside, a);
    }
    const __mmask32 costs = _mm512_testn_epi16_mask(s, a) &
                            (_mm512_testn_epi16_mask(s, x) | _mm512_cmpeq_epi16_mask(x, miss));
    if (w0) {
      total += w0 * __builtin_popcount(static_cast<unsigned>(costs));
    } else {
      const __m512i w = _mm512_maskz_mov_epi16(costs, _mm512_loadu_si512(comp_weight + off));
      total += _mm512_reduce_add_epi32(_mm512_madd_epi16(w, ones));
    }
    if (total > bound) return total;
  }
  if (off < comp_na_pad) {
    const __m256i s = _mm256_load_si256(reinterpret_cast<const __m256i*>(S + off));
    const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(A + off));
    __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(N + off));
    if (terminal) {
      const __m256i pm = _mm256_load_si256(reinterpret_cast<const __m256i*>(comp_poly + off));
      const __mmask16 inside = _mm256_cmpeq_epi16_mask(_mm256_and_si256(a, x), a) & _mm256_test_epi16_mask(pm, pm);
      x = _mm256_mask_mov_epi16(x, inside, a);
    }
    const __mmask16 costs = _mm256_testn_epi16_mask(s, a) &
                            (_mm256_testn_epi16_mask(s, x) | _mm256_cmpeq_epi16_mask(x, _mm512_castsi512_si256(miss)));
    const __m256i w = _mm256_maskz_mov_epi16(costs, _mm256_load_si256(reinterpret_cast<const __m256i*>(comp_weight + off)));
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
  for (int off = 0; off < comp_na_pad; off += 16) {
    const VU s = ld(S + off);
    const VU a = ld(A + off);
    VU x = ld(N + off);
    if (terminal) {
      const VM inside = eqv(a & x, a) & reinterpret_cast<VM>(ld(comp_poly + off));
      x = sel(inside, a, x);
    }
    const VM costs = eqv(s & a, VU{}) & (eqv(s & x, VU{}) | eqv(x, VU{} + MISSING));
    if (!any(costs)) continue;
    total += small_sum(costs & reinterpret_cast<VM>(ld(comp_weight + off)));
    if (total > bound) return total;
  }
  return join_additive(S, N, A, terminal, total, bound);
}

using JoinKernel = int (*)(const StateSet*, const StateSet*, const StateSet*, bool, int, int);
JoinKernel join_kernel = join_plain_compact;


}  // namespace

int compact_positions() { return comp_total; }
const int16_t* compact_chars() { return comp_char; }

int compact_kernel_level = 3;

void compact_kernels(int level) {
  join_kernel = join_plain_compact;
#ifdef SWAP_HAVE_X86
  const bool avx2 = __builtin_cpu_supports("avx2");
  const bool avx512 = avx2 && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  if (level >= 1 && avx2) {
    join_kernel = join_avx2_compact;
  }
  if (level >= 2 && avx512) join_kernel = join_avx512_compact;
#endif
  (void)level;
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
    sort_keys[na++] = (~key << 32) | static_cast<uint32_t>(c);
  }
  std::sort(sort_keys, sort_keys + na);
  comp_na = na;
  comp_na_pad = (na + 15) / 16 * 16;
  comp_nadd = nadd;
  comp_total = comp_na_pad + (nadd + 15) / 16 * 16;
  for (int k = 0; k < comp_total; k++) comp_char[k] = -1;
  for (int k = 0; k < na; k++) comp_char[k] = static_cast<int16_t>(sort_keys[k] & 0xFFFFFFFFu);
  int k = comp_na_pad;
  for (int i = 0; i < swap_nchars; i++) {
    const int c = swap_chars[i];
    if (join_kind[c] & JOIN_ADDITIVE) comp_char[k++] = static_cast<int16_t>(c);
  }
  for (int c = 0; c < pad_len; c++) comp_pos[c] = -1;
  for (k = 0; k < comp_total; k++) {
    const int c = comp_char[k];
    if (c >= 0) comp_pos[c] = static_cast<int16_t>(k);
    comp_weight[k] = c >= 0 ? chars.weight[c] : 0;
    comp_poly[k] = c >= 0 ? poly_mask[c] : 0;
  }
  uniform_weight = comp_na ? comp_weight[0] : 0;
  for (k = 0; k < comp_na; k++)
    if (comp_weight[k] != uniform_weight) uniform_weight = 0;
  compact_kernels(compact_kernel_level);
  // The terminals' rows, in every table (they never change during a run).
  const int ntax = matrix.ntax;
  const int nrows = 2 * ntax + 1;
  for (int v = 0; v < ntax; v++) {
    const StateSet* row = matrix.node_rows[v];
    StateSet* p = rowP(v);
    for (k = 0; k < comp_total; k++) p[k] = comp_char[k] >= 0 ? row[comp_char[k]] : MISSING;
    std::memcpy(rowF(v), p, sizeof(StateSet) * comp_total);
    std::memcpy(rowR(v), p, sizeof(StateSet) * comp_total);
  }
  // Padding lanes are missing everywhere and cost nothing.
  for (int v = ntax; v < nrows; v++)
    for (k = 0; k < comp_total; k++)
      if (comp_char[k] < 0) {
        rowP(v)[k] = rowF(v)[k] = rowR(v)[k] = MISSING;
        rowC(v)[k] = 0;
      }
}

int compact_prepare_tree() {
  compact_restore();
  const int root = tree.root;
  tree.anc[root] = static_cast<int16_t>(root);
  int length = prepare_blocks();
  length += prepare_additive();
  const int ntax = matrix.ntax;
  std::memcpy(rowR(ntax), rowF(ntax), sizeof(StateSet) * comp_len * static_cast<size_t>(root + 1 - ntax));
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
  if (comp_na_pad) length += clip_rows(a, s, p, g, t);
  if (comp_nadd) length += clip_additive(a, s, p, g, t);
  return length;
}

void compact_restore() {
  for (int i = 0; i < nchanged; i++) {
    const int v = changed_list[i];
    uint64_t* bits = changed_bits + static_cast<size_t>(v) * comp_words;
    for (int w = 0; w < comp_words; w++) {
      uint64_t b = bits[w];
      bits[w] = 0;
      while (b) {
        const int off = (w * 64 + __builtin_ctzll(b)) * 16;
        b &= b - 1;
        std::memcpy(rowF(v) + off, rowR(v) + off, 32);
      }
    }
    node_changed[v] = 0;
  }
  nchanged = 0;
}

const StateSet* compact_final(int v) { return rowF(v); }

const StateSet* compact_branch_set(int r) {
  if (comp_na_pad) branch_blocks(r);
  if (comp_nadd) {
    const StateSet* F = rowF(r);
    const StateSet* G = rowF(tree.anc[r]);
    const bool terminal = r < matrix.ntax;
    for (int k = comp_na_pad; k < comp_na_pad + comp_nadd; k++) {
      const StateSet fa = G[k];
      StateSet y = F[k];
      if (terminal && (join_kind[comp_char[k]] & JOIN_POLY) && y != fa) {
        if ((fa & y) == fa) y = fa;
        else if (fa & y) y &= fa;
        else if (static_cast<int16_t>(fa) < static_cast<int16_t>(y)) y = lowest_state(y);
        else y = highest_state(y);
      }
      if (y == MISSING) {
        cS[k] = fa;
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
      cS[k] = b;
    }
  }
  return cS;
}

int compact_join(const StateSet* S, int n, int total, int bound) {
  const StateSet* N = rowF(n);
  const StateSet* A = rowF(tree.anc[n]);
  return join_kernel(S, N, A, n < matrix.ntax && matrix.informative_poly, total, bound);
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
    const int k = comp_pos[c];
    if (S[k] & A[k]) continue;
    const int cost = join_char_cost<false>(S[k], N[k], A[k], char_kind[c], terminal, comp_weight[k]);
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
    for (int k = 0; k < comp_total && change < 2; k++) {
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
  pad_len = static_cast<int>(padded_row_length(matrix.nchar));
  const int nrows = 2 * matrix.ntax + 2;
  const int nblocks = pad_len / kBlock + 1;
  swap_branch_set = static_cast<StateSet*>(aligned_block(sizeof(StateSet) * pad_len));
  fast_weight = static_cast<int16_t*>(aligned_block(sizeof(int16_t) * pad_len));
  poly_mask = static_cast<StateSet*>(aligned_block(sizeof(StateSet) * pad_len));
  char_kind = static_cast<uint8_t*>(std::calloc(pad_len, 1));
  swap_chars = static_cast<int16_t*>(std::calloc(pad_len, sizeof(int16_t)));
  block_kind = static_cast<uint8_t*>(std::calloc(nblocks, 1));
  block_list = static_cast<int16_t*>(std::calloc(nblocks, sizeof(int16_t)));
  row_dirty = static_cast<uint8_t*>(std::calloc(nrows, 1));
  dirty_list = static_cast<int16_t*>(std::calloc(nrows, sizeof(int16_t)));
  if (!swap_branch_set || !fast_weight || !poly_mask || !char_kind || !block_kind || !block_list ||
      !row_dirty || !dirty_list || !swap_chars) {
    release_swap_arrays();
    return 0;
  }
  fill_missing(swap_branch_set);
  ndirty = 0;
  nblock_list = 0;

  // The compact layout: every counting character, non-additive and additive
  // ones each padded to whole blocks.
  comp_len = (matrix.nchar + 15) / 16 * 16 + 16;
  comp_words = (comp_len / 16 + 63) / 64;
  const size_t cells = static_cast<size_t>(comp_len) * nrows;
  cP = static_cast<StateSet*>(aligned_block(sizeof(StateSet) * cells));
  cF = static_cast<StateSet*>(aligned_block(sizeof(StateSet) * cells));
  cR = static_cast<StateSet*>(aligned_block(sizeof(StateSet) * cells));
  cC = static_cast<int16_t*>(aligned_block(sizeof(int16_t) * cells));
  cS = static_cast<StateSet*>(aligned_block(sizeof(StateSet) * comp_len));
  comp_char = static_cast<int16_t*>(aligned_block(sizeof(int16_t) * comp_len));
  comp_weight = static_cast<int16_t*>(aligned_block(sizeof(int16_t) * comp_len));
  comp_poly = static_cast<StateSet*>(aligned_block(sizeof(StateSet) * comp_len));
  comp_pos = static_cast<int16_t*>(aligned_block(sizeof(int16_t) * comp_len));
  sort_keys = static_cast<uint64_t*>(aligned_block(sizeof(uint64_t) * comp_len));
  comp_blocks = comp_len / 16;
  lane_visit = static_cast<VM*>(aligned_block(sizeof(VM) * comp_blocks * nrows));
  lane_touched = static_cast<VM*>(aligned_block(sizeof(VM) * comp_blocks * nrows));
  lane_saved = static_cast<VU*>(aligned_block(sizeof(VU) * comp_blocks * nrows));
  visit_mask_bits = static_cast<uint64_t*>(aligned_block(sizeof(uint64_t) * comp_words * nrows));
  on_path = static_cast<uint8_t*>(aligned_block(nrows));
  record_row = static_cast<VM*>(aligned_block(sizeof(VM) * comp_blocks));
  alive_row = static_cast<VM*>(aligned_block(sizeof(VM) * comp_blocks));
  alive_list = static_cast<int16_t*>(aligned_block(sizeof(int16_t) * comp_blocks));
  cq = static_cast<int16_t*>(aligned_block(sizeof(int16_t) * nrows));
  changed_bits = static_cast<uint64_t*>(aligned_block(sizeof(uint64_t) * comp_words * nrows));
  node_changed = static_cast<uint8_t*>(aligned_block(nrows));
  changed_list = static_cast<int16_t*>(aligned_block(sizeof(int16_t) * nrows));
  comp_total = comp_na = comp_na_pad = comp_nadd = 0;
  nchanged = 0;
  if (!cP || !cF || !cR || !cC || !cS || !comp_char || !comp_weight || !comp_poly || !comp_pos || !sort_keys ||
      !lane_visit || !lane_touched || !lane_saved || !visit_mask_bits || !on_path || !record_row || !alive_row ||
      !alive_list || !cq || !changed_bits || !node_changed || !changed_list) {
    release_swap_arrays();
    return 0;
  }
  for (int c = 0; c < comp_len; c++) {
    comp_pos[c] = -1;
    cS[c] = MISSING;
  }
  return 1;
}

void release_swap_arrays() {
  void* all[] = {swap_branch_set, fast_weight, poly_mask, char_kind, swap_chars, block_kind, block_list,
                 row_dirty, dirty_list, cP, cF, cR, cC, cS, comp_char, comp_weight, comp_poly, comp_pos,
                 sort_keys, lane_visit, lane_touched, lane_saved, visit_mask_bits, on_path, record_row, alive_row, alive_list, cq, changed_bits, node_changed, changed_list};
  for (void* p : all) std::free(p);
  swap_branch_set = nullptr;
  fast_weight = nullptr;
  poly_mask = nullptr;
  char_kind = nullptr;
  swap_chars = nullptr;
  swap_nchars = 0;
  block_kind = nullptr;
  block_list = nullptr;
  row_dirty = nullptr;
  dirty_list = nullptr;
  ndirty = 0;
  nblock_list = 0;
  pad_len = 0;
  cP = cF = cR = cS = nullptr;
  cC = nullptr;
  comp_char = comp_weight = comp_pos = nullptr;
  comp_poly = nullptr;
  sort_keys = nullptr;
  lane_visit = lane_touched = nullptr;
  lane_saved = nullptr;
  visit_mask_bits = nullptr;
  on_path = nullptr;
  record_row = alive_row = nullptr;
  alive_list = nullptr;
  comp_blocks = 0;
  cq = nullptr;
  changed_bits = nullptr;
  node_changed = nullptr;
  changed_list = nullptr;
  nchanged = 0;
  comp_total = comp_na = comp_na_pad = comp_nadd = comp_len = 0;
}
