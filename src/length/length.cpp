// Down pass, up pass, lengths, insertion and swap preparation, and the
// support marks of branches.
//
// Layout: every per-node table is a table of row pointers into one
// contiguous block, a row holding one 16-bit entry per character.  The
// passes run over node numbers and, inside a node, over the characters of a
// row in blocks of `kSetBlock`; the inner loops are branch-free so that the
// compiler turns them into vector code.  Additive characters are handled in
// the same loops with per-character masks (the down pass), or by a scalar
// fix-up of the few entries that need the additive rules (the up pass).
#include "length/length.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "io/settings.h"
#include "length/kernels/kernel_state.h"
#include "platform/alloc.h"

int16_t* branch_unsupported = nullptr;
int16_t* branch_class = nullptr;
uint8_t* node_constrained = nullptr;
uint8_t* char_mark = nullptr;

StateSet** prelim_sets = nullptr;
int16_t** node_cost = nullptr;
StateSet** ref_finals = nullptr;
int16_t* base_steps = nullptr;
StateSet* saved_prelim = nullptr;
uint8_t* touched = nullptr;
int16_t* work_queue = nullptr;
int base_length = 0;
LengthMasks length_masks;

namespace {

int16_t* selected = nullptr;        // list of characters for optimize_selected
int row_len = 0;                    // entries per row of our own tables (padded)

StateSet* prelim_block = nullptr;
int16_t* cost_block = nullptr;
StateSet* ref_block = nullptr;

inline int nblocks() { return (matrix.nchar + kSetBlock - 1) / kSetBlock; }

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
  for (int b = 0; c < nchar; b++, c += kSetBlock) {
    int n = nchar - c < kSetBlock ? nchar - c : kSetBlock;
    length_masks.block_additive[b] = (n == kSetBlock ? additive_of(chars.flags + c, length_masks.additive_mask + c, kSetBlock)
                                     : additive_of(chars.flags + c, length_masks.additive_mask + c, n)) != 0;
  }
}

void refresh_counting_masks() {
  const int nchar = matrix.nchar;
  for (int c = 0; c < nchar; c++) {
    bool counts = is_counting(c);
    length_masks.counting_mask[c] = counts ? 0xFFFF : 0;
    length_masks.noncount_fill[c] = counts ? 0 : MISSING;
  }
}

template <bool WithCost>
void down_pass() {
  refresh_additive_masks();
  std::memset(chars.tree_steps, 0, sizeof(int16_t) * matrix.nchar);
  if (WithCost) search_kernels.down_nodes_costed(matrix.ntax, matrix.nodes);
  else search_kernels.down_nodes(matrix.ntax, matrix.nodes);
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
  for (; c + kSetBlock <= nchar; c += kSetBlock)
    total += weighted_stretch(chars.tree_steps + c, chars.weight + c, chars.flags + c, kSetBlock);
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
    search_kernels.up_pass(0);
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
  search_kernels.up_pass(1);
  return weighted_steps();
}

int prepare_swap() {
  for (int i = 0; i < matrix.ntax; i++) prelim_sets[i] = matrix.node_rows[i];
  down_pass<true>();
  refresh_counting_masks();
  const int nchar = matrix.nchar;
  tree.anc[tree.root] = static_cast<int16_t>(tree.root);
  search_kernels.up_pass(2);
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

void mark_unsupported(bool down_pass_done) {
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
  row_len = (nchar + kSetBlock - 1) / kSetBlock * kSetBlock;
  const size_t cells = static_cast<size_t>(nrows) * row_len;
  bool ok = true;
  auto get = [&ok](auto*& p, size_t count) {
    p = zeroed<std::remove_reference_t<decltype(*p)>>(count);
    if (!p) ok = false;
  };
  get(branch_unsupported, nrows);
  get(branch_class, nrows);
  get(node_constrained, nrows);
  get(char_mark, row_len);
  get(prelim_sets, nrows);
  get(node_cost, nrows);
  get(ref_finals, nrows);
  get(prelim_block, cells);
  get(cost_block, cells);
  get(ref_block, cells);
  get(base_steps, row_len);
  get(saved_prelim, nrows);
  get(touched, nrows);
  get(work_queue, nrows);
  get(length_masks.additive_mask, row_len);
  get(length_masks.counting_mask, row_len);
  get(length_masks.noncount_fill, row_len);
  get(length_masks.block_additive, row_len / kSetBlock + 1);
  get(selected, row_len);
  if (!ok) {
    release_length_arrays();
    return 0;
  }
  collapse_marks = {branch_unsupported, node_constrained, [] { mark_unsupported(); }};
  for (int i = 0; i < nrows; i++) {
    // Terminals share the matrix rows; internal nodes get rows of their own.
    prelim_sets[i] = i < matrix.ntax ? matrix.node_rows[i] : prelim_block + static_cast<size_t>(i) * row_len;
    node_cost[i] = cost_block + static_cast<size_t>(i) * row_len;
    ref_finals[i] = ref_block + static_cast<size_t>(i) * row_len;
  }
  base_length = 0;
  return 1;
}

void release_length_arrays() {
  collapse_marks = {nullptr, nullptr, nullptr};
  give_back(branch_unsupported);
  give_back(branch_class);
  give_back(node_constrained);
  give_back(char_mark);
  give_back(prelim_sets);
  give_back(node_cost);
  give_back(ref_finals);
  give_back(prelim_block);
  give_back(cost_block);
  give_back(ref_block);
  give_back(base_steps);
  give_back(saved_prelim);
  give_back(touched);
  give_back(work_queue);
  give_back(length_masks.additive_mask);
  give_back(length_masks.counting_mask);
  give_back(length_masks.noncount_fill);
  give_back(length_masks.block_additive);
  give_back(selected);
  row_len = 0;
}
