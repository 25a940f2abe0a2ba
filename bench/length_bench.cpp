// Speed of the whole-tree passes: tree_length, both passes, the insertion
// preparation and the swap preparation on a fixed random tree, for a DNA
// matrix and a morphological matrix (additive as read, and non-additive).
// Figures are node-character evaluations per second.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "matrix/matrix.h"
#include "search/length.h"
#include "trees/tree_store.h"

namespace {

struct Data {
  int ntax = 0, nchar = 0;
  bool dna = false;
  std::vector<StateSet> cells;
  std::vector<StateSet*> rows;
  std::vector<int16_t> weight, min_steps, tree_steps, ref_steps;
  std::vector<uint16_t> flags;
  std::vector<uint8_t> poly;
  std::vector<int16_t> anc, d1, d2;
};

bool load(const char* name, Data& d) {
  BenchMatrix m;
  if (!read_bench_matrix(name, m)) return false;
  d.ntax = m.ntax;
  d.nchar = m.nchar;
  d.dna = m.dna;
  int stride = d.nchar;
  d.cells.assign(static_cast<size_t>(2 * d.ntax) * stride, MISSING);
  d.rows.resize(2 * d.ntax);
  for (int i = 0; i < 2 * d.ntax; i++) d.rows[i] = d.cells.data() + static_cast<size_t>(i) * stride;
  for (int t = 0; t < d.ntax; t++)
    for (int c = 0; c < d.nchar; c++) d.rows[t][c] = m.at(t, c);
  matrix.ntax = d.ntax;
  matrix.nchar = d.nchar;
  matrix.nodes = 2 * d.ntax - 1;
  matrix.row_stride = stride;
  matrix.node_rows = d.rows.data();
  d.weight.assign(d.nchar, 1);
  // DNA sites are unordered; morphological characters are additive as read.
  d.flags.assign(d.nchar, static_cast<uint16_t>(informative | (d.dna ? nonadditive : 0)));
  d.min_steps.assign(d.nchar, 0);
  d.tree_steps.assign(d.nchar, 0);
  d.ref_steps.assign(d.nchar, 0);
  d.poly.assign(d.nchar, 0);
  chars.weight = d.weight.data();
  chars.flags = d.flags.data();
  chars.min_steps = d.min_steps.data();
  chars.tree_steps = d.tree_steps.data();
  chars.ref_steps = d.ref_steps.data();
  chars.polymorphic = d.poly.data();
  d.anc.assign(2 * d.ntax + 1, 0);
  d.d1.assign(2 * d.ntax + 1, 0);
  d.d2.assign(2 * d.ntax + 1, 0);
  tree.anc = d.anc.data();
  tree.desc_first = d.d1.data();
  tree.desc_second = d.d2.data();
  return allocate_length_arrays() == 1;
}

// A random binary tree in post-order numbering, taxon 0 at the root.
void random_tree(Data& d, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<int> pool;
  for (int t = 1; t < d.ntax; t++) pool.push_back(t);
  int next = d.ntax;
  auto join = [&](int v, int a, int b) {
    d.d1[v] = static_cast<int16_t>(a);
    d.d2[v] = static_cast<int16_t>(b);
    d.anc[a] = d.anc[b] = static_cast<int16_t>(v);
  };
  while (pool.size() > 1) {
    size_t i = rng() % pool.size();
    int a = pool[i];
    pool.erase(pool.begin() + i);
    size_t j = rng() % pool.size();
    int b = pool[j];
    pool.erase(pool.begin() + j);
    join(next, a, b);
    pool.push_back(next++);
  }
  join(next, 0, pool[0]);
  tree.root = next;
  d.anc[next] = static_cast<int16_t>(next);
}

template <class F>
void measure(const char* what, const Data& d, F&& run) {
  using clock = std::chrono::steady_clock;
  long reps = 0;
  long long sink = 0;
  auto start = clock::now();
  double secs = 0;
  do {
    for (int k = 0; k < 100; k++) sink += run();
    reps += 100;
    secs = std::chrono::duration<double>(clock::now() - start).count();
  } while (secs < 1.0);
  double evals = static_cast<double>(d.ntax - 1) * d.nchar * reps;
  std::printf("  %-24s %9.1f us/call  %8.3f G node-char/s  (check %lld)\n", what, secs / reps * 1e6,
              evals / secs / 1e9, sink / reps);
}

void bench_file(const char* name, bool force_nonadditive) {
  Data d;
  if (!load(name, d)) {
    std::printf("%s: cannot read\n", name);
    return;
  }
  if (force_nonadditive)
    for (auto& f : d.flags) f |= nonadditive;
  random_tree(d, 2024);
  std::printf("%s: %d taxa, %d characters%s\n", name, d.ntax, d.nchar,
              d.dna ? " (DNA)" : force_nonadditive ? " (non-additive)" : " (additive)");
  measure("tree_length", d, [] { return tree_length(); });
  measure("optimize(2)", d, [] { return optimize(2); });
  measure("optimize_for_insertion", d, [] { return optimize_for_insertion(); });
  measure("prepare_swap", d, [] { return prepare_swap(); });
  release_length_arrays();
}

}  // namespace

int main() {
  bench_file("laurasiatherian.tvo", false);
  bench_file("liljeblad2008.tvo", false);
  bench_file("liljeblad2008.tvo", true);
  return 0;
}
