// A matrix and a working tree whose arrays belong to the caller rather than
// to allocate_data, for the engine tests and the benchmarks that set up the
// length engine directly; and random binary trees in post-order numbering.
// Header-only: the benchmarks include it without linking testkit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "matrix/matrix.h"
#include "oracle.h"
#include "trees/tree_store.h"

struct HeldMatrix {
  std::vector<StateSet> cells;
  std::vector<StateSet*> rows;
  std::vector<int16_t> weight, min_steps, tree_steps, ref_steps;
  std::vector<uint16_t> flags;
  std::vector<uint8_t> poly;
  std::vector<int16_t> anc, d1, d2;

  // Points the matrix and the character records at arrays held here: 2*ntax
  // rows of `stride` entries set to `fill`, weight 1, every character
  // informative and non-additive, with `min_step` steps at the least.
  void hold_matrix(int ntax, int nchar, int stride, StateSet fill, int16_t min_step) {
    matrix.ntax = ntax;
    matrix.nchar = nchar;
    matrix.nodes = 2 * ntax - 1;
    matrix.row_stride = stride;
    cells.assign(static_cast<size_t>(2 * ntax) * stride, fill);
    rows.resize(2 * ntax);
    for (int i = 0; i < 2 * ntax; i++) rows[i] = cells.data() + static_cast<size_t>(i) * stride;
    matrix.node_rows = rows.data();
    weight.assign(nchar, 1);
    flags.assign(nchar, informative | nonadditive);
    min_steps.assign(nchar, min_step);
    tree_steps.assign(nchar, 0);
    ref_steps.assign(nchar, 0);
    poly.assign(nchar, 0);
    chars.weight = weight.data();
    chars.flags = flags.data();
    chars.min_steps = min_steps.data();
    chars.tree_steps = tree_steps.data();
    chars.ref_steps = ref_steps.data();
    chars.polymorphic = poly.data();
  }

  // Points the working tree's links at arrays held here.
  void hold_tree() {
    const size_t n = 2 * static_cast<size_t>(matrix.ntax) + 1;
    anc.assign(n, 0);
    d1.assign(n, 0);
    d2.assign(n, 0);
    tree.anc = anc.data();
    tree.desc_first = d1.data();
    tree.desc_second = d2.data();
  }
};

// A random binary tree in post-order numbering as the working tree, with
// taxon 0 at the root.
inline void random_postorder_tree(std::mt19937& rng) {
  auto join = [](int node, int a, int b) {
    tree.desc_first[node] = static_cast<int16_t>(a);
    tree.desc_second[node] = static_cast<int16_t>(b);
    tree.anc[a] = tree.anc[b] = static_cast<int16_t>(node);
  };
  std::vector<int> pool;
  for (int t = 1; t < matrix.ntax; t++) pool.push_back(t);
  int next = matrix.ntax;
  const int last = join_at_random(pool, pick_in_turn(modulo_draw(rng)), [&](int a, int b) {
    join(next, a, b);
    return next++;
  });
  join(next, 0, last);
  tree.root = next;
  tree.anc[next] = static_cast<int16_t>(next);
}
