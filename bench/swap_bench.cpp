// Speed of TBR swapping: tbr_search in search mode on the Wagner tree (matrix
// order) of a bundled matrix, all characters non-additive (liljeblad2008 as
// after `ccode -.;`, laurasiatherian as read by dread).  Prints the
// rearrangements examined per second and the final length.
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
#include "search/branch_swap.h"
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
    chars.flags[c] = nonadditive;
  }
  compute_char_stats();
  return true;
}

void run(const char* file, int maxtrees) {
  std::string path = std::string(TAVO_SOURCE_DIR) + "/data/" + file;
  if (!load(path)) {
    std::printf("%-22s cannot read\n", file);
    return;
  }
  settings.rseed = 1;
  settings.break_mode = 0;
  settings.report = 0;
  store.ntrees = 0;
  first_new_tree = 0;
  const int wagner = build_wagner();
  put_tree(0);
  get_tree(0);
  store.maxtrees = maxtrees;
  auto t0 = std::chrono::steady_clock::now();
  tbr_search(0);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  get_tree(0);
  const int final_length = tree_length();
  std::printf("%-22s %3d taxa %5d chars: Wagner %d -> %d steps, %d trees, %lld rearrangements in %.2f s: %.2f M/s\n",
              file, matrix.ntax, matrix.nchar, wagner + matrix.uninformative_steps,
              final_length + matrix.uninformative_steps, store.ntrees, swap_rearrangements, secs,
              swap_rearrangements / secs * 1e-6);
}

}  // namespace

int main() {
  settings_start_values();
  run("liljeblad2008.tvo", 100);
  run("laurasiatherian.tvo", 100);
  release_data();
  return 0;
}
