// Speed of the whole-tree passes: tree_length, both passes, the insertion
// preparation and the swap preparation on a fixed random tree, for a DNA
// matrix and a morphological matrix (additive as read, and non-additive).
// Figures are node-character evaluations per second.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "held_matrix.h"
#include "bench_support.h"
#include "matrix/matrix.h"
#include "length/length.h"
#include "trees/tree_store.h"

namespace {

struct Data : HeldMatrix {
  bool dna = false;
};

bool load(const char* name, Data& d) {
  BenchMatrix m;
  if (!read_bench_matrix(name, m)) return false;
  d.dna = m.dna;
  d.hold_matrix(m.ntax, m.nchar, m.nchar, MISSING, 0);
  for (int t = 0; t < m.ntax; t++)
    for (int c = 0; c < m.nchar; c++) d.rows[t][c] = m.at(t, c);
  // DNA sites are unordered; morphological characters are additive as read.
  d.flags.assign(m.nchar, static_cast<uint16_t>(informative | (d.dna ? nonadditive : 0)));
  chars.flags = d.flags.data();
  d.hold_tree();
  return allocate_length_arrays() == 1;
}

template <class F>
void measure(const char* what, const Data& /*d*/, F&& run) {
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
  double evals = static_cast<double>(matrix.ntax - 1) * matrix.nchar * reps;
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
  std::mt19937 rng(2024);
  random_postorder_tree(rng);
  std::printf("%s: %d taxa, %d characters%s\n", name, matrix.ntax, matrix.nchar,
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
