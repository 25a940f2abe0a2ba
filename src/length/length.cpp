// Down pass, up pass, lengths, insertion and swap preparation, and the
// support marks of branches.
//
// Layout: every per-node table is a table of row pointers into one
// contiguous block, a row holding one 16-bit entry per character.  The
// passes run over node numbers and, inside a node, over the characters of a
// row in blocks of `kBlock`; the inner loops are branch-free so that the
// compiler turns them into vector code.  Additive characters are handled in
// the same loops with per-character masks (the down pass), or by a scalar
// fix-up of the few entries that need the additive rules (the up pass).
#include "length/length.h"

#include <cstdlib>
#include <cstring>

#include "io/settings.h"

int16_t* branch_unsupported = nullptr;
int16_t* branch_class = nullptr;
uint8_t* node_constrained = nullptr;
uint8_t* char_mark = nullptr;
int down_pass_done = 0;

StateSet** prelim_sets = nullptr;
int16_t** node_cost = nullptr;
StateSet** ref_finals = nullptr;
int16_t* base_steps = nullptr;
StateSet* saved_prelim = nullptr;
uint8_t* touched = nullptr;
int16_t* work_queue = nullptr;
int base_length = 0;

namespace {

constexpr int kBlock = 16;

// Kernels are inlined into the node loops so that they are compiled for the
// instruction set of each version of those loops (see VECTOR_CLONES).
#define KERNEL inline __attribute__((always_inline))

// Per-character masks, refreshed from the character settings at the start
// of every pass (settings may change between passes).
StateSet* additive_mask = nullptr;  // 0xFFFF additive, 0 non-additive
StateSet* counting_mask = nullptr;  // 0xFFFF counting, 0 not counting
StateSet* noncount_fill = nullptr;  // 0 counting, 0x3FF not counting
uint8_t* block_additive = nullptr;  // per block of kBlock characters: holds an additive one
int16_t* selected = nullptr;        // list of characters for optimize_selected
int row_len = 0;                    // entries per row of our own tables (padded)

StateSet* prelim_block = nullptr;
int16_t* cost_block = nullptr;
StateSet* ref_block = nullptr;

inline int nblocks() { return (matrix.nchar + kBlock - 1) / kBlock; }

// Masks of a stretch of characters from their flag words.
inline StateSet additive_of(const uint16_t* __restrict flags, StateSet* __restrict mask, int n) {
  StateSet any = 0;
  for (int c = 0; c < n; c++) {
    StateSet m = (flags[c] & nonadditive) ? 0 : 0xFFFF;
    mask[c] = m;
    any |= m;
  }
  return any;
}

void refresh_additive_masks() {
  const int nchar = matrix.nchar;
  int c = 0;
  for (int b = 0; c < nchar; b++, c += kBlock) {
    int n = nchar - c < kBlock ? nchar - c : kBlock;
    block_additive[b] = (n == kBlock ? additive_of(chars.flags + c, additive_mask + c, kBlock)
                                     : additive_of(chars.flags + c, additive_mask + c, n)) != 0;
  }
}

void refresh_counting_masks() {
  const int nchar = matrix.nchar;
  for (int c = 0; c < nchar; c++) {
    bool counts = is_counting(c);
    counting_mask[c] = counts ? 0xFFFF : 0;
    noncount_fill[c] = counts ? 0 : MISSING;
  }
}

// Down pass over characters [0, n) of one node whose descendants have the
// rows a and b; non-additive characters only.  Steps go to steps[], and
// with WithCost the weighted steps of this node to cost[].
template <bool WithCost>
KERNEL void down_fitch(const StateSet* __restrict a, const StateSet* __restrict b,
                       StateSet* __restrict out, int16_t* __restrict steps,
                       int16_t* __restrict cost, const int16_t* __restrict weight, int n) {
  for (int c = 0; c < n; c++) {
    StateSet x = a[c] & b[c];
    StateSet u = a[c] | b[c];
    int16_t empty = x == 0;
    out[c] = empty ? u : x;
    steps[c] += empty;
    if (WithCost) cost[c] = empty * weight[c];
  }
}

// The same for a stretch that holds additive characters.  For an additive
// character with disjoint sets lo < hi the result is built from the states
// counted by the scan of down_rule: those above the lowest state of lo that
// are not in lo, up to and including the first state of hi above it; each
// counted state k adds k and k-1 to the set and one step.
template <bool WithCost>
KERNEL void down_mixed(const StateSet* __restrict a, const StateSet* __restrict b,
                       StateSet* __restrict out, int16_t* __restrict steps,
                       int16_t* __restrict cost, const int16_t* __restrict weight,
                       const StateSet* __restrict add, int n) {
  for (int c = 0; c < n; c++) {
    StateSet av = a[c], bv = b[c];
    StateSet x = av & bv;
    StateSet empty = x == 0 ? 0xFFFF : 0;
    int16_t sa = static_cast<int16_t>(av), sb = static_cast<int16_t>(bv);
    StateSet lo = static_cast<StateSet>(sa < sb ? sa : sb);
    StateSet hi = static_cast<StateSet>(sa < sb ? sb : sa);
    StateSet first = lo & static_cast<StateSet>(-lo);
    StateSet upto_first = static_cast<StateSet>((first << 1) - 1);
    StateSet hi_above = hi & static_cast<StateSet>(~upto_first);
    StateSet stop = hi_above & static_cast<StateSet>(-hi_above);
    StateSet span = static_cast<StateSet>((stop << 1) - 1) & static_cast<StateSet>(~upto_first) & MISSING;
    StateSet counted = span & static_cast<StateSet>(~lo);
    StateSet p = static_cast<StateSet>(counted - ((counted >> 1) & 0x5555));
    p = static_cast<StateSet>((p & 0x3333) + ((p >> 2) & 0x3333));
    p = static_cast<StateSet>((p + (p >> 4)) & 0x0F0F);
    p = static_cast<StateSet>((p + (p >> 8)) & 0x1F);
    StateSet ranged = counted | (counted >> 1);
    StateSet m = add[c];
    StateSet joined = (ranged & m) | ((av | bv) & static_cast<StateSet>(~m));
    StateSet nstep = ((p & m) | (1 & static_cast<StateSet>(~m))) & empty;
    out[c] = (joined & empty) | (x & static_cast<StateSet>(~empty));
    steps[c] = static_cast<int16_t>(steps[c] + nstep);
    if (WithCost) cost[c] = static_cast<int16_t>(nstep * weight[c]);
  }
}

template <bool WithCost>
KERNEL void down_node(int i) {
  StateSet* const* rows = matrix.node_rows;
  const StateSet* a = rows[tree.desc_first[i]];
  const StateSet* b = rows[tree.desc_second[i]];
  StateSet* o = rows[i];
  int16_t* st = chars.tree_steps;
  int16_t* co = WithCost ? node_cost[i] : nullptr;
  const int16_t* w = chars.weight;
  const int nchar = matrix.nchar;
  int c = 0;
  for (int blk = 0; c + kBlock <= nchar; blk++, c += kBlock) {
    if (block_additive[blk])
      down_mixed<WithCost>(a + c, b + c, o + c, st + c, co + c, w + c, additive_mask + c, kBlock);
    else
      down_fitch<WithCost>(a + c, b + c, o + c, st + c, co + c, w + c, kBlock);
  }
  if (c < nchar)
    down_mixed<WithCost>(a + c, b + c, o + c, st + c, co + c, w + c, additive_mask + c, nchar - c);
}

// The node loops are compiled twice on x86-64, for AVX2 and for the base
// instruction set, and the one the processor supports is chosen at start-up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VECTOR_CLONES
#endif

// The plain down pass runs block by block of characters, each block over
// all nodes, so that the step counts of a block stay in registers.
template <int N>
KERNEL void down_block_nodes(int first, int last, int c, bool mixed) {
  StateSet* const* rows = matrix.node_rows;
  const int16_t* d1 = tree.desc_first;
  const int16_t* d2 = tree.desc_second;
  int16_t steps[kBlock] = {};
  const int n = N ? N : matrix.nchar - c;
  for (int i = first; i < last; i++) {
    if (mixed)
      down_mixed<false>(rows[d1[i]] + c, rows[d2[i]] + c, rows[i] + c, steps, nullptr, nullptr,
                        additive_mask + c, n);
    else
      down_fitch<false>(rows[d1[i]] + c, rows[d2[i]] + c, rows[i] + c, steps, nullptr, nullptr, n);
  }
  for (int k = 0; k < n; k++) chars.tree_steps[c + k] = steps[k];
}

VECTOR_CLONES void down_nodes(int first, int last) {
  const int nchar = matrix.nchar;
  int c = 0;
  for (int blk = 0; c + kBlock <= nchar; blk++, c += kBlock)
    down_block_nodes<kBlock>(first, last, c, block_additive[blk]);
  if (c < nchar) down_block_nodes<0>(first, last, c, true);
}

// The same, charging node costs and keeping the preliminary sets.
VECTOR_CLONES void down_nodes_costed(int first, int last) {
  for (int i = first; i < last; i++) {
    down_node<true>(i);
    std::memcpy(prelim_sets[i], matrix.node_rows[i], sizeof(StateSet) * matrix.nchar);
  }
}

template <bool WithCost>
void down_pass() {
  refresh_additive_masks();
  std::memset(chars.tree_steps, 0, sizeof(int16_t) * matrix.nchar);
  if (WithCost) down_nodes_costed(matrix.ntax, matrix.nodes);
  else down_nodes(matrix.ntax, matrix.nodes);
}

// Up pass of characters [0, n) of one node, non-additive characters only.
KERNEL void up_fitch(const StateSet* __restrict A, StateSet* __restrict P,
                     const StateSet* __restrict c1, const StateSet* __restrict c2, int n) {
  for (int c = 0; c < n; c++) {
    StateSet av = A[c], pv = P[c], x = c1[c], y = c2[c];
    StateSet keep = (av & pv) == av ? 0xFFFF : 0;
    StateSet fitch = pv | (pv == (x & y) ? ((x | y) & av) : av);
    P[c] = (av & keep) | (fitch & static_cast<StateSet>(~keep));
  }
}

// All states up to the highest state of x.
KERNEL StateSet smear_down(StateSet x) {
  x |= x >> 1;
  x |= x >> 2;
  x |= x >> 4;
  x |= x >> 8;
  return x;
}

// The same for a stretch holding additive characters, with the additive
// rules of up_rule in closed form: every extension "until it meets P" ends
// at the nearest state of P in the direction of the extension.  The closed
// form of extending the ancestor's set needs that set to be a range of
// states; returns nonzero when some character of the stretch does not fit
// the closed forms (the caller then applies up_rule to the additive ones).
KERNEL StateSet up_mixed(const StateSet* __restrict A, StateSet* __restrict P,
                         const StateSet* __restrict c1, const StateSet* __restrict c2,
                         const StateSet* __restrict add, int n) {
  StateSet failed = 0;
  for (int c = 0; c < n; c++) {
    StateSet av = A[c], pv = P[c], x = c1[c], y = c2[c];
    StateSet keep = (av & pv) == av ? 0xFFFF : 0;
    StateSet fitch = pv | (pv == (x & y) ? ((x | y) & av) : av);
    StateSet u = x | y;
    StateSet upward = static_cast<int16_t>(av) < static_cast<int16_t>(pv) ? 0xFFFF : 0;
    // A and U disjoint: from the lowest state of U up to P, or from the
    // highest state of U down to P.
    StateSet u_low = u & static_cast<StateSet>(-u);
    StateSet below_u = static_cast<StateSet>(u_low - 1);
    StateSet p_up = pv & static_cast<StateSet>(~below_u);
    StateSet f1 = p_up & static_cast<StateSet>(-p_up);
    StateSet g_up = static_cast<StateSet>((f1 << 1) - 1) & static_cast<StateSet>(~below_u);
    StateSet u_all = smear_down(u);
    StateSet p_dn = smear_down(pv & u_all);
    StateSet h1 = p_dn ^ (p_dn >> 1);
    StateSet g_dn = u_all & static_cast<StateSet>(~(h1 - 1));
    StateSet g = (g_up & upward) | (g_dn & static_cast<StateSet>(~upward));
    StateSet fail_g = ((f1 == 0 ? 0xFFFF : 0) & upward) | ((h1 == 0 ? 0xFFFF : 0) & static_cast<StateSet>(~upward));
    // Otherwise A extended toward P, restricted to U or P.
    StateSet a_low = av & static_cast<StateSet>(-av);
    StateSet p_above = pv & static_cast<StateSet>(~((a_low << 1) - 1));
    StateSet f2 = p_above & static_cast<StateSet>(-p_above);
    StateSet e_up = static_cast<StateSet>((f2 << 1) - 1) & static_cast<StateSet>(~(a_low - 1));
    StateSet a_all = smear_down(av);
    StateSet p_below = smear_down(pv & a_all);
    StateSet h2 = p_below ^ (p_below >> 1);
    StateSet e_dn = a_all & static_cast<StateSet>(~(h2 - 1));
    StateSet meets = (av & pv) != 0 ? 0xFFFF : 0;
    StateSet e = (av & meets) | (((e_up & upward) | (e_dn & static_cast<StateSet>(~upward))) & static_cast<StateSet>(~meets));
    StateSet not_range = (static_cast<StateSet>(av + a_low) & av) != 0 ? 0xFFFF : 0;
    StateSet fail_e = static_cast<StateSet>(~meets) &
                      (not_range | ((f2 == 0 ? 0xFFFF : 0) & upward) |
                       ((h2 == 0 ? 0xFFFF : 0) & static_cast<StateSet>(~upward)));
    StateSet disjoint = (av & u) == 0 ? 0xFFFF : 0;
    StateSet additive = (g & disjoint) | (e & (u | pv) & static_cast<StateSet>(~disjoint));
    StateSet m = add[c];
    failed |= m & static_cast<StateSet>(~keep) & ((fail_g & disjoint) | (fail_e & static_cast<StateSet>(~disjoint)));
    StateSet changed = (additive & m) | (fitch & static_cast<StateSet>(~m));
    P[c] = (av & keep) | (changed & static_cast<StateSet>(~keep));
  }
  return failed;
}

KERNEL void up_node(int i) {
  StateSet* const* rows = matrix.node_rows;
  const StateSet* A = rows[tree.anc[i]];
  StateSet* P = rows[i];
  const StateSet* c1 = rows[tree.desc_first[i]];
  const StateSet* c2 = rows[tree.desc_second[i]];
  const int nchar = matrix.nchar;
  for (int c = 0; c < nchar; c += kBlock) {
    const int n = nchar - c < kBlock ? nchar - c : kBlock;
    if (!block_additive[c / kBlock]) {
      if (n == kBlock) up_fitch(A + c, P + c, c1 + c, c2 + c, kBlock);
      else up_fitch(A + c, P + c, c1 + c, c2 + c, n);
      continue;
    }
    // Keep the preliminary sets of this block for the fix-up.
    StateSet pre[kBlock];
    std::memcpy(pre, P + c, sizeof(StateSet) * n);
    StateSet failed = n == kBlock ? up_mixed(A + c, P + c, c1 + c, c2 + c, additive_mask + c, kBlock)
                                  : up_mixed(A + c, P + c, c1 + c, c2 + c, additive_mask + c, n);
    if (failed) {
      for (int k = 0; k < n; k++) {
        int ch = c + k;
        if (additive_mask[ch]) P[ch] = up_rule(A[ch], pre[k], c1[ch], c2[ch], true);
      }
    }
  }
}

// Non-counting characters of a node become free everywhere.
KERNEL void neutralise_stretch(StateSet* __restrict row, const StateSet* __restrict keep,
                               const StateSet* __restrict fill, int n) {
  for (int c = 0; c < n; c++) row[c] = (row[c] & keep[c]) | fill[c];
}

KERNEL void neutralise(StateSet* row) {
  const int nchar = matrix.nchar;
  int c = 0;
  for (; c + kBlock <= nchar; c += kBlock) neutralise_stretch(row + c, counting_mask + c, noncount_fill + c, kBlock);
  neutralise_stretch(row + c, counting_mask + c, noncount_fill + c, nchar - c);
}

// Up pass from the node below the root down to the first internal node.
// Mode 0: plain; 1: non-counting characters get 0x3FF; 2: as 1, and the
// final sets are also kept as the reference of the swap preparation.
VECTOR_CLONES void up_pass(int mode) {
  const int nchar = matrix.nchar;
  for (int i = tree.root - 1; i >= matrix.ntax; i--) {
    up_node(i);
    if (mode > 0) neutralise(matrix.node_rows[i]);
    if (mode > 1) std::memcpy(ref_finals[i], matrix.node_rows[i], sizeof(StateSet) * nchar);
  }
  if (mode > 0) neutralise(matrix.node_rows[tree.root]);
  if (mode > 1) std::memcpy(ref_finals[tree.root], matrix.node_rows[tree.root], sizeof(StateSet) * nchar);
}

inline int weighted_stretch(const int16_t* __restrict st, const int16_t* __restrict w,
                            const uint16_t* __restrict flags, int n) {
  int total = 0;
  for (int c = 0; c < n; c++) total += (flags[c] >> 15) * st[c] * w[c];
  return total;
}

// Sum of weight x steps over the counting characters.
int weighted_steps() {
  const int nchar = matrix.nchar;
  int total = 0, c = 0;
  for (; c + kBlock <= nchar; c += kBlock)
    total += weighted_stretch(chars.tree_steps + c, chars.weight + c, chars.flags + c, kBlock);
  return total + weighted_stretch(chars.tree_steps + c, chars.weight + c, chars.flags + c, nchar - c);
}

}  // namespace

