// `cread`: the continuous character's values, one per taxon, read from the
// input character by character.
//
// The values are collected apart from the taxa's entries and taken only
// when every taxon has its value and the command ends there, so that a
// malformed entry, a number too long, or too few or too many values leave
// the character as it was (and a table made for a new number of taxa is
// given back again).
#include "matrix/continuous.h"

#include <cctype>
#include <cstdlib>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"

ContinuousCharacter continuous = {nullptr, 0};

namespace {

bool is_white(int c) { return c == ' ' || c == '\t' || c == '\n'; }
bool in_number(int c) { return std::isdigit(c) || c == '.'; }

// How reading one number or one value ended.
enum class Read {
  Ok,
  Ended,  // the input ended or the command was given up (already handled)
  Failed, // reported
};

int wrong_format() {
  error_reset();
  print_text(stdout, "***Wrong format\n");
  return 0;
}

// Reads while current_char is white space.
Read skip_white() {
  while (is_white(current_char))
    if (!read_char()) return Read::Ended;
  return Read::Ok;
}

// Collects the digits and points from current_char on and converts them
// (an empty text gives 0; a second point ends the conversion, though it is
// taken from the input).  A text with points but no digit converted is
// refused, as is a number longer than CONT_VALUE_MAX characters.
Read read_decimal(double* value) {
  char text[CONT_VALUE_MAX + 1];
  int n = 0;
  while (in_number(current_char)) {
    if (n == CONT_VALUE_MAX) {
      error_reset();
      print_text(stdout, "***Value longer than %i characters\n", CONT_VALUE_MAX);
      return Read::Failed;
    }
    text[n++] = static_cast<char>(current_char);
    if (!read_char()) return Read::Ended;
  }
  text[n] = 0;
  *value = 0;
  if (n == 0) return Read::Ok;
  char* end = nullptr;
  *value = std::strtod(text, &end);
  if (end == text) {
    wrong_format();
    return Read::Failed;
  }
  return Read::Ok;
}

// One taxon's value or range, from current_char on, into *v.
Read read_value(ContInterval* v, int taxon, int ntax) {
  Read r = skip_white();
  if (r != Read::Ok) return r;
  double lo = 0, hi = 0;
  if (current_char == '[') {
    if (!read_char()) return Read::Ended;
    if ((r = skip_white()) != Read::Ok) return r;
    if ((r = read_decimal(&lo)) != Read::Ok) return r;
    if ((r = skip_white()) != Read::Ok) return r;
    if (!in_number(current_char)) {
      wrong_format();
      return Read::Failed;
    }
    if ((r = read_decimal(&hi)) != Read::Ok) return r;
    if ((r = skip_white()) != Read::Ok) return r;
    if (current_char != ']') {
      error_reset();
      print_text(stdout, "***Missing \"]\"");
      return Read::Failed;
    }
    if (!read_char()) return Read::Ended;
  } else if (in_number(current_char)) {
    if ((r = read_decimal(&lo)) != Read::Ok) return r;
    hi = lo;
  } else if (current_char == ';') {
    error_reset();
    print_text(stdout, "***Only %i values for %i taxa\n", taxon, ntax);
    return Read::Failed;
  } else {
    wrong_format();
    return Read::Failed;
  }
  // Numbers of at most 31 characters stay far below the largest single
  // precision value, so the conversion never overflows.
  v->min = static_cast<float>(lo);
  v->max = static_cast<float>(hi);
  if (v->max < v->min) {
    const float t = v->min;
    v->min = v->max;
    v->max = t;
  }
  return Read::Ok;
}

// Reads ntax values into `values`, and checks that the command ends after
// them.  1 when every value was read.
int read_values(ContInterval* values, int ntax) {
  for (int t = 0; t < ntax; ++t)
    if (read_value(values + t, t, ntax) != Read::Ok) return 0;
  if (skip_white() != Read::Ok) return 0;
  if (current_char == ';') return 1;
  if (in_number(current_char) || current_char == '[') {
    error_reset();
    print_text(stdout, "***More values than taxa (%i)\n", ntax);
    return 0;
  }
  return wrong_format();
}

void list_values() {
  FILE* os = out.output;
  print_text(os, "\nStates: \n");
  for (int t = 0; t < continuous.cont_taxa; ++t) {
    const ContInterval& v = continuous.cont_table[t];
    print_text(os, "%-12s %.6f - %.6f \n", matrix.taxon_names[t], static_cast<double>(v.min),
               static_cast<double>(v.max));
  }
  print_text(os, "\n\n");
}

}  // namespace

int cmd_cread() {
  set_prompt("cread >");
  if (!(status_flags & matrix_loaded)) {
    error_reset();
    print_text(stdout, "***Need to read data matrix first...\n");
    return 0;
  }
  const int ntax = matrix.ntax;
  const int nodes = 2 * ntax - 1;
  // The table the values go to: the present one, or a new one for another
  // number of taxa (the present one stays until the values are read).
  ContInterval* fresh = nullptr;
  ContInterval* table = continuous.cont_table;
  if (continuous.cont_taxa != ntax || !table) {
    fresh = zeroed<ContInterval>(static_cast<size_t>(nodes) + static_cast<size_t>(ntax));
    if (!fresh) {
      error_reset();
      print_text(stdout, "***Not enough memory to run contdat\n");
      return 0;
    }
    table = fresh;
  }
  ContInterval* collected = table + nodes;
  if (!read_values(collected, ntax)) {
    give_back(fresh);
    return 0;
  }
  for (int t = 0; t < ntax; ++t) table[t] = collected[t];
  if (fresh) {
    give_back(continuous.cont_table);
    continuous.cont_table = fresh;
    continuous.cont_taxa = ntax;
  }
  list_values();
  return 1;
}

void release_continuous() {
  give_back(continuous.cont_table);
  continuous.cont_taxa = 0;
}
