// The data matrix: creation and release of the matrix's own arrays, the
// character statistics and the printing of one state set.
#include "matrix/matrix.h"

#include <cstdlib>
#include <cstring>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "platform/alloc.h"
#include "platform/saturate.h"

// Holds the one global matrix and its per-character arrays, derives the step statistics from the
// entries and prints state sets. allocate_matrix_arrays sizes its arrays from matrix.ntax and
// matrix.nchar, so both must be set first; release_matrix_arrays undoes it. compute_char_stats
// runs char_min_max on each character and builds the totals from its results. That pass also
// rewrites polymorphic additive entries as ranges, which print_states relies on when it prints
// only the two ends.
Matrix matrix;
CharInfo chars;

namespace {

// The block that holds every node row.
StateSet* row_block = nullptr;
// Number of characters the per-character arrays were created for.
int allocated_nchar = 0;

}  // namespace

// On a return of 0 the arrays already created stay in place, so the caller still has
// release_matrix_arrays to give them back.
int allocate_matrix_arrays() {
  note_matrix_changed();
  const size_t ntax = static_cast<size_t>(matrix.ntax);
  const size_t nchar = static_cast<size_t>(matrix.nchar);
  const size_t nrows = 2 * ntax;
  matrix.nodes = 2 * matrix.ntax - 1;
  matrix.row_stride = static_cast<int>(padded_row_length(matrix.nchar));
  const size_t stride = static_cast<size_t>(matrix.row_stride);

  matrix.node_rows = zeroed<StateSet*>(nrows);
  if (!matrix.node_rows) return 0;
  row_block = zeroed_aligned<StateSet>(nrows * stride, ROW_ALIGNMENT);
  if (!row_block) return 0;
  // With 20 characters the stride is 32, so row 3 starts at element 96 of the block.
  for (size_t i = 0; i < nrows; ++i) matrix.node_rows[i] = row_block + i * stride;

  matrix.taxon_names = zeroed<char[33]>(ntax + 1);
  if (!matrix.taxon_names) return 0;

  chars.weight = zeroed<int16_t>(nchar);
  chars.flags = zeroed<uint16_t>(nchar);
  chars.tree_steps = zeroed<int16_t>(nchar);
  chars.ref_steps = zeroed<int16_t>(nchar);
  chars.polymorphic = zeroed<uint8_t>(nchar);
  chars.min_steps = zeroed<int16_t>(nchar);
  chars.names = zeroed<char*>(nchar);
  chars.named = zeroed<uint8_t>(nchar);
  // Stays 0 when the pointer array could not be made, so release_character_names never walks a
  // null array.
  allocated_nchar = chars.names ? matrix.nchar : 0;
  if (!chars.weight || !chars.flags || !chars.tree_steps || !chars.ref_steps ||
      !chars.polymorphic || !chars.min_steps || !chars.names || !chars.named)
    return 0;
  return 1;
}

namespace {

// Counts by allocated_nchar, not matrix.nchar, which may already hold the size of another matrix.
// The pointer array and the named flags stay allocated and can be filled again.
void release_character_names() {
  if (chars.names) {
    for (int c = 0; c < allocated_nchar; ++c) give_back(chars.names[c]);
  }
  if (chars.named && allocated_nchar > 0) std::memset(chars.named, 0, static_cast<size_t>(allocated_nchar));
  matrix.names_defined = 0;
}

}  // namespace

void forget_character_names() {
  release_character_names();
  last_named_char = -1;
}

namespace {

// This and highest_bit need a nonzero argument, because the builtins are undefined for 0.
int lowest_bit(unsigned v) { return __builtin_ctz(v); }
int highest_bit(unsigned v) { return 31 - __builtin_clz(v); }
// v & (v - 1) clears the lowest set bit, so only one-bit sets pass; 0x200 is the bit of state 9.
bool single_state(StateSet e) { return e != 0 && (e & (e - 1)) == 0 && e <= 0x200; }

// Unweighted distance from root state s to an entry, for the maximum steps
// of an additive character: the one-state set {s} is moved up while it is
// below the entry, then down while it is above it, until it meets it.
int additive_distance(int s, StateSet e) {
  // For states 3-4 (0x18), root state 1 moves up 2, 4, 8 and costs 2, while root state 5 moves
  // down 32, 16 and costs 1. A missing entry meets x at once and costs 0.
  unsigned x = 1u << s;
  int d = 0;
  while (x < e && !(x & e)) {
    x <<= 1;
    ++d;
  }
  while (x > e && !(x & e)) {
    x >>= 1;
    ++d;
  }
  return d;
}

}  // namespace