StateSet down_rule(StateSet a, StateSet b, bool additive, int* steps) {
  StateSet x = a & b;
  if (x) return x;
  if (!additive) {
    ++*steps;
    return a | b;
  }
  int16_t sa = static_cast<int16_t>(a), sb = static_cast<int16_t>(b);
  StateSet lo = static_cast<StateSet>(sa < sb ? sa : sb);
  StateSet hi = static_cast<StateSet>(sa < sb ? sb : sa);
  StateSet result = 0;
  int phase = 0;
  for (int k = 0; k < 10; k++) {
    StateSet m = static_cast<StateSet>(1u << k);
    if (!(m & lo) && phase != 0) {
      result |= m | (m >> 1);
      phase = 2;
      ++*steps;
    }
    if ((m & hi) && phase == 2) break;
    if ((m & lo) && phase == 0) phase = 1;
  }
  return result;
}

StateSet up_rule(StateSet A, StateSet P, StateSet c1, StateSet c2, bool additive) {
  if ((A & P) == A) return A;
  if (!additive) return (P == (c1 & c2)) ? P | ((c1 | c2) & A) : P | A;
  StateSet U = c1 | c2;
  bool upward = static_cast<int16_t>(A) < static_cast<int16_t>(P);
  // Extensions are bounded by the ten states (sets from a valid down pass
  // always meet P well before).
  if ((A & U) == 0) {
    StateSet g = 0;
    if (upward) {
      for (int k = 0; k < 10 && !g; k++)
        if (U & (1u << k)) g = static_cast<StateSet>(1u << k);
      for (int k = 0; k < 10 && !(g & P); k++) g |= static_cast<StateSet>(g << 1);
    } else {
      for (int k = 9; k >= 0 && !g; k--)
        if (U & (1u << k)) g = static_cast<StateSet>(1u << k);
      for (int k = 0; k < 10 && !(g & P); k++) g |= g >> 1;
    }
    return g;
  }
  StateSet e = A;
  if (upward)
    for (int k = 0; k < 10 && !(e & P); k++) e |= static_cast<StateSet>(e << 1);
  else
    for (int k = 0; k < 10 && !(e & P); k++) e |= e >> 1;
  return e & (U | P);
}

