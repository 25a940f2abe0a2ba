// The matrix readers: `xread` (states 0-9) and `dread` (nucleotides).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "io/session.h"
#include "interp/handlers.h"
#include "interp/matrix_readers.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "interp/storage.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "platform/console.h"
#include "io/variables.h"
#include "trees/tree_store.h"

namespace {

bool is_white(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The reader's prompt ("xread >" or "dread >").
const char* reader_prompt = "xread >";

// Next character of the input.  When a command file ends, the reader has
// reported it and the keyboard is the input; reading goes on from there,
// with the reader's prompt again.
int next_char() {
  const int case_kept = keep_case;
  while (!read_char()) {
    set_prompt(reader_prompt);
    keep_case = case_kept;
  }
  return current_char;
}

int next_nonblank() {
  int c;
  do c = next_char();
  while (is_white(c));
  return c;
}

// Nucleotide codes (0 for characters that are not nucleotide letters).
StateSet nucleotide(int c) {
  switch (c) {
    case 'a': return 0x1;
    case 'g': return 0x2;
    case 'c': return 0x4;
    case 't':
    case 'u': return 0x8;
    case 'r': return 0x3;
    case 'y': return 0xC;
    case 'k': return 0xA;
    case 's': return 0x6;
    case 'w': return 0x9;
    case 'h': return 0xD;
    case 'b': return 0xE;
    case 'v': return 0x7;
    case 'd': return 0xB;
    case 'n': return 0xF;
    case 'm': return 0x5;
    default: return 0;
  }
}

}  // namespace

// A count word: leading sign and digits; conversion stops at the first other
// character; no digits gives 0.  Values are held below 10^9.
long count_value(const char* w) {
  int sign = 1;
  if (*w == '-' || *w == '+') {
    if (*w == '-') sign = -1;
    ++w;
  }
  long v = 0;
  while (std::isdigit(static_cast<unsigned char>(*w))) {
    if (v < 1000000000L) v = v * 10 + (*w - '0');
    ++w;
  }
  return sign * v;
}

// Reads the quoted title.  From a command file its bytes are taken as they
// are and echoed; from the keyboard they are dropped.  0 when the file ended
// first (reported).
int read_title() {
  if (inputs.input_level > 0 && !loop_body_active()) {
    for (;;) {
      int c = std::getc(inputs.input);
      if (c == EOF) {
        print_char('\n', stdout);
        return report_error(Err::EofReadingFile);
      }
      if (c == '\'') break;
      if (c != '\r') print_char(c, stdout);
    }
  } else {
    int level = inputs.input_level;
    for (;;) {
      if (!read_char()) {
        if (level > 0) {
          print_char('\n', stdout);
          return 0;
        }
        continue;
      }
      if (current_char == '\'') break;
    }
  }
  print_char('\n', stdout);
  return 1;
}

namespace {

// Reports an illegal symbol and throws the partly read matrix away.
int illegal_symbol(bool dna, int j, int i, int c) {
  error_reset();
  print_text(stdout, dna ? "***Character %i for taxon %i (%s): '%c' ? ('%c'=%i)\n"
                         : "***Character %i for taxon %i (%s): '%c' ? ('%c'=%i) \n",
             j, i, matrix.taxon_names[i], c, c, c);
  free_matrix_storage();
  return 0;
}

// Reads the name of taxon i (case kept, first 32 characters stored).  Returns
// the character that ended it, or the illegal first character.
int read_taxon_name(int i) {
  keep_case = 1;
  int c = next_nonblank();
  char* name = matrix.taxon_names[i];
  name[0] = 0;
  if (c == ';') {
    keep_case = 0;
    return c;
  }
  int n = 0;
  while (!is_white(c)) {
    if (n < 32) name[n++] = static_cast<char>(c);
    keep_case = 1;
    c = next_char();
  }
  name[n] = 0;
  keep_case = 0;
  return 0;
}

void warn_duplicate_names() {
  const int ntax = matrix.ntax;
  char* seen = zeroed<char>(static_cast<size_t>(ntax));
  bool any = false;
  for (int a = 0; a < ntax; ++a) {
    if (seen && seen[a]) continue;
    bool repeated = false;
    for (int b = a + 1; b < ntax; ++b) {
      if (seen && seen[b]) continue;
      if (strcasecmp(matrix.taxon_names[a], matrix.taxon_names[b]) == 0) {
        repeated = true;
        if (seen) seen[b] = 1;
      }
    }
    if (repeated) {
      print_text(stdout,
                 any ? "                   taxon name '%s' repeated more than once...\n"
                     : "   XREAD WARNING:  taxon name '%s' repeated more than once...\n",
                 matrix.taxon_names[a]);
      any = true;
    }
  }
  give_back(seen);
  if (any) print_text(stdout, "   Recommendation: DO NOT save/read trees using taxon NAMES!\n");
}

}  // namespace

// The default current tree: a comb with taxon 0 at the root, each next taxon
// one node further down and the last two taxa sharing the lowest node.  It is
// loaded through the store's first slot, which is left empty afterwards.
void load_default_comb() {
  const int ntax = matrix.ntax;
  const int root = 2 * ntax - 2;
  store.ntrees = 0;
  uint16_t* slot = store.trees[0];
  for (int t = 0; t < ntax - 1; ++t) slot[t] = static_cast<uint16_t>(root - t);
  slot[ntax - 1] = static_cast<uint16_t>(ntax);
  for (int k = ntax; k < root; ++k) slot[k] = static_cast<uint16_t>(k + 1);
  slot[root] = static_cast<uint16_t>(root + 1);
  get_tree(0);
  store.ntrees = 0;
  status_flags &= ~has_current_tree;
}

// Asks whether the loaded matrix may go; 0 when the user says no.
int discard_question() {
  print_text(stdout, "Discard previous data set? ");
  int k;
  do {
    k = std::tolower(key_press());
    if (key_was_interrupt()) k = 'n';  // Ctrl-C keeps the matrix
  } while (k != 'y' && k != 'n');
  erase_progress(70, ERASE_WIPE);
  if (k == 'n') {
    stop_as_asked();
    print_text(stdout, "      interrupted parsing of new data...\n");
    return 0;
  }
  release_data();
  return 1;
}

namespace {

int read_matrix(bool dna) {
  StateSet gap = MISSING;
  int match = -1;
  if (dna) {
    set_prompt("gap? ");
    at_command_start = 0;
    if (!read_word() || std::strcmp(word, "gap") != 0) {
      error_reset();
      print_text(stdout, "***Define 'gap'...\n");
      return 0;
    }
    int g = next_nonblank();
    gap = g == '?' ? MISSING : 0x10;
    set_prompt("match? ");
    if (!read_word() || std::strcmp(word, "match") != 0) {
      error_reset();
      print_text(stdout, "***Define 'match'...\n");
      return 0;
    }
    match = next_nonblank();
    set_prompt("dread >");
  }

  int c = next_nonblank();
  if (c == '\'') {
    if (!read_title()) return 0;
  } else {
    unread_char(c);
    current_char = ' ';
  }
  quotes_literal = 0;

  at_command_start = 0;
  long nchar = read_word() ? count_value(word) : 0;
  if (nchar <= 0) return report_error(Err::NoCharacters);
  long ntax = read_word() ? count_value(word) : 0;
  if (ntax < 4) {
    matrix.ntax = matrix.nchar = 0;
    return report_error(Err::TooFewTaxa);
  }
  if (ntax > MAX_TAXA) {
    error_reset();
    print_text(stdout, "***Too many taxa (%li), the maximum is %i\n", ntax, MAX_TAXA);
    return 0;
  }
  if (nchar > MAX_CHARS) {
    error_reset();
    print_text(stdout, "***Too many characters (%li), the maximum is %i\n", nchar, MAX_CHARS);
    return 0;
  }
  matrix.ntax = static_cast<int>(ntax);
  matrix.nchar = static_cast<int>(nchar);
  allocate_data();
  for (int j = 0; j < matrix.nchar; ++j) chars.flags[j] = 0;

  StateSet** rows = matrix.node_rows;
  for (int i = 0; i < matrix.ntax; ++i) {
    if (read_taxon_name(i) == ';') return illegal_symbol(dna, 0, i, ';');
    StateSet* row = rows[i];
    row[0] = 0;
    bool in_brackets = false;
    int j = 0;
    while (j < matrix.nchar) {
      c = next_nonblank();
      bool complete;
      if (c >= '0' && c <= '9' && !(dna && c == match)) {
        // A second state in one entry makes the character nonadditive (the
        // warning comes once per character).
        if (row[j]) {
          if (chars.flags[j] == 0)
            print_text(stdout, "   XREAD WARNING: char. %3i considered as nonadditive\n", j);
          chars.flags[j] = nonadditive;
        }
        row[j] |= static_cast<StateSet>(1u << (c - '0'));
        complete = !in_brackets;
      } else if (c == '[') {
        in_brackets = true;
        complete = false;
      } else if (c == ']') {
        in_brackets = false;
        complete = true;
      } else if (!dna) {
        if (c != '?' && c != '-') return illegal_symbol(dna, j, i, c);
        row[j] = MISSING;
        complete = !in_brackets;
      } else {
        StateSet code = nucleotide(c);
        if (!code && c != match && c != '-' && c != '?') return illegal_symbol(dna, j, i, c);
        row[j] |= code;
        // In the first taxon's own row this copies the entry onto itself.
        if (c == match) row[j] = rows[0][j];
        if (c == '-') row[j] = gap;
        if (c == '?') row[j] = MISSING;
        complete = !in_brackets;
      }
      if (complete) {
        // An entry with no state ("[]", a stray "]", or a match symbol alone
        // in the first row) would break every count: it is refused at the
        // symbol that completes it.
        if (row[j] == 0) return illegal_symbol(dna, j, i, c);
        ++j;
        if (j < matrix.nchar) row[j] = 0;
      }
    }
  }

  warn_duplicate_names();

  status_flags |= matrix_loaded;
  for (int j = 0; j < matrix.nchar; ++j) {
    chars.weight[j] = 1;
    chars.tree_steps[j] = 1;
    chars.polymorphic[j] = 0;
    if (dna) chars.flags[j] |= nonadditive;
  }
  matrix.dna_mode = dna ? 1 : 0;
  compute_char_stats();
  load_default_comb();
  return 1;
}

}  // namespace

int cmd_xread(int variant) {
  const bool dna = variant == XREAD_NUCLEOTIDES;
  reader_prompt = dna ? "dread >" : "xread >";
  // dread waits for the word gap first, so a new line already asks for it.
  set_prompt(dna ? "gap? " : reader_prompt);
  // Quote characters are literal until the title has been read.
  quotes_literal = 1;
  read_option();
  if (option_char) {
    quotes_literal = 0;
    return matrix_writer(dna);
  }
  int c = next_char();
  unread_char(c);
  current_char = ' ';
  if (c == ';') {
    quotes_literal = 0;
    return 1;
  }
  if ((status_flags & matrix_loaded) && !discard_question()) return 0;
  int ok = read_matrix(dna);
  quotes_literal = 0;
  keep_case = 0;
  return ok;
}
