// What the benchmarks share: reading a bundled matrix straight from its
// command file (the matrix command, a title line, "nchar ntax", then one
// taxon per line), without the interpreter.
#pragma once
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "matrix/matrix.h"

struct BenchMatrix {
  int ntax = 0, nchar = 0;
  bool dna = false;              // read with dread (nucleotides, unordered sites)
  std::vector<StateSet> cells;   // ntax rows of nchar state sets
  StateSet at(int t, int c) const { return cells[static_cast<size_t>(t) * nchar + c]; }
};

inline StateSet bench_nucleotide(char c) {
  switch (c) {
    case 'a': case 'A': return 1;
    case 'c': case 'C': return 2;
    case 'g': case 'G': return 4;
    case 't': case 'T': return 8;
    default: return MISSING;
  }
}

// Path of data/NAME in the source tree.
inline std::string bench_data_path(const char* name) {
  return std::string(TAVO_SOURCE_DIR) + "/data/" + name;
}

// Reads data/NAME.  States are digits, [..] a polymorphic set, anything else
// missing (for DNA: a, c, g and t, anything else missing).  False when the
// file cannot be read or holds fewer than 4 taxa.
inline bool read_bench_matrix(const char* name, BenchMatrix& m) {
  std::ifstream in(bench_data_path(name));
  if (!in) return false;
  std::string command, title;
  std::getline(in, command);
  std::getline(in, title);
  m.dna = command.rfind("dread", 0) == 0;
  in >> m.nchar >> m.ntax;
  if (m.ntax < 4 || m.nchar < 1) return false;
  m.cells.assign(static_cast<size_t>(m.ntax) * m.nchar, MISSING);
  for (int t = 0; t < m.ntax; t++) {
    std::string taxon;
    in >> taxon;
    for (int c = 0; c < m.nchar; c++) {
      char ch;
      in >> ch;
      StateSet s = MISSING;
      if (m.dna) s = bench_nucleotide(ch);
      else if (ch >= '0' && ch <= '9') s = static_cast<StateSet>(1u << (ch - '0'));
      else if (ch == '[') {
        s = 0;
        while (in >> ch && ch != ']')
          if (ch >= '0' && ch <= '9') s |= static_cast<StateSet>(1u << (ch - '0'));
      }
      m.cells[static_cast<size_t>(t) * m.nchar + c] = s;
    }
  }
  return static_cast<bool>(in);
}