int optimize(int mode) {
  if (mode < 3) down_pass<false>();
  if (mode > 1) {
    if (mode >= 3) refresh_additive_masks();
    up_pass(0);
  }
  return 1;
}

int tree_length() {
  down_pass<false>();
  return weighted_steps();
}

int optimize_for_insertion() {
  down_pass<false>();
  refresh_counting_masks();
  up_pass(1);
  return weighted_steps();
}

int prepare_swap() {
  for (int i = 0; i < matrix.ntax; i++) prelim_sets[i] = matrix.node_rows[i];
  down_pass<true>();
  refresh_counting_masks();
  const int nchar = matrix.nchar;
  tree.anc[tree.root] = static_cast<int16_t>(tree.root);
  up_pass(2);
  base_length = weighted_steps();
  for (int c = 0; c < nchar; c++) base_steps[c] = is_counting(c) ? chars.tree_steps[c] : 0;
  return 1;
}

int optimize_selected() {
  const int nchar = matrix.nchar;
  int nsel = 0;
  for (int c = 0; c < nchar; c++)
    if (char_mark[c]) selected[nsel++] = static_cast<int16_t>(c);
  StateSet* const* rows = matrix.node_rows;
  const int ntax = matrix.ntax;
  for (int k = 0; k < nsel; k++) {
    const int c = selected[k];
    const bool additive = !(chars.flags[c] & nonadditive);
    int ignored = 0;
    for (int i = ntax; i < matrix.nodes; i++)
      rows[i][c] = down_rule(rows[tree.desc_first[i]][c], rows[tree.desc_second[i]][c], additive, &ignored);
    for (int i = tree.root - 1; i >= ntax; i--)
      rows[i][c] = up_rule(rows[tree.anc[i]][c], rows[i][c], rows[tree.desc_first[i]][c],
                           rows[tree.desc_second[i]][c], additive);
  }
  return 1;
}

