// Speed of the Wagner tree builder: random-addition Wagner trees (permute,
// build, restore) on the bundled matrices, in trees per second and join
// tests per second.
//
// The matrices are read here directly from the bundled command files (the
// matrix command, a title line, "nchar ntax", then one taxon per line).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interp/settings.h"
#include "matrix/matrix.h"
#include "search/length.h"
#include "search/wagner.h"
#include "trees/tree_store.h"

namespace {

StateSet nucleotide(char c) {
  switch (c) {
    case 'a': case 'A': return 1;
    case 'c': case 'C': return 2;
    case 'g': case 'G': return 4;
    case 't': case 'T': return 8;
    default: return MISSING;
  }
}

bool load(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::string command, title;
  std::getline(in, command);
  std::getline(in, title);
  const bool dna = command.rfind("dread", 0) == 0;
  int nchar = 0, ntax = 0;
  in >> nchar >> ntax;
  std::vector<std::vector<StateSet>> cells(ntax);
  for (int t = 0; t < ntax; t++) {
    std::string name;
    in >> name;
    while (static_cast<int>(cells[t].size()) < nchar) {
      char c;
      in >> c;
      if (dna) cells[t].push_back(nucleotide(c));
      else if (c >= '0' && c <= '9') cells[t].push_back(static_cast<StateSet>(1u << (c - '0')));
      else cells[t].push_back(MISSING);
    }
  }
  release_data();
  matrix.ntax = ntax;
  matrix.nchar = nchar;
  allocate_data();
  status_flags |= matrix_loaded;
  for (int t = 0; t < ntax; t++)
    for (int c = 0; c < nchar; c++) matrix.node_rows[t][c] = cells[t][c];
  for (int c = 0; c < nchar; c++) {
    chars.weight[c] = 1;
    chars.flags[c] = dna ? nonadditive : 0;
  }
  compute_char_stats();
  return true;
}

void run(const char* file, int reps) {
  std::string path = std::string(TAVO_SOURCE_DIR) + "/data/" + file;
  if (!load(path)) {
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
    settings.rseed = random_draw() + 1;
    checksum += build_wagner();
    restore_taxa();
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Each build prices about (ntax - 3) taxa on a growing number of branches.
  const double joins = static_cast<double>(reps) * (matrix.ntax - 3) * (matrix.ntax - 1);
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