size_t padded_row_length(int nchar) {
  // Zero characters count as one, so a row is never empty: 1 to 16 characters give 16 entries, 17
  // give 32.
  size_t n = nchar > 0 ? static_cast<size_t>(nchar) : 1;
  return (n + ROW_PAD - 1) / ROW_PAD * ROW_PAD;
}

void release_matrix_arrays() {
  note_matrix_changed();
  // Must come first: the name texts are reached through chars.names and counted by
  // allocated_nchar, both given up below.
  release_character_names();
  give_back(matrix.node_rows);
  give_back(row_block);
  give_back(matrix.taxon_names);
  give_back(chars.weight);
  give_back(chars.flags);
  give_back(chars.tree_steps);
  give_back(chars.ref_steps);
  give_back(chars.polymorphic);
  give_back(chars.min_steps);
  give_back(chars.names);
  give_back(chars.named);
  allocated_nchar = 0;
  matrix.ntax = 0;
  matrix.nchar = 0;
  matrix.nodes = 0;
  matrix.row_stride = 0;
  matrix.dna_mode = 0;
  matrix.names_defined = 0;
  matrix.uninformative_steps = 0;
  matrix.min_total = 0;
  matrix.max_total = 0;
  matrix.ref_length = 0;
  matrix.informative_poly = 0;
  last_named_char = -1;
}

int last_named_char = -1;

int char_min_max(int c, int* max_steps, int* bell_rung) {
  const int ntax = matrix.ntax;
  StateSet** rows = matrix.node_rows;
  const bool additive = !(chars.flags[c] & nonadditive);
  unsigned A = 0;
  int m = 0;
  bool marked = false;
  chars.polymorphic[c] = 0;

  // First pass: the single states, in taxon order.
  for (int t = 0; t < ntax; ++t) {
    StateSet e = rows[t][c];
    if (e == MISSING || e == 0) continue;  // an empty set counts as missing
    if (single_state(e)) {
      // A gathers the states seen so far. Without order, each new state after the first costs a
      // step: states 0, 1 and 3 give 2.
      if (!(A & e)) {
        if (A && !additive) ++m;
        A |= e;
      }
    } else {
      chars.polymorphic[c] = 1;
      // Bit 15 lies above the state bits and marks the entry for the second pass, which must clear
      // it before anyone else reads the row.
      rows[t][c] = static_cast<StateSet>(e | 0x8000);
      marked = true;
    }
  }
  // An ordered character has to cross the whole span, so states 0, 1 and 3 give 3 steps rather
  // than 2.
  if (additive && A) m = highest_bit(A) - lowest_bit(A);

  // Second pass: the polymorphic entries.
  if (marked) {
    for (int t = 0; t < ntax; ++t) {
      StateSet e = rows[t][c];
      if (!(e & 0x8000)) continue;
      unsigned P = e & 0x7FFF;
      if (additive) {
        // Fills every bit between the lowest and highest state: states 1 and 4 (0x12) give 0x1F &
        // ~0x01 = 0x1E, states 1 to 4.
        unsigned range = ((2u << highest_bit(P)) - 1) & ~((1u << lowest_bit(P)) - 1);
        if (range != P) {
          if (!*bell_rung) {
            print_char(7, stdout);
            *bell_rung = 1;
          }
          print_text(stdout, "   CCODE WARNING: %10s, char. %3i, converted to range\n",
                     matrix.taxon_names[t], c);
          P = range;
        }
      }
      // Stores the entry without its mark and, for an additive character, with the range filled
      // in.
      rows[t][c] = static_cast<StateSet>(P);
      // When no taxon has a single state, the first polymorphic entry starts A and costs nothing.
      if (!A) A = P;
      if (!(A & P)) {
        if (!additive) {
          ++m;
          A |= P;
        } else if (P > A) {
          while (!(A & P)) {
            A |= A << 1;
            ++m;
          }
        } else {
          while (!(A & P)) {
            A |= A >> 1;
            ++m;
          }
        }
      }
    }
  }
  chars.min_steps[c] = static_cast<int16_t>(m);

  // Maximum steps: all taxa joined at one node, the best of the ten root states.
  int best = -1;
  // Each state is tried as the centre of a star tree, and a state is dropped as soon as its count
  // reaches the best so far. Entries 0, 0, 1, 1 without order cost 2 from either state, so the
  // maximum is 2.
  for (int s = 0; s < 10; ++s) {
    int count = 0;
    for (int t = 0; t < ntax && (best < 0 || count < best); ++t) {
      StateSet e = rows[t][c];
      if (e == 0) continue;
      if (!additive) count += (e >> s) & 1 ? 0 : 1;
      else count += additive_distance(s, e);
    }
    if (best < 0 || count < best) best = count;
  }
  *max_steps = best;
  return m;
}

