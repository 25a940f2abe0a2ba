// The data matrix: entries as state sets, taxon names, per-character
// settings and statistics, and the one-step creation and release of every
// array whose size depends on the matrix.
#pragma once
#include <cstdint>

// Bit s set: state s possible (0..9).  0x3FF: missing.
using StateSet = uint16_t;
constexpr StateSet MISSING = 0x3FF;

// Bits of the per-character flag word.
enum CharFlag : uint16_t {
  inactive = 0x20,
  nonadditive = 0x40,
  informative = 0x8000,
};

struct Matrix {
  int ntax;   // taxa, at least 4 while loaded, 0 otherwise
  int nchar;  // characters, at least 1 while loaded
  int nodes;  // 2*ntax-1
  char (*taxon_names)[33];  // ntax+1 buffers; the last is spare
  // One row of nchar state sets per node (2*ntax rows, the last spare).
  // Rows 0..ntax-1 are the entries; internal-node rows are written by the
  // length engine.  All rows lie in one contiguous block, row_stride apart.
  StateSet** node_rows;
  int row_stride;
  uint8_t dna_mode;       // read with dread: states print as nucleotides
  uint8_t names_defined;  // character names exist
  int uninformative_steps;
  int min_total;
  int max_total;
  int ref_length;
  uint8_t informative_poly;
};

// Parallel arrays indexed by character number.
struct CharInfo {
  int16_t* weight;        // 0..100
  uint16_t* flags;        // CharFlag bits
  int16_t* min_steps;
  uint8_t* polymorphic;
  int16_t* tree_steps;    // unweighted steps on the current tree
  int16_t* ref_steps;     // unweighted steps on the reference tree
  char** names;           // character and state names, or null
  uint8_t* named;
};

extern Matrix matrix;
extern CharInfo chars;

// Creates every matrix-sized array (also those of the tree store and the
// length engine) from matrix.ntax and matrix.nchar.  Returns 1, or reports
// "Data set too big" and ends the program.
int allocate_data();
// Releases everything allocate_data created.  1 if a matrix was released.
int release_data();
// Recomputes minimum steps, informative flags and the totals.
void compute_char_stats();
// Prints the state set of node_rows[node][ch] on the current output; returns
// the number of characters printed.
int print_states(int node, int ch);

inline bool is_counting(int c) { return (chars.flags[c] & informative) != 0; }
