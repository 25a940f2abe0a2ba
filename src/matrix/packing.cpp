// `minimum` lists the least and the greatest possible steps of every
// character; `pack` shrinks the matrix to what changes tree lengths: the
// informative characters, identical ones merged by adding their weights,
// and one character that carries the steps of all the others.
#include "matrix/packing.h"

#include <algorithm>
#include <cstring>

#include "io/output.h"
#include "io/settings.h"
#include "matrix/commands.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "platform/saturate.h"

PackSpace pack_space = {nullptr, nullptr, nullptr};

int allocate_pack_space() {
  release_pack_space();
  const size_t n = static_cast<size_t>(matrix.nchar > 0 ? matrix.nchar : 0);
  pack_space.keys = zeroed<uint64_t>(n);
  pack_space.kept_as = zeroed<int16_t>(n);
  pack_space.weight_sum = zeroed<int32_t>(n);
  return pack_space.keys && pack_space.kept_as && pack_space.weight_sum ? 1 : 0;
}

void release_pack_space() {
  give_back(pack_space.keys);
  give_back(pack_space.kept_as);
  give_back(pack_space.weight_sum);
}

int cmd_minimum() {
  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  FILE* o = out.output;
  status_flags |= minimum_report;
  print_text(o, "Char(min,max)\n ");
  // The printing form of the statistics: minimum steps, maximum steps and
  // their totals, with the flags and the uninformative steps left as the
  // last computing run set them.
  long long min_total = 0, max_total = 0;
  int bell = 0;
  for (int c = 0; c < matrix.nchar; ++c) {
    int M = 0;
    const int m = char_min_max(c, &M, &bell);
    if (m < M && !(chars.flags[c] & inactive)) {
      min_total += static_cast<long long>(m) * chars.weight[c];
      max_total += static_cast<long long>(M) * chars.weight[c];
    }
    const int pad = (c < 10) + (c < 100) + (m < 10) + (m < 100) + (M < 10) + (M < 100);
    print_text(o, "%*s %i(%i,%i)", pad, "", c, m, M);
    if (chars.polymorphic[c]) print_glyph(0xF8, o);
    else print_char(' ', o);
    if ((c + 1) % 5 == 0) print_text(o, "\n ");
  }
  matrix.min_total = clamp_to_int(min_total);
  matrix.max_total = clamp_to_int(max_total);
  print_text(o, "\nTotal steps, min/max: %i-%i\n\n", sat_add(matrix.min_total, matrix.uninformative_steps),
             sat_add(matrix.max_total, matrix.uninformative_steps));
  status_flags &= ~minimum_report;
  return 1;
}