void compute_char_stats() {
  // The totals are summed wide and kept saturated: a matrix of thousands of
  // taxa and characters can go past the int range.
  long long min_total = 0, max_total = 0;
  matrix.informative_poly = 0;
  int bell = 0;
  for (int c = 0; c < matrix.nchar; ++c) {
    int M = 0;
    int m = char_min_max(c, &M, &bell);
    const bool active = !(chars.flags[c] & inactive);
    // Only characters whose length can differ between trees enter the totals. Entries 0, 0, 1, 1
    // with weight 3 add 6 to the maximum and 3 to the minimum.
    if (m < M && active) {
      max_total += static_cast<long long>(M) * chars.weight[c];
      min_total += static_cast<long long>(m) * chars.weight[c];
    }
    // With one step between two adjacent states, ordered and unordered counting give the same
    // lengths.
    if (m == 1 && !chars.polymorphic[c]) chars.flags[c] |= nonadditive;
    if (m != M && active) {
      chars.flags[c] |= informative;
      if (chars.polymorphic[c]) matrix.informative_poly = 1;
    } else {
      chars.flags[c] &= static_cast<uint16_t>(~informative);
    }
  }
  matrix.min_total = clamp_to_int(min_total);
  matrix.max_total = clamp_to_int(max_total);
  long long uninformative = 0;
  // Needs the informative flags set in the loop above, so it cannot be merged into it before they
  // are known. These characters cost their minimum on every tree.
  for (int c = 0; c < matrix.nchar; ++c)
    if (!(chars.flags[c] & (inactive | informative)))
      uninformative += static_cast<long long>(chars.min_steps[c]) * chars.weight[c];
  matrix.uninformative_steps = clamp_to_int(uninformative);
  if (status_flags & ref_defined) {
    long long ref = 0;
    for (int c = 0; c < matrix.nchar; ++c)
      if (chars.flags[c] & informative) ref += static_cast<long long>(chars.ref_steps[c]) * chars.weight[c];
    matrix.ref_length = clamp_to_int(ref);
  }
}

const char* state_name(int ch, int s, int* len) {
  if (!matrix.names_defined || !chars.names || !chars.named || !chars.named[ch] || !chars.names[ch])
    return nullptr;
  // For "shape;flat;round" and s = 1 two semicolons are skipped, leaving "round" with length 5.
  // The result points into the full text and is not terminated at the name's end, so callers must
  // use *len, which is left unset when null is returned.
  const char* p = chars.names[ch];
  // Field 0 is the character's name; field s+1 names state s.
  for (int k = 0; k <= s; ++k) {
    p = std::strchr(p, ';');
    if (!p) return nullptr;
    ++p;
  }
  const char* end = std::strchr(p, ';');
  *len = end ? static_cast<int>(end - p) : static_cast<int>(std::strlen(p));
  return p;
}

int print_states(int node, int ch) {
  FILE* o = out.output;
  const StateSet e = matrix.node_rows[node][ch];
  if (e == MISSING) {
    print_char('?', o);
    return 1;
  }
  if (matrix.dna_mode) {
    // The letter's place is its state number, so states 0 and 2 print as "AC" and return 2.
    static const char letters[] = "AGCT-";
    int w = 0;
    for (int b = 0; b < 5; ++b)
      if (e & (1u << b)) {
        print_char(letters[b], o);
        ++w;
      }
    return w;
  }
  const unsigned states = e & MISSING;
  if (matrix.names_defined && chars.named && chars.named[ch] && chars.names && chars.names[ch]) {
    int w = 0;
    bool named_printed = false;
    for (int s = 0; s < 10; ++s) {
      if (!(states & (1u << s))) continue;
      if (named_printed) {
        print_text(o, ", or ");
        w += 5;
      }
      int len = 0;
      if (const char* name = state_name(ch, s, &len)) {
        print_text(o, "%.*s", len, name);
        w += len;
        named_printed = true;
      } else {
        print_char('0' + s, o);
        w += 1;
      }
    }
    return w;
  }
  // Keeps an empty set away from lowest_bit and highest_bit below.
  if (!states) return 0;
  if (chars.flags[ch] & nonadditive) {
    int w = 0;
    for (int s = 0; s < 10; ++s)
      if (states & (1u << s)) {
        print_char('0' + s, o);
        ++w;
      }
    return w;
  }
  // An additive entry is a range by now, so its ends describe it: states 1 to 4 print as "1.4",
  // states 1 and 2 as "12".
  const int lo = lowest_bit(states);
  const int hi = highest_bit(states);
  print_char('0' + lo, o);
  if (hi == lo) return 1;
  if (hi - lo > 1) {
    print_char('.', o);
    print_char('0' + hi, o);
    return 3;
  }
  print_char('0' + hi, o);
  return 2;
}