namespace {
// Whether the branch below node i changes in some counting character:
// 2 a change is needed (disjoint final sets; under `ambiguous`, any
// difference), 1 the sets differ but overlap, 0 they are equal everywhere.
int branch_change(int i) {
  const StateSet* f = matrix.node_rows[i];
  const StateSet* g = matrix.node_rows[tree.anc[i]];
  const int nchar = matrix.nchar;
  int result = 0;
  for (int c = 0; c < nchar; c++) {
    if (f[c] == g[c] || !is_counting(c)) continue;
    if (settings.ambiguous || (f[c] & g[c]) == 0) return 2;
    result = 1;
  }
  return result;
}
}  // namespace

void mark_unsupported() {
  optimize(down_pass_done ? 3 : 2);
  for (int i = matrix.ntax; i <= tree.root - 2; i++) {
    const StateSet* f = matrix.node_rows[i];
    const StateSet* g = matrix.node_rows[tree.anc[i]];
    branch_unsupported[i] = 1;
    for (int c = 0; c < matrix.nchar; c++) {
      if (!is_counting(c)) continue;
      if (settings.ambiguous ? f[c] != g[c] : (f[c] & g[c]) == 0) {
        branch_unsupported[i] = 0;
        break;
      }
    }
  }
}

void classify_branches() {
  for (int i = matrix.ntax; i <= tree.root - 2; i++) {
    int change = branch_change(i);
    if (change == 1 && settings.qcollapse == 0) change = 0;
    branch_class[i] = static_cast<int16_t>(change);
  }
  // The node below the root is never collapsed: it bounds every region.
  if (tree.root - 1 >= matrix.ntax) branch_class[tree.root - 1] = 2;
  branch_class[tree.root] = 2;
}

