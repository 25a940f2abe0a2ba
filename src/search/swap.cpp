// Clip update, restoration, branch sets and the vectorised join test.
//
// The clip update works one counting character at a time: it walks only the
// path whose preliminary sets change and descends only where final sets
// differ from the reference, exactly as the swap preparation left them.
// Every row whose final sets it changes is listed, so that the restoration
// copies back just those rows from ref_finals.
//
// The join test runs over blocks of 16 characters.  Blocks whose counting
// characters are all non-additive are priced with masks (AVX2 when the
// processor has it); blocks holding an additive counting character are
// priced character by character.  The early stop is checked after each
// block; when a block pushes the total over the bound, the block is replayed
// character by character so that the partial total returned is the one the
// plain test (join_swap) returns.
#include "search/swap.h"

#include <cstdlib>
#include <cstring>

#include "search/branch_swap.h"
#include "search/join.h"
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

// The compact layout of the final sets for the unordered join test: the
// counting characters only, non-additive ones first (from the most steps on
// the prepared tree down, so that a costly attachment is seen early), then
// the additive ones.  Rows of comp_len entries, one per node.
int comp_len = 0;
int comp_na = 0;        // non-additive counting characters
int comp_na_pad = 0;    // rounded up to whole blocks
int comp_total = 0;     // comp_na_pad + additive ones
int16_t* comp_char = nullptr;   // character at each compact position (-1 padding)
int16_t* comp_weight = nullptr;
StateSet* comp_poly = nullptr;
StateSet* comp_block = nullptr;
StateSet* comp_set = nullptr;   // the subtree's root sets in compact order
int16_t* sort_key = nullptr;
int16_t* comp_pos = nullptr;     // compact position of each character, -1 none
StateSet* comp_ref = nullptr;    // compact rows of the prepared tree

inline StateSet* comp_row(int v) { return comp_block + static_cast<size_t>(v) * comp_len; }

void compact_row(int v) {
  const StateSet* row = matrix.node_rows[v];
  StateSet* out = comp_row(v);
  for (int k = 0; k < comp_total; k++) {
    const int c = comp_char[k];
    out[k] = c >= 0 ? row[c] : MISSING;
  }
}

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
    if (comp_pos[c] >= 0) comp_row(v)[comp_pos[c]] = f;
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
    total = block_scalar<Terminal>(S, N, A, off, total, bound);
    if (total > bound) return total;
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
      total = block_scalar<Terminal>(S, N, A, off, total, bound);
      if (total > bound) return total;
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
    std::memcpy(comp_row(v), comp_ref + static_cast<size_t>(v) * comp_len, sizeof(StateSet) * comp_total);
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

void compact_prepare() {
  // Order: non-additive counting characters by decreasing weighted steps
  // (ties by index), then the additive ones by index.
  int na = 0, nadd = 0;
  for (int k = 0; k < swap_nchars; k++) {
    const int c = swap_chars[k];
    if (join_kind[c] & JOIN_ADDITIVE) nadd++;
    else sort_key[na++] = static_cast<int16_t>(c);
  }
  const int16_t* steps = base_steps;
  auto key = [steps](int c) { return steps[c] * chars.weight[c]; };
  // Insertion sort is enough here (once per prepared tree, mostly ordered).
  for (int i = 1; i < na; i++) {
    const int16_t c = sort_key[i];
    int j = i - 1;
    while (j >= 0 && key(sort_key[j]) < key(c)) {
      sort_key[j + 1] = sort_key[j];
      j--;
    }
    sort_key[j + 1] = c;
  }
  comp_na = na;
  comp_na_pad = (na + kBlock - 1) / kBlock * kBlock;
  comp_total = comp_na_pad + nadd;
  int k = 0;
  for (; k < na; k++) comp_char[k] = sort_key[k];
  for (; k < comp_na_pad; k++) comp_char[k] = -1;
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
  const int nodes = matrix.nodes;
  for (int v = 0; v < nodes; v++) compact_row(v);
  std::memcpy(comp_ref, comp_block, sizeof(StateSet) * comp_len * static_cast<size_t>(nodes));
}

const StateSet* compact_sets(const StateSet* S) {
  for (int k = 0; k < comp_total; k++) {
    const int c = comp_char[k];
    comp_set[k] = c >= 0 ? S[c] : MISSING;
  }
  return comp_set;
}

