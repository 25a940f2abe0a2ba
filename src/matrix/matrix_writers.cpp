// The matrix writers (`xread*`, `dread*`, the named format of `nread*`),
// single rows and taxon names, and single-entry edits (`xread=`).  All of
// them write to the current output channel; the text they write reads back
// as commands.
#include <cctype>
#include <cstring>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "io/variables.h"
#include "matrix/commands.h"
#include "matrix/matrix.h"
#include "matrix/names.h"

namespace {

// Turns the stored state sets back into xread, dread and nread text, and lets one entry be changed
// from the keyboard or input. matrix_writer picks the action from the option character, and
// write_named_matrix writes the list of names followed by the entries by taxon or by character.
// Digits and letters come from print_states, which reads global flags, so PlainStates and
// print_all_states switch those flags for a while and put them back. Text goes to out.output,
// while range refusals go to stdout. After an edit the statistics are computed again before the
// entry is shown.
bool is_white(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_active(int c) { return (chars.flags[c] & inactive) == 0; }
// MISSING has ten bits set and so is not single; callers test for it separately.
bool is_single(StateSet e) { return e != 0 && (e & (e - 1)) == 0; }
// Largest column width of the by-character layout.
constexpr int MAX_COLUMN_WIDTH = 255;

// While a writer runs, states print as plain symbols: nucleotide letters
// under dread, digits otherwise, never as state names.
struct PlainStates {
  uint8_t dna, names;
  // The initialisers save both settings before the body overwrites them.
  explicit PlainStates(bool dna_word) : dna(matrix.dna_mode), names(matrix.names_defined) {
    matrix.dna_mode = dna_word ? 1 : 0;
    matrix.names_defined = 0;
  }
  // Restoring here covers every way out of the scope that holds the object.
  ~PlainStates() {
    matrix.dna_mode = dna;
    matrix.names_defined = names;
  }
  // A copy would write the saved settings back a second time, at the end of its own life.
  PlainStates(const PlainStates&) = delete;
  PlainStates& operator=(const PlainStates&) = delete;
};

// Prints every state of an entry (an additive character is shown as
// nonadditive meanwhile, so that no range is abbreviated).
void print_all_states(int t, int c) {
  const uint16_t f = chars.flags[c];
  // Without this, an additive entry of states 1 to 4 would print as "1.4" instead of "1234".
  chars.flags[c] = f | nonadditive;
  print_states(t, c);
  chars.flags[c] = f;
}

// One entry in the xread / dread format.
void write_entry(FILE* o, int t, int c, bool dna) {
  const StateSet e = matrix.node_rows[t][c];
  // The first taxon is written in full, since the '.' of later rows refers to it.
  if (dna && t > 0 && e == matrix.node_rows[0][c]) {
    print_char('.', o);
    return;
  }
  // Under dread only states 0-4 have letters; an entry without any of them
  // is written as missing rather than as nothing.
  if (dna && e != MISSING && !(e & 0x1F)) {
    print_char('?', o);
    return;
  }
  if (e == MISSING || is_single(e)) {
    print_states(t, c);
    return;
  }
  // The brackets keep several states together as one entry: states 1 and 2 give "[12]", or "[GC]"
  // under dread.
  print_char('[', o);
  print_all_states(t, c);
  print_char(']', o);
}

void write_plain_matrix(bool dna, bool active_only, bool with_ccode) {
  FILE* o = out.output;
  int count = 0;
  // The header states the number of characters before any row, so this test must match the one in
  // the row loop below.
  for (int c = 0; c < matrix.nchar; ++c)
    if (!active_only || is_active(c)) ++count;
  {
    // The enclosing block ends before ccode_listing is called, so the listing sees the matrix's
    // own settings again.
    PlainStates plain(dna);
    if (dna) print_text(o, "dread\n\ngap ; match . \n'matrix from Ruk-Tam'\n %i %i\n", count, matrix.ntax);
    else print_text(o, "xread 'matrix from Ruk-Tam' %i %i\n", count, matrix.ntax);
    for (int t = 0; t < matrix.ntax; ++t) {
      // Names longer than ten characters are not cut; the blank after the field still parts them
      // from the states.
      print_text(o, "\n%-10s ", matrix.taxon_names[t]);
      for (int c = 0; c < matrix.nchar; ++c)
        if (!active_only || is_active(c)) write_entry(o, t, c, dna);
    }
    print_text(o, "\n\n");
  }
  if (with_ccode) ccode_listing(0, active_only);
}

// range_message is used as a format and must take exactly one int, the highest taxon number. A
// return of -1 means the refusal has been printed.
int taxon_number(const char* range_message) {
  set_prompt("Taxon number: ");
  int t = read_number();
  if (t < 0 || t >= matrix.ntax) {
    error_reset();
    print_text(stdout, range_message, matrix.ntax - 1);
    return -1;
  }
  return t;
}

// Unlike write_entry, this writes every entry out even where it equals the first taxon's, as that
// row is not there to compare with, and shows missing as '-'.
int write_row(bool dna) {
  int t = taxon_number("***Give taxon number (o-%i)...\n");
  if (t < 0) return 0;
  FILE* o = out.output;
  PlainStates plain(dna);
  print_text(o, "\n%-10s ", matrix.taxon_names[t]);
  for (int c = 0; c < matrix.nchar; ++c) {
    const StateSet e = matrix.node_rows[t][c];
    if (e == MISSING) {
      print_char('-', o);
    } else if (is_single(e)) {
      print_states(t, c);
    } else {
      print_char('[', o);
      print_all_states(t, c);
      print_char(']', o);
    }
  }
  print_text(o, "\n");
  return 1;
}

int write_taxon_name() {
  int t = taxon_number("***Give taxon number (0-%i)...\n");
  if (t < 0) return 0;
  print_text(out.output, "\n%-10s ", matrix.taxon_names[t]);
  return 1;
}

int edit_entry() {
  set_prompt("ch/tax/st: ");
  const int c = read_number();
  const int t = read_number();
  // Cleared before compute_char_stats runs, which would otherwise total the reference steps again.
  status_flags &= ~ref_defined;
  if (c < 0 || c >= matrix.nchar || t < 0 || t >= matrix.ntax) {
    error_reset();
    print_text(stdout, "***Matrix has %i chars., %i taxa...\n", matrix.nchar, matrix.ntax);
    return 0;
  }
  // A reference into the row, so the range that compute_char_stats may store there is what gets
  // printed below.
  StateSet& e = matrix.node_rows[t][c];
  const StateSet old = e;
  StateSet now = 0;
  for (;;) {
    while (!read_char()) {
    }
    const int k = current_char;
    if (is_white(k)) continue;
    // Digits add up across white space: "1 3" gives 0x0A. After '?' further digits change nothing,
    // as all ten bits are set already.
    if (k >= '0' && k <= '9') now = static_cast<StateSet>(now | (1u << (k - '0')));
    else if (k == '-' || k == '?') now = MISSING;
    else {
      // The character that ends the list belongs to whatever is read next, so it is put back.
      unread_char(k);
      current_char = ' ';
      break;
    }
  }
  // With no state typed the entry keeps its value, and the call merely shows it.
  if (now) e = now;
  if (e != old) {
    // For an additive character, typed states 1 and 4 become the range 1 to 4 here.
    compute_char_stats();
    note_matrix_changed();
  }
  // Stays silent while a loop runs with its output on the screen.
  if (!(loop_running() && out.output == stdout)) {
    print_text(stdout, "ch. %i", c);
    if (const char* names = char_names(c)) print_text(stdout, " (%.*s)", char_name_length(names), names);
    print_text(stdout, ", taxon %i (%s): ", t, matrix.taxon_names[t]);
    {
      PlainStates plain(false);
      print_states(t, c);
    }
    print_text(stdout, "\n");
  }
  return 1;
}

// --- The named format -----------------------------------------------------

void pad(FILE* o, int from, int to) {
  // Writes nothing when from has reached to, so text too long for its column is never cut and only
  // pushes the rest along.
  for (int k = from; k < to; ++k) print_char(' ', o);
}

// Writes a name with blanks as '_'; returns its length.
int write_name(FILE* o, const char* text, int len) {
  for (int k = 0; k < len; ++k) print_char(text[k] == ' ' ? '_' : text[k], o);
  return len;
}

// The entry of taxon t for character c by its state names; returns the
// number of characters written.
int write_named_entry(FILE* o, int t, int c) {
  const StateSet e = matrix.node_rows[t][c];
  if (e == MISSING) {
    print_text(o, "---");
    return 3;
  }
  const bool poly = !is_single(e);
  // Counts every character written, because callers pad from it: states named "red" and "blue"
  // give "[red blue ] ", 1 + 4 + 5 + 2 = 12.
  int w = 0;
  if (poly) {
    print_char('[', o);
    ++w;
  }
  for (int s = 0; s < 10; ++s) {
    if (!(e & (1u << s))) continue;
    int len = 0;
    const char* name = state_name(c, s, &len);
    w += name ? write_name(o, name, len) : 0;
    print_char(' ', o);
    ++w;
  }
  if (poly) {
    print_text(o, "] ");
    w += 2;
  }
  return w;
}

void ruler(FILE* o, int n) {
  // The dash is passed only when writing elsewhere than to stdout with txascii on; otherwise 0 is
  // passed.
  const int plain = o != stdout && settings.txascii ? '-' : 0;
  for (int k = 0; k < n; ++k) print_glyph(0xC4, o, plain);
}

void ruler_line(FILE* o, int i, bool last, int wn, int w) {
  print_text(o, "\n/*");
  if (last) {
    ruler(o, 6);
  } else {
    ruler(o, 1);
    print_text(o, "%4i", i);
    ruler(o, 1);
  }
  // The ruler runs under the name column (three blanks and Wn), then W
  // characters under each taxon.
  ruler(o, 3 + wn - 8);
  ruler(o, w * matrix.ntax);
  ruler(o, 1);
  print_text(o, "*/");
}

}  // namespace

int matrix_writer(bool dna) {
  // Copied because read_option below can replace option_char. Zero has to be tested apart, since
  // strchr would find it as the end of the string.
  const int opt = option_char;
  // Other option characters do nothing.
  if (!opt || !std::strchr("*-/[=", opt)) return 1;
  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  switch (opt) {
    case '*':
    case '-': {
      current_char = ' ';
      read_option();
      // The first option chooses all characters or, with '-', the active ones; a second option '*'
      // adds the ccode listing.
      write_plain_matrix(dna, opt == '-', option_char == '*');
      return 1;
    }
    case '/': return write_row(dna);
    case '[': return write_taxon_name();
    case '=': return edit_entry();
    default: return 1;
  }
}

int write_named_matrix(bool by_char, int opt) {
  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  current_char = ' ';
  read_option();
  const bool listing = option_char == '*';
  int w = 11;
  if (by_char) {
    set_prompt("Column width?");
    w = read_number();
    // A negative width means the default of 11.
    if (w < 0) w = 11;
    if (w > MAX_COLUMN_WIDTH) w = MAX_COLUMN_WIDTH;
  }
  const bool active_only = opt == '-';
  const bool changes = opt == '+';
  // Must precede the loops below, which use the text from char_names without a null test.
  if (!check_names(active_only)) return 0;
  FILE* o = out.output;
  const int nchar = matrix.nchar;
  auto written = [&](int c) { return !active_only || is_active(c); };
  int count = 0, wn = 0;
  for (int c = 0; c < nchar; ++c)
    if (written(c)) {
      ++count;
      const int len = char_name_length(char_names(c));
      // The name column fits the longest name written plus three blanks, so a longest name of 12
      // gives 15.
      if (len + 3 > wn) wn = len + 3;
    }

  if (changes) print_text(o, "\ncnames\n");
  else print_text(o, "\nnread %c\n'\nMATRIX WITH CHARACTER NAMES\n'\n%i %i\n", by_char ? 't' : ' ', count,
                  matrix.ntax);
  int p = 0;
  for (int c = 0; c < nchar; ++c) {
    if (!written(c)) continue;
    const char* t = char_names(c);
    if (changes) {
      // p equals the character number here, because opt '+' excludes '-' and so no character is
      // skipped.
      print_text(o, "\n{%3i", p);
      // Parts the number from a name that begins with a digit: character 4 named "2nd" would
      // otherwise read as 42.
      if (std::isdigit(static_cast<unsigned char>(t[0]))) print_char(' ', o);
    } else {
      print_text(o, "\n{+");
    }
    write_names_text(o, t, static_cast<int>(std::strlen(t)));
    print_char(';', o);
    ++p;
  }
  print_text(o, "\n;\n\n");
  if (by_char) pad(o, 0, 3 + wn);
  if (changes) {
    // The by-character body reads back only in the by-character layout.
    print_text(o, by_char ? "\nNREAD T=\n" : "\nNREAD=\n");
  } else {
    for (int t = 0; t < matrix.ntax; ++t) {
      print_text(o, "%-11s", matrix.taxon_names[t]);
      int len = static_cast<int>(std::strlen(matrix.taxon_names[t]));
      // The field above already fills 11 columns, or the whole name if longer, so only the rest up
      // to w is added.
      pad(o, len < 11 ? 11 : len, w);
    }
    print_text(o, "\n;\n");
  }

  if (!by_char) {
    for (int t = 0; t < matrix.ntax; ++t) {
      print_text(o, "\n\n%s", matrix.taxon_names[t]);
      for (int c = 0; c < nchar; ++c) {
        if (!written(c)) continue;
        const char* names = char_names(c);
        const int len = char_name_length(names);
        print_char('\n', o);
        write_name(o, names, len);
        // A name of more than 18 characters gets a line of its own; a shorter one is filled to
        // column 19, where its states start.
        if (len > 18) print_char('\n', o);
        else pad(o, len, 19);
        const int ew = write_named_entry(o, t, c);
        if (!is_active(c) && matrix.node_rows[t][c] != MISSING) {
          pad(o, ew, 36);
          print_text(o, "  /* INACTIVE! */");
        }
      }
    }
  } else {
    int i = 0;
    for (int c = 0; c < nchar; ++c) {
      if (!written(c)) continue;
      // i counts the characters written, not c, so the rulers stay ten rows apart when inactive
      // characters are skipped.
      if (i % 10 == 0) ruler_line(o, i, false, wn, w);
      const char* names = char_names(c);
      print_text(o, "\n   ");
      // wn exceeds each written name by at least 3, so blanks always follow the name.
      pad(o, write_name(o, names, char_name_length(names)), wn);
      for (int t = 0; t < matrix.ntax; ++t) {
        if (matrix.node_rows[t][c] == MISSING) {
          print_text(o, "---        ");
          // The text above is 11 characters long: three dashes and eight blanks.
          pad(o, 11, w);
        } else {
          pad(o, write_named_entry(o, t, c), w);
        }
      }
      ++i;
    }
    ruler_line(o, i, true, wn, w);
  }
  print_text(o, "\n\n;");
  if (listing) ccode_listing(1, active_only);
  else print_text(o, "\n;");
  print_text(o, "\n\nproc/;\n");
  return 1;
}