int allocate_length_arrays() {
  release_length_arrays();
  const int nrows = 2 * matrix.ntax;
  const int nchar = matrix.nchar;
  row_len = (nchar + kBlock - 1) / kBlock * kBlock;
  const size_t cells = static_cast<size_t>(nrows) * row_len;
  bool ok = true;
  auto get = [&ok](size_t bytes) {
    void* p = std::calloc(bytes ? bytes : 1, 1);
    if (!p) ok = false;
    return p;
  };
  branch_unsupported = static_cast<int16_t*>(get(sizeof(int16_t) * nrows));
  branch_class = static_cast<int16_t*>(get(sizeof(int16_t) * nrows));
  node_constrained = static_cast<uint8_t*>(get(nrows));
  char_mark = static_cast<uint8_t*>(get(row_len));
  prelim_sets = static_cast<StateSet**>(get(sizeof(StateSet*) * nrows));
  node_cost = static_cast<int16_t**>(get(sizeof(int16_t*) * nrows));
  ref_finals = static_cast<StateSet**>(get(sizeof(StateSet*) * nrows));
  prelim_block = static_cast<StateSet*>(get(sizeof(StateSet) * cells));
  cost_block = static_cast<int16_t*>(get(sizeof(int16_t) * cells));
  ref_block = static_cast<StateSet*>(get(sizeof(StateSet) * cells));
  base_steps = static_cast<int16_t*>(get(sizeof(int16_t) * row_len));
  saved_prelim = static_cast<StateSet*>(get(sizeof(StateSet) * nrows));
  touched = static_cast<uint8_t*>(get(nrows));
  work_queue = static_cast<int16_t*>(get(sizeof(int16_t) * nrows));
  additive_mask = static_cast<StateSet*>(get(sizeof(StateSet) * row_len));
  counting_mask = static_cast<StateSet*>(get(sizeof(StateSet) * row_len));
  noncount_fill = static_cast<StateSet*>(get(sizeof(StateSet) * row_len));
  block_additive = static_cast<uint8_t*>(get(row_len / kBlock + 1));
  selected = static_cast<int16_t*>(get(sizeof(int16_t) * row_len));
  if (!ok) {
    release_length_arrays();
    return 0;
  }
  collapse_marks = {branch_unsupported, node_constrained, mark_unsupported};
  for (int i = 0; i < nrows; i++) {
    // Terminals share the matrix rows; internal nodes get rows of their own.
    prelim_sets[i] = i < matrix.ntax ? matrix.node_rows[i] : prelim_block + static_cast<size_t>(i) * row_len;
    node_cost[i] = cost_block + static_cast<size_t>(i) * row_len;
    ref_finals[i] = ref_block + static_cast<size_t>(i) * row_len;
  }
  base_length = 0;
  down_pass_done = 0;
  return 1;
}

void release_length_arrays() {
  collapse_marks = {nullptr, nullptr, nullptr};
  void** all[] = {
      reinterpret_cast<void**>(&branch_unsupported), reinterpret_cast<void**>(&branch_class),
      reinterpret_cast<void**>(&node_constrained),   reinterpret_cast<void**>(&char_mark),
      reinterpret_cast<void**>(&prelim_sets),        reinterpret_cast<void**>(&node_cost),
      reinterpret_cast<void**>(&ref_finals),         reinterpret_cast<void**>(&prelim_block),
      reinterpret_cast<void**>(&cost_block),         reinterpret_cast<void**>(&ref_block),
      reinterpret_cast<void**>(&base_steps),         reinterpret_cast<void**>(&saved_prelim),
      reinterpret_cast<void**>(&touched),            reinterpret_cast<void**>(&work_queue),
      reinterpret_cast<void**>(&additive_mask),      reinterpret_cast<void**>(&counting_mask),
      reinterpret_cast<void**>(&noncount_fill),      reinterpret_cast<void**>(&block_additive),
      reinterpret_cast<void**>(&selected),
  };
  for (void** p : all) {
    std::free(*p);
    *p = nullptr;
  }
  row_len = 0;
}