namespace {

template <bool Terminal>
int unordered_generic(const StateSet* S, const StateSet* N, const StateSet* A, int total, int bound) {
  for (int k = 0; k < comp_total; k++) {
    const int w = comp_weight[k];
    if (!w || (S[k] & A[k])) continue;
    const int cost = join_char_cost<false>(S[k], N[k], A[k], char_kind[comp_char[k]], Terminal, w);
    if (cost) {
      total += cost;
      if (total > bound) return total;
    }
  }
  return total;
}

#ifdef SWAP_HAVE_X86
template <bool Terminal>
__attribute__((target("avx2"))) int unordered_avx2(const StateSet* S, const StateSet* N, const StateSet* A,
                                                   int total, int bound) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i miss = _mm256_set1_epi16(static_cast<short>(MISSING));
  const __m256i ones = _mm256_set1_epi16(1);
  for (int off = 0; off < comp_na_pad; off += kBlock) {
    const __m256i s = _mm256_load_si256(reinterpret_cast<const __m256i*>(S + off));
    const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(A + off));
    __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(N + off));
    if (Terminal) {
      const __m256i pm = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(comp_poly + off));
      const __m256i inside = _mm256_cmpeq_epi16(_mm256_and_si256(a, x), a);
      x = _mm256_blendv_epi8(x, a, _mm256_and_si256(pm, inside));
    }
    const __m256i sa_empty = _mm256_cmpeq_epi16(_mm256_and_si256(s, a), zero);
    const __m256i sx_empty =
        _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_and_si256(s, x), zero), _mm256_cmpeq_epi16(x, miss));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(comp_weight + off));
    const __m256i cw = _mm256_and_si256(_mm256_and_si256(sa_empty, sx_empty), w);
    if (_mm256_testz_si256(cw, cw)) continue;
    const __m256i m = _mm256_madd_epi16(cw, ones);
    __m128i h = _mm_add_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0x4E));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0xB1));
    total += _mm_cvtsi128_si32(h);
    if (total > bound) return total;
  }
  for (int k = comp_na_pad; k < comp_total; k++) {
    if (S[k] & A[k]) continue;
    const int cost = join_char_cost<false>(S[k], N[k], A[k], char_kind[comp_char[k]], Terminal, comp_weight[k]);
    if (cost) {
      total += cost;
      if (total > bound) return total;
    }
  }
  return total;
}
#endif

}  // namespace

int join_unordered(const StateSet* S, int n, int total, int bound) {
  const StateSet* N = comp_row(n);
  const StateSet* A = comp_row(tree.anc[n]);
  const bool terminal = n < matrix.ntax && matrix.informative_poly;
#ifdef SWAP_HAVE_X86
  if (use_avx2)
    return terminal ? unordered_avx2<true>(S, N, A, total, bound) : unordered_avx2<false>(S, N, A, total, bound);
#endif
  return terminal ? unordered_generic<true>(S, N, A, total, bound) : unordered_generic<false>(S, N, A, total, bound);
}

int allocate_swap_arrays() {
  release_swap_arrays();
  pad_len = static_cast<int>(padded_row_length(matrix.nchar));
  const int nrows = 2 * matrix.ntax + 2;
  const int nblocks = pad_len / kBlock + 1;
  swap_branch_set = static_cast<StateSet*>(std::aligned_alloc(64, (sizeof(StateSet) * pad_len + 63) / 64 * 64));
  fast_weight = static_cast<int16_t*>(std::aligned_alloc(64, (sizeof(int16_t) * pad_len + 63) / 64 * 64));
  poly_mask = static_cast<StateSet*>(std::aligned_alloc(64, (sizeof(StateSet) * pad_len + 63) / 64 * 64));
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
  std::memset(fast_weight, 0, sizeof(int16_t) * pad_len);
  std::memset(poly_mask, 0, sizeof(StateSet) * pad_len);
  fill_missing(swap_branch_set);
  ndirty = 0;
  nblock_list = 0;
  comp_len = pad_len + kBlock;
  comp_block = static_cast<StateSet*>(
      std::aligned_alloc(64, (sizeof(StateSet) * comp_len * static_cast<size_t>(nrows) + 63) / 64 * 64));
  comp_set = static_cast<StateSet*>(std::aligned_alloc(64, (sizeof(StateSet) * comp_len + 63) / 64 * 64));
  comp_char = static_cast<int16_t*>(std::calloc(comp_len, sizeof(int16_t)));
  comp_weight = static_cast<int16_t*>(std::calloc(comp_len, sizeof(int16_t)));
  comp_poly = static_cast<StateSet*>(std::calloc(comp_len, sizeof(StateSet)));
  sort_key = static_cast<int16_t*>(std::calloc(comp_len, sizeof(int16_t)));
  comp_pos = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * comp_len));
  comp_ref = static_cast<StateSet*>(std::malloc(sizeof(StateSet) * comp_len * static_cast<size_t>(nrows)));
  if (comp_pos)
    for (int c = 0; c < comp_len; c++) comp_pos[c] = -1;
  comp_total = comp_na = comp_na_pad = 0;
  if (!comp_block || !comp_set || !comp_char || !comp_weight || !comp_poly || !sort_key || !comp_pos || !comp_ref ||
      !allocate_branch_swap_arrays()) {
    release_swap_arrays();
    return 0;
  }
  return 1;
}

void release_swap_arrays() {
  release_branch_swap_arrays();
  std::free(swap_branch_set);
  std::free(fast_weight);
  std::free(poly_mask);
  std::free(char_kind);
  std::free(swap_chars);
  swap_chars = nullptr;
  swap_nchars = 0;
  std::free(block_kind);
  std::free(block_list);
  std::free(row_dirty);
  std::free(dirty_list);
  std::free(comp_block);
  std::free(comp_set);
  std::free(comp_char);
  std::free(comp_weight);
  std::free(comp_poly);
  std::free(sort_key);
  std::free(comp_pos);
  std::free(comp_ref);
  comp_pos = nullptr;
  comp_ref = nullptr;
  comp_block = comp_set = comp_poly = nullptr;
  comp_char = comp_weight = sort_key = nullptr;
  comp_total = comp_na = comp_na_pad = 0;
  swap_branch_set = nullptr;
  fast_weight = nullptr;
  poly_mask = nullptr;
  char_kind = nullptr;
  block_kind = nullptr;
  block_list = nullptr;
  row_dirty = nullptr;
  dirty_list = nullptr;
  ndirty = 0;
  nblock_list = 0;
  pad_len = 0;
}
