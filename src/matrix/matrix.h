// The data matrix: entries as state sets, taxon names, per-character
// settings and statistics, and the creation and release of the matrix's own
// arrays (one entry of the storage table, interp/storage.h).
#pragma once
#include <cstddef>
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
  // Change counter: moves with every new matrix and every change of
  // character settings.  Results that depend on the characters (the
  // consensus cache with poly on) remember its value.
  uint32_t changes;
};

// Parallel arrays indexed by character number.
struct CharInfo {
  int16_t* weight;        // 0..100
  uint16_t* flags;        // CharFlag bits
  int16_t* min_steps;
  uint8_t* polymorphic;
  int16_t* tree_steps;    // unweighted steps on the current tree
  int16_t* ref_steps;     // unweighted steps on the reference tree
  // Character and state names ("name;state0;state1..."), one text per
  // character or null.  The pointer array is created with the matrix; the
  // texts are made by the name readers (text_copy, platform/alloc.h) and given
  // back by release_data.
  char** names;
  uint8_t* named;
};

extern Matrix matrix;
extern CharInfo chars;

inline void note_matrix_changed() { ++matrix.changes; }

// Creates the node rows, the taxon names and the per-character arrays from
// matrix.ntax and matrix.nchar; 0 when memory ran out.
int allocate_matrix_arrays();
// Frees them (whether or not a matrix is loaded) and sets the counts to 0.
void release_matrix_arrays();
// Recomputes minimum steps, informative flags and the totals.
void compute_char_stats();
// Prints the state set of node_rows[node][ch] on the current output; returns
// the number of characters printed.
int print_states(int node, int ch);

// Rows of node_rows are padded to a multiple of ROW_PAD state sets, and the
// block starts on a ROW_ALIGNMENT-byte boundary, so every row is aligned for
// vectorised loops.
constexpr int ROW_PAD = 16;
constexpr size_t ROW_ALIGNMENT = 64;
// Entries per row for a matrix of nchar characters.
size_t padded_row_length(int nchar);

// Largest counts a matrix may have: node numbers of stored trees use 14
// bits, so 2*ntax-2 must stay below 16384.
constexpr int MAX_TAXA = 8192;
constexpr int MAX_CHARS = 32767;

// Steps 1-6 of the character statistics for character c: sets
// polymorphic[c] and min_steps[c], widens additive polymorphisms to ranges
// (with the CCODE warning; *bell_rung tells whether the bell has sounded in
// this run), returns the minimum and stores the maximum in *max_steps.
int char_min_max(int c, int* max_steps, int* bell_rung);
// Name of state s of character ch and its length, or null when it has none.
const char* state_name(int ch, int s, int* len);
// The last character named by cnames, -1 for none.
extern int last_named_char;
// Gives back every character name (names_defined cleared) and forgets the
// last character named by cnames.
void forget_character_names();

// The ccode / ncode listing on the current output (readable as commands).
void ccode_listing(int ncode_form, int active_only);

inline bool is_counting(int c) { return (chars.flags[c] & informative) != 0; }
