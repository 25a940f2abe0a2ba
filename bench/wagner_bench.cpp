// Speed of the Wagner tree builder: random-addition Wagner trees (permute,
// build, restore) on the bundled matrices, in trees per second and join
// tests per second.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "io/settings.h"
#include "interp/storage.h"
#include "matrix/matrix.h"
#include "length/length.h"
#include "search/wagner.h"
#include "trees/tree_store.h"

namespace {

// Replaces the program's current matrix with one from the data directory, skipping the
// interpreter. An unreadable file returns false before release_data, so the matrix already loaded
// stays as it was.
bool load(const char* name) {
  BenchMatrix m;
  if (!read_bench_matrix(name, m)) return false;
  const int ntax = m.ntax, nchar = m.nchar;
  release_data();
  // The sizes go in before allocate_data, which takes no arguments, and the rows, weights and
  // flags below are written only after it.
  matrix.ntax = ntax;
  matrix.nchar = nchar;
  allocate_data();
  status_flags |= matrix_loaded;
  for (int t = 0; t < ntax; t++)
    for (int c = 0; c < nchar; c++) matrix.node_rows[t][c] = m.at(t, c);
  for (int c = 0; c < nchar; c++) {
    chars.weight[c] = 1;
    chars.flags[c] = m.dna ? nonadditive : 0;
  }
  compute_char_stats();
  return true;
}

void run(const char* file, int reps) {
  if (!load(file)) {
    std::printf("%-22s cannot read\n", file);
    return;
  }
  settings.rseed = 1;
  settings.break_mode = 0;
  first_new_tree = store.ntrees;
  long long checksum = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int k = 0; k < reps; k++) {
    permute_taxa();
    // Adding 1 keeps a draw of 0 from becoming seed 0.
    settings.rseed = random_draw() + 1;
    // Summing the returned lengths gives the mean printed below; with the same seeds and reps, a
    // changed mean shows that the builder's results changed.
    checksum += build_wagner();
    restore_taxa();
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Each build prices about (ntax - 3) taxa on a growing number of branches.
  const double joins = static_cast<double>(reps) * (matrix.ntax - 3) * (matrix.ntax - 1);
  // The join rate is an estimate from the formula, not a count: 10 taxa and 100 reps give 100 * 7
  // * 9 = 6300.
  std::printf("%-22s %3d taxa %5d chars: %8.1f trees/s, %7.2f M joins/s (mean length %.1f)\n", file,
              matrix.ntax, matrix.nchar, reps / secs, joins / secs * 1e-6,
              static_cast<double>(checksum) / reps);
}

}  // namespace

int main() {
  settings_start_values();
  run("vinther2008.tvo", 2000);
  run("wortley2006.tvo", 1000);
  run("eklund2004.tvo", 500);
  run("agnarsson2004.tvo", 500);
  run("liljeblad2008.tvo", 300);
  run("laurasiatherian.tvo", 100);
  release_data();
  return 0;
}