namespace {

// A hash of character c's additivity and entries.
uint64_t column_hash(int c) {
  uint64_t h = (chars.flags[c] & nonadditive) ? 0x9E3779B97F4A7C15ull : 0xC2B2AE3D27D4EB4Full;
  StateSet* const* rows = matrix.node_rows;
  for (int t = 0; t < matrix.ntax; ++t) {
    h ^= rows[t][c];
    h *= 0x100000001B3ull;
    h ^= h >> 29;
  }
  return h;
}

bool same_character(int a, int b) {
  if ((chars.flags[a] & nonadditive) != (chars.flags[b] & nonadditive)) return false;
  StateSet* const* rows = matrix.node_rows;
  for (int t = 0; t < matrix.ntax; ++t)
    if (rows[t][a] != rows[t][b]) return false;
  return true;
}

constexpr int kIndexBits = 15;  // character numbers are below 32768
constexpr uint64_t kIndexMask = (uint64_t{1} << kIndexBits) - 1;

// Decides, without changing the matrix, which informative characters are
// kept and which join an earlier identical one (pack_space.kept_as, with
// the summed weights in pack_space.weight_sum).  Returns the number kept.
int plan_merges() {
  const int nchar = matrix.nchar;
  int n = 0;
  for (int c = 0; c < nchar; ++c) {
    pack_space.kept_as[c] = -1;
    if (!is_counting(c)) continue;
    pack_space.keys[n++] = column_hash(c) << kIndexBits | static_cast<uint64_t>(c);
  }
  // Equal hashes come together, in character order within each run.
  std::sort(pack_space.keys, pack_space.keys + n);
  int kept = 0;
  for (int i = 0; i < n;) {
    int j = i + 1;
    while (j < n && (pack_space.keys[j] >> kIndexBits) == (pack_space.keys[i] >> kIndexBits)) ++j;
    for (int a = i; a < j; ++a) {
      const int c = static_cast<int>(pack_space.keys[a] & kIndexMask);
      const int w = chars.weight[c];
      int into = -1;
      for (int b = i; b < a && into < 0; ++b) {
        const int r = static_cast<int>(pack_space.keys[b] & kIndexMask);
        if (pack_space.kept_as[r] == r && pack_space.weight_sum[r] + w <= MAX_MERGED_WEIGHT &&
            same_character(r, c))
          into = r;
      }
      if (into >= 0) {
        pack_space.kept_as[c] = static_cast<int16_t>(into);
        pack_space.weight_sum[into] += w;
      } else {
        pack_space.kept_as[c] = static_cast<int16_t>(c);
        pack_space.weight_sum[c] = w;
        ++kept;
      }
    }
    i = j;
  }
  return kept;
}

// Moves character `from` to position `to` (to <= from), with the sets of
// the internal nodes and the steps on the current and the reference tree.
void move_character(int from, int to) {
  StateSet* const* rows = matrix.node_rows;
  for (int i = 0; i < 2 * matrix.ntax; ++i) rows[i][to] = rows[i][from];
  chars.weight[to] = static_cast<int16_t>(pack_space.weight_sum[from]);
  chars.flags[to] = chars.flags[from];
  chars.polymorphic[to] = chars.polymorphic[from];
  chars.min_steps[to] = chars.min_steps[from];
  chars.tree_steps[to] = chars.tree_steps[from];
  chars.ref_steps[to] = chars.ref_steps[from];
}

// Makes position k a character with one step on every tree: taxon 0 in
// state 0, every other taxon in state 1; active and not informative, its
// additivity as it stood at that position.
void set_carrier(int k, int weight) {
  StateSet* const* rows = matrix.node_rows;
  rows[0][k] = 0x1;
  for (int t = 1; t < matrix.ntax; ++t) rows[t][k] = 0x2;
  chars.weight[k] = static_cast<int16_t>(weight);
  chars.flags[k] &= nonadditive;
  chars.polymorphic[k] = 0;
  chars.min_steps[k] = 1;
  chars.tree_steps[k] = 1;
  chars.ref_steps[k] = 1;
}

// Clears the columns [from, to) of every node row and the per-character
// entries, as a matrix of `from` characters has them.
void clear_columns(int from, int to) {
  if (from >= to) return;
  const size_t n = static_cast<size_t>(to - from);
  for (int i = 0; i < 2 * matrix.ntax; ++i) std::memset(matrix.node_rows[i] + from, 0, n * sizeof(StateSet));
  std::memset(chars.weight + from, 0, n * sizeof(int16_t));
  std::memset(chars.flags + from, 0, n * sizeof(uint16_t));
  std::memset(chars.polymorphic + from, 0, n);
  std::memset(chars.min_steps + from, 0, n * sizeof(int16_t));
  std::memset(chars.tree_steps + from, 0, n * sizeof(int16_t));
  std::memset(chars.ref_steps + from, 0, n * sizeof(int16_t));
}

}  // namespace

int cmd_pack() {
  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  const int old_nchar = matrix.nchar;
  const int kept = plan_merges();
  const int carried = matrix.uninformative_steps > 0 ? matrix.uninformative_steps : 0;
  const int carriers = carried / MAX_CARRIER_WEIGHT + (carried % MAX_CARRIER_WEIGHT != 0);
  if (kept + carriers == 0) {
    report_error(Err::Shown);
    print_text(stdout, "***No informative characters: matrix left as it was\n");
    return 0;
  }
  // Each uninformative character has fewer steps than one carrier holds, so
  // the carriers always fit in the places of those they replace.
  if (kept + carriers > old_nchar) {
    report_error(Err::Shown);
    print_text(stdout, "***Packed matrix would not fit: matrix left as it was\n");
    return 0;
  }
  print_text(stdout, "Packing data...please wait");

  int k = 0;
  for (int c = 0; c < old_nchar; ++c)
    if (pack_space.kept_as[c] == c) move_character(c, k++);
  for (int left = carried; left > 0; left -= MAX_CARRIER_WEIGHT)
    set_carrier(k++, std::min(left, MAX_CARRIER_WEIGHT));
  clear_columns(k, old_nchar);
  matrix.nchar = k;
  // The names no longer fit the positions.
  forget_character_names();
  note_matrix_changed();

  for (int i = 0; i < 32; ++i) print_char(8, stdout);
  print_text(stdout, "New matrix has %i chars. (%i discarded)...          \n", matrix.nchar,
             old_nchar - matrix.nchar);
  return 1;
}
