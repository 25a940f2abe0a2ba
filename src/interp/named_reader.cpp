// The named-state reader `nread`: a matrix written with character and state
// names instead of state numbers (a new matrix), or changes to the loaded
// one (`nread=`); by taxon, or by character after the letter t.  Its
// writer forms (`nread*`, `nread-`, `nread+`) are in matrix/matrix_writers.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "interp/handlers.h"
#include "interp/matrix_readers.h"
#include "interp/storage.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "matrix/names.h"
#include "platform/alloc.h"
#include "trees/tree_store.h"

namespace {

// Input is taken as words; each word chooses taxa, chooses characters or names a state, and the
// choices stand in shared flag arrays until a state word is written to every chosen taxon and
// character at once. cmd_nread parses the layout letter and option, then goes to a new matrix, to
// changes in place or to the writer. A new matrix needs its sizes first, then character names,
// taxon names and data. Choosing a character sets its entries to 0, states are added as bits, and
// finish turns what is still 0 into missing.
constexpr int TAXON_NAME_MAX = 10;
constexpr int DATA_WORD_MAX = 48;

// The reader's flags, sized by the matrix.
struct NreadArrays {
  uint8_t* targets = nullptr;   // per taxon: the current taxon or group
  uint8_t* has_data = nullptr;  // per taxon: some state was given
  uint8_t* chosen = nullptr;    // per character: the characters named
};
// Shared by all the functions below. The arrays are sized from matrix.ntax and matrix.nchar, so
// they fit only the matrix they were made with.
NreadArrays arrays;

// What one run of the reader keeps.
struct NamedRead {
  bool changes = false;   // nread=
  bool by_char = false;   // by-character layout
  int current = -1;       // current taxon (the last one chosen), -1 none
  bool group = false;     // the targets are a group of taxa
  bool in_brackets = false;
  char prompt_text[80] = {};
};

bool is_white(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads on until a character arrives. keep_case is put back after each failed read, so a source
// that ends inside a name does not change how the rest of it is read.
int next_char() {
  const int case_kept = keep_case;
  while (!read_char()) keep_case = case_kept;
  return current_char;
}

// Gives 0 so that a caller can report and fail in one return statement. A format may use fewer
// than the two arguments.
int shown_error(const char* fmt, const char* a = nullptr, const char* b = nullptr) {
  error_reset();
  print_text(stdout, fmt, a, b);
  return 0;
}

// The next data word, case kept: "[", "]" and "+" are words of their own;
// a word ends before ";", "[", "]" or "+" and after 48 characters; "/*" to
// "*/" is a comment.  0 at the ";" that ends the data.
int data_word(char* w) {
  const int saved = keep_case;
  keep_case = 1;
  int c;
  for (;;) {
    c = next_char();
    if (is_white(c)) continue;
    if (c != '/') break;
    int d = next_char();
    if (d != '*') {
      unread_char(d);
      current_char = ' ';
      break;
    }
    int prev = 0;
    for (;;) {
      d = next_char();
      if (prev == '*' && d == '/') break;
      prev = d;
    }
  }
  keep_case = saved;
  if (c == ';') return 0;
  int n = 0;
  w[n++] = static_cast<char>(c);
  if (c != '[' && c != ']' && c != '+') {
    keep_case = 1;
    while (n < DATA_WORD_MAX) {
      c = next_char();
      if (is_white(c)) break;
      if (c == ';' || c == '[' || c == ']' || c == '+') {
        // The delimiter goes back to the input because it has a meaning of its own: the next call
        // returns the bracket or plus as a word, or 0 for the semicolon.
        unread_char(c);
        current_char = ' ';
        break;
      }
      w[n++] = static_cast<char>(c);
    }
    keep_case = saved;
  }
  w[n] = 0;
  return 1;
}

// Case is ignored, and among repeated names the first taxon wins. Gives -1 when none fits.
int find_taxon(const char* w) {
  for (int t = 0; t < matrix.ntax; ++t)
    if (strcasecmp(w, matrix.taxon_names[t]) == 0) return t;
  return -1;
}

// A character that may be named in the data: it has state names.
const char* data_char(int c) {
  // The names text counts only when it contains a ";"; otherwise the result is null and the
  // character cannot be chosen by name.
  const char* t = char_names(c);
  return t && std::strchr(t, ';') ? t : nullptr;
}

// The first character whose name fits is taken; characters without state names are passed over.
int find_char(const char* w) {
  for (int c = 0; c < matrix.nchar; ++c)
    if (const char* t = data_char(c); t && name_word_matches(w, t, char_name_length(t), true)) return c;
  return -1;
}

// The state of character c named w, or -1.
int find_state(int c, const char* w) {
  for (int s = 0; s < 10; ++s) {
    int len = 0;
    const char* name = state_name(c, s, &len);
    // The search stops at the first state without a name, so a name placed after a gap in the list
    // is not found.
    if (!name) return -1;
    if (name_word_matches(w, name, len, true)) return s;
  }
  return -1;
}

// Splits an abbreviation such as "Homo.." into the prefix "Homo". The word ".." alone gives an
// empty prefix, which fits every taxon. The prefix is written only when the result is true, and
// its buffer must be as large as the word's.
bool ends_with_dots(const char* w, char* prefix) {
  const size_t n = std::strlen(w);
  if (n < 2 || w[n - 1] != '.' || w[n - 2] != '.') return false;
  std::memcpy(prefix, w, n - 2);
  prefix[n - 2] = 0;
  return true;
}

// Case is ignored, and a "?" in the prefix stands for any one character but not for the end of the
// name: "h?m" fits "Homo", while "homo?" does not.
bool taxon_begins_with(int t, const char* prefix) {
  const char* name = matrix.taxon_names[t];
  for (int k = 0; prefix[k]; ++k) {
    if (!name[k]) return false;
    int a = std::tolower(static_cast<unsigned char>(prefix[k]));
    if (a != '?' && a != std::tolower(static_cast<unsigned char>(name[k]))) return false;
  }
  return true;
}

// A character that already has a flag is left alone, so the warning comes at most once for each
// character.
void warn_nonadditive(int c) {
  if (chars.flags[c] != 0) return;
  print_text(stdout, "   NREAD WARNING: char. %3i considered as nonadditive\n", c);
  chars.flags[c] = nonadditive;
}

void clear_targets() { std::memset(arrays.targets, 0, static_cast<size_t>(matrix.ntax)); }

// The text is kept in r rather than in a local buffer, so it lasts as long as the run; long names
// are cut to fit.
void set_prompt_text(NamedRead& r, const char* fmt, const char* a) {
  std::snprintf(r.prompt_text, sizeof r.prompt_text, fmt, a);
  set_prompt(r.prompt_text);
}

// "***Encountered ..." for a word that fits nowhere in the by-taxon layout.
int unexpected_word(const NamedRead& r, const char* w) {
  if (r.current < 0) return shown_error("***Encountered '%s' while expecting FIRST taxon name...\n", w);
  if (r.group)
    return shown_error("***Encountered '%s' while expecting\n   CHARACTER name (for group of taxa) or a TAXON name...\n", w);
  return shown_error("***Encountered '%s' while expecting\n   CHARACTER name for taxon '%s' or a TAXON name...\n", w,
                     matrix.taxon_names[r.current]);
}

// A state item for the chosen characters and the target taxa (the word w
// has been read).  0 after an error.
int state_word(NamedRead& r, const char* w) {
  StateSet** rows = matrix.node_rows;
  const bool missing = std::strcmp(w, "---") == 0 || std::strcmp(w, "----") == 0;
  for (int c = 0; c < matrix.nchar; ++c) {
    if (!arrays.chosen[c]) continue;
    // The name is looked up again for each character, since the same word may be state 0 in one
    // and state 1 in another.
    int s = missing ? -1 : find_state(c, w);
    if (!missing && s < 0) {
      const char* t = char_names(c);
      error_reset();
      print_text(stdout, "***Encountered '%s' while expecting a STATE name\n   for char. '%.*s", w,
                 char_name_length(t), t);
      if (r.group) print_text(stdout, "' of group of taxa ...\n");
      else print_text(stdout, "' of taxon '%s' ...\n", matrix.taxon_names[r.current]);
      return 0;
    }
    for (int t = 0; t < matrix.ntax; ++t) {
      if (!arrays.targets[t]) continue;
      if (missing) {
        rows[t][c] = MISSING;
      } else {
        // States gather as bits: from a cleared entry, state 1 gives 0x2 and then state 3 gives
        // 0xA. A missing entry is first taken as empty, or its bits would stay mixed with the new
        // state.
        rows[t][c] = static_cast<StateSet>((rows[t][c] == MISSING ? 0 : rows[t][c]) | (1u << s));
        arrays.has_data[t] = 1;
      }
    }
  }
  return 1;
}

// With a prefix, every character whose name begins with it is chosen and first is not used;
// without one, only the character first. The targets must be set before the call, because their
// entries for these characters are cleared here.
void choose_characters(int first, const char* prefix) {
  std::memset(arrays.chosen, 0, static_cast<size_t>(matrix.nchar));
  for (int c = 0; c < matrix.nchar; ++c) {
    if (prefix) {
      const char* t = data_char(c);
      if (!t || !name_word_matches(prefix, t, char_name_length(t), false)) continue;
    } else if (c != first) {
      continue;
    }
    arrays.chosen[c] = 1;
    // Clearing drops the old entry, so that the states that follow replace it in nread= instead of
    // adding to it.
    for (int t = 0; t < matrix.ntax; ++t)
      if (arrays.targets[t]) matrix.node_rows[t][c] = 0;
  }
}

// Two modes alternate: while expect_state is set, words are states or brackets; otherwise they
// choose taxa or characters. Names are tried in a fixed order (taxon, "alltax", "match",
// character), so a word that names both a taxon and a character is taken as the taxon.
int read_by_taxon(NamedRead& r) {
  char w[DATA_WORD_MAX + 1];
  char prefix[DATA_WORD_MAX + 1];
  bool expect_state = false;
  bool collecting = false;  // the last item chose taxa: "+" and ".." add to them
  set_prompt(r.changes ? "enter changes: " : "enter data: ");
  for (;;) {
    // The semicolon ends the data at any point, even while a state is awaited; the entries cleared
    // for it are left to finish.
    if (!data_word(w)) return 1;
    if (expect_state) {
      if (std::strcmp(w, "[") == 0) {
        // The bracket alone makes the chosen characters nonadditive, even if only one state
        // follows.
        for (int c = 0; c < matrix.nchar; ++c)
          if (arrays.chosen[c]) warn_nonadditive(c);
        r.in_brackets = true;
        continue;
      }
      if (std::strcmp(w, "]") == 0) {
        if (!r.in_brackets) {
          if (r.group) return shown_error("***Unexpected ']' encountered for group of taxa ...\n");
          return shown_error("***Unexpected ']' encountered for taxon '%s' ...\n", matrix.taxon_names[r.current]);
        }
        r.in_brackets = false;
        expect_state = false;
        continue;
      }
      if (!state_word(r, w)) return 0;
      // Outside brackets one state completes the item; inside them states are taken until the
      // closing bracket.
      if (!r.in_brackets) expect_state = false;
      continue;
    }
    if (std::strcmp(w, "[") == 0) return shown_error("***Unexpected '[' encountered...\n");
    if (std::strcmp(w, "]") == 0) return shown_error("***Unexpected ']' encountered...\n");
    if (std::strcmp(w, "+") == 0) {
      // A plus may only extend a choice of taxa just made; after a character, "match" or "alltax"
      // it fits nowhere.
      if (!collecting) return unexpected_word(r, w);
      char next[DATA_WORD_MAX + 1];
      if (!data_word(next)) std::strcpy(next, ";");
      int t = find_taxon(next);
      if (t < 0) return shown_error("***'%s': a taxon name should follow '+'...\n", next);
      arrays.targets[t] = 1;
      r.current = t;
      r.group = true;
      set_prompt_text(r, "... + %s: ", matrix.taxon_names[t]);
      continue;
    }
    if (ends_with_dots(w, prefix)) {
      bool any = false;
      for (int t = 0; t < matrix.ntax; ++t) {
        if (!taxon_begins_with(t, prefix)) continue;
        // The old targets are cleared at the first fit only, and not when taxa are being
        // collected: "Homo Pan.." adds the Pan taxa to Homo. With no fit the targets stay, since
        // the prefix may still name characters.
        if (!any && !collecting) clear_targets();
        any = true;
        arrays.targets[t] = 1;
        r.current = t;
      }
      if (any) {
        r.group = true;
        collecting = true;
        set_prompt_text(r, "%s.. :", prefix);
        continue;
      }
      if (r.current < 0) return unexpected_word(r, w);
      // No taxon fits, so the prefix is tried on the character names for the present targets.
      choose_characters(-1, prefix);
      bool chosen = false;
      for (int c = 0; c < matrix.nchar && !chosen; ++c) chosen = arrays.chosen[c];
      if (!chosen) return unexpected_word(r, w);
      expect_state = true;
      collecting = false;
      continue;
    }
    if (int t = find_taxon(w); t >= 0) {
      // A plain taxon name starts a new choice, unlike a prefix or a name after "+", which can add
      // to the one before.
      clear_targets();
      arrays.targets[t] = 1;
      r.current = t;
      r.group = false;
      collecting = true;
      set_prompt_text(r, "%s: ", matrix.taxon_names[t]);
      continue;
    }
    if (strcasecmp(w, "alltax") == 0) {
      std::memset(arrays.targets, 1, static_cast<size_t>(matrix.ntax));
      // Any index from 0 up would do here: it marks that taxa have been chosen, and messages for a
      // group do not print it.
      r.current = matrix.ntax - 1;
      r.group = true;
      collecting = false;
      set_prompt("All taxa: ");
      continue;
    }
    if (strcasecmp(w, "match") == 0) {
      if (r.current < 0) return shown_error("***Give taxa to be matched before 'match'...\n");
      set_prompt("(...) match to: ");
      char other[DATA_WORD_MAX + 1];
      if (!data_word(other)) {
        std::strcpy(other, ";");
        return shown_error("***'%s' after 'match' ? \n", other);
      }
      int m = find_taxon(other);
      if (m < 0) return shown_error("***'%s' after 'match' ? \n", other);
      // Besides making no sense to the user, a row matched to itself would be copied onto its own
      // memory, which memcpy does not allow.
      if (arrays.targets[m]) return shown_error("***Can't match '%s' with itself...\n", matrix.taxon_names[m]);
      for (int t = 0; t < matrix.ntax; ++t) {
        if (!arrays.targets[t]) continue;
        // The whole row is copied as it stands now: earlier entries of the targets are lost, and
        // later changes to the model taxon do not follow. Items given after "match" can still
        // alter single entries.
        std::memcpy(matrix.node_rows[t], matrix.node_rows[m], sizeof(StateSet) * static_cast<size_t>(matrix.nchar));
        arrays.has_data[t] = 1;
      }
      collecting = false;
      continue;
    }
    if (int c = find_char(w); c >= 0) {
      if (r.current < 0) return unexpected_word(r, w);
      choose_characters(c, nullptr);
      expect_state = true;
      collecting = false;
      continue;
    }
    return unexpected_word(r, w);
  }
}

// One state item of taxon t for character c in the by-character layout.
// Returns 1, 0 after an error, -1 at the end of the data.
int column_item(NamedRead& r, int t, int c) {
  char w[DATA_WORD_MAX + 1];
  clear_targets();
  arrays.targets[t] = 1;
  r.current = t;
  r.group = false;
  set_prompt_text(r, "%s: ", matrix.taxon_names[t]);
  if (!data_word(w)) return -1;
  if (std::strcmp(w, "]") == 0)
    return shown_error("***Unexpected ']' encountered for taxon '%s' ...\n", matrix.taxon_names[t]);
  if (std::strcmp(w, "[") != 0) return state_word(r, w);
  warn_nonadditive(c);
  for (;;) {
    if (!data_word(w)) return -1;
    if (std::strcmp(w, "]") == 0) return 1;
    if (std::strcmp(w, "[") == 0) return shown_error("***Unexpected '%s' encountered...\n", w);
    if (!state_word(r, w)) return 0;
  }
}

// Each character name is followed by one item for each taxon, in matrix order; taxa are not named
// in the data.
int read_by_character(NamedRead& r) {
  char w[DATA_WORD_MAX + 1];
  for (;;) {
    set_prompt(r.changes ? "more changes: " : "more data: ");
    if (!data_word(w)) return 1;
    if (std::strcmp(w, "[") == 0 || std::strcmp(w, "]") == 0)
      return shown_error("***Unexpected '%s' encountered...\n", w);
    const int c = find_char(w);
    if (c < 0) return shown_error("***Encountered '%s' while expecting a character name...\n", w);
    std::memset(arrays.chosen, 0, static_cast<size_t>(matrix.nchar));
    arrays.chosen[c] = 1;
    // The whole column is cleared first, because states are added as bits and because taxa not
    // reached before the semicolon must show as unspecified.
    for (int t = 0; t < matrix.ntax; ++t) matrix.node_rows[t][c] = 0;
    for (int t = 0; t < matrix.ntax; ++t) {
      int k = column_item(r, t, c);
      if (k < 0) return 1;
      if (k == 0) return 0;
    }
  }
}

// After the data: unspecified entries become missing, the warnings, the
// closing line, and the matrix made ready (statistics, an empty store and
// the default comb).
void finish(const NamedRead& r, bool from_keyboard) {
  bool unspecified = false;
  long missing = 0;
  for (int t = 0; t < matrix.ntax; ++t)
    for (int c = 0; c < matrix.nchar; ++c) {
      StateSet& e = matrix.node_rows[t][c];
      // Zero is left only where an entry was cleared and no state followed. It is changed before
      // the count below, so it is counted as missing too.
      if (e == 0) {
        e = MISSING;
        unspecified = true;
      }
      if (e == MISSING) ++missing;
    }
  if (unspecified) print_text(stdout, "\a   NREAD WARNING: some entries unspecified -- changed to missing\n");
  // The has_data flags are judged only in the by-taxon layout.
  if (!r.by_char)
    for (int t = 0; t < matrix.ntax; ++t)
      if (!arrays.has_data[t])
        print_text(stdout, "   NREAD WARNING: %-10s (taxon %3i) - only missing entries...\n", matrix.taxon_names[t], t);
  if (r.changes && from_keyboard) print_text(stdout, "Leaving reading mode...\n");
  else print_text(stdout, "Matrix successfully read, with %li missing entries...\n", missing);
  status_flags |= matrix_loaded;
  for (int c = 0; c < matrix.nchar; ++c) {
    // With nread= the weights and step settings of the loaded matrix are kept; a new matrix starts
    // with 1 for both.
    if (!r.changes) {
      chars.weight[c] = 1;
      chars.tree_steps[c] = 1;
    }
    chars.polymorphic[c] = 0;
  }
  compute_char_stats();
  note_matrix_changed();
  status_flags &= ~ref_defined;
  load_default_comb();
}

// Reads the ntax taxon names (at most ten characters each).  0 after an
// error was reported.
int read_taxon_names() {
  set_prompt("tnames >");
  const int saved = keep_case;
  keep_case = 1;
  int c;
  // Semicolons before the first name are skipped with the blanks, so one left after the character
  // names does no harm.
  do c = next_char();
  while (is_white(c) || c == ';');
  int ok = 1;
  for (int i = 0; i < matrix.ntax && ok; ++i) {
    if (i > 0) {
      do c = next_char();
      while (is_white(c));
    }
    if (c == ';') {
      keep_case = saved;
      error_reset();
      print_text(stdout, "***Encountered semicolon when reading name of taxon %i...\n", i);
      return 0;
    }
    char name[TAXON_NAME_MAX + 1];
    int n = 0;
    bool too_long = false;
    while (!is_white(c) && c != ';') {
      // Ten characters are accepted; the eleventh marks the name as too long, and reading goes on
      // to its end before the error is shown.
      if (n < TAXON_NAME_MAX) name[n++] = static_cast<char>(c);
      else too_long = true;
      c = next_char();
    }
    name[n] = 0;
    if (too_long) {
      keep_case = saved;
      error_reset();
      print_text(stdout, "***Taxon name too long: %s-...\n", name);
      return 0;
    }
    std::memcpy(matrix.taxon_names[i], name, static_cast<size_t>(n) + 1);
    // A semicolon may close only the last name; after an earlier one the list is too short for
    // ntax.
    if (c == ';' && i < matrix.ntax - 1) {
      keep_case = saved;
      error_reset();
      print_text(stdout, "***Encountered semicolon when reading name of taxon %i...\n", i);
      return 0;
    }
  }
  keep_case = saved;
  // An optional ";" after the names (or right after the last one).
  if (c != ';') {
    do c = next_char();
    while (is_white(c));
    if (c != ';') {
      // The character belongs to the data that follow, so it goes back.
      unread_char(c);
      current_char = ' ';
    }
  }
  return 1;
}

// A failed new matrix is thrown away whole: no half-read matrix or names stay.
int discard_partial() {
  free_matrix_storage();
  return 0;
}

// Until allocate_data runs, a failure needs only the name draft dropped; after it, every failure
// goes through discard_partial.
int read_new_matrix(NamedRead& r) {
  if ((status_flags & matrix_loaded) && !discard_question()) return 0;
  // Noted before reading starts, since a command file may end on the way and leave the keyboard as
  // the input.
  const bool from_keyboard = reading_keyboard();
  int c;
  do c = next_char();
  while (is_white(c));
  if (c == '\'') {
    if (!read_title()) return 0;
  } else {
    unread_char(c);
    current_char = ' ';
  }
  // The title is past, so quote characters no longer need to be taken literally.
  quotes_literal = 0;
  set_prompt("Nchar/Ntax> ");
  at_command_start = 0;
  // A missing word counts as 0 and is refused like a written 0 or a negative count.
  long nchar = read_word() ? count_value(word) : 0;
  if (nchar <= 0) return report_error(Err::NoCharacters);
  long ntax = read_word() ? count_value(word) : 0;
  if (ntax < 4) {
    matrix.ntax = matrix.nchar = 0;
    return report_error(Err::TooFewTaxa);
  }
  if (ntax > MAX_TAXA || nchar > MAX_CHARS) {
    error_reset();
    if (ntax > MAX_TAXA) print_text(stdout, "***Too many taxa (%li), the maximum is %i\n", ntax, MAX_TAXA);
    else print_text(stdout, "***Too many characters (%li), the maximum is %i\n", nchar, MAX_CHARS);
    return 0;
  }
  set_prompt("cnames >");
  // The names are read into a draft because the matrix storage does not exist yet; they are
  // committed once it has been allocated.
  NameDraft d;
  if (!start_name_draft(d, static_cast<int>(nchar))) return 0;
  if (!read_name_entries(d, false)) {
    drop_name_draft(d);
    return 0;
  }
  matrix.ntax = static_cast<int>(ntax);
  matrix.nchar = static_cast<int>(nchar);
  allocate_data();
  commit_name_draft(d);
  // Taken from the draft before it is dropped.
  last_named_char = d.last;
  drop_name_draft(d);
  for (int j = 0; j < matrix.nchar; ++j) chars.flags[j] = 0;
  // Taxa and characters that the data never mention stay missing without the "unspecified"
  // warning, which is for entries cleared to 0.
  for (int t = 0; t < matrix.ntax; ++t)
    for (int j = 0; j < matrix.nchar; ++j) matrix.node_rows[t][j] = MISSING;
  if (!read_taxon_names() || !check_names(false)) return discard_partial();
  int ok = r.by_char ? read_by_character(r) : read_by_taxon(r);
  if (!ok) return discard_partial();
  finish(r, from_keyboard);
  return 1;
}

// Works directly in the loaded matrix and keeps no copy, so what was read before an error stays
// changed.
int read_changes(NamedRead& r) {
  if (!(status_flags & matrix_loaded)) {
    error_reset();
    print_text(stdout, "***Can't read data with nread=...\n");
    return 0;
  }
  if (!check_names(true)) return 0;
  const bool from_keyboard = reading_keyboard();
  // Every taxon counts as having data already, so finish does not warn about those that the
  // changes leave out.
  std::memset(arrays.has_data, 1, static_cast<size_t>(matrix.ntax));
  int ok = r.by_char ? read_by_character(r) : read_by_taxon(r);
  // Needed after an error as well: entries cleared to 0 must become missing and the statistics
  // must fit the altered rows.
  finish(r, from_keyboard);
  return ok;
}

}  // namespace

// matrix.ntax and matrix.nchar must be set before the call. Gives 0 when one of the three arrays
// could not be made.
int allocate_nread_arrays() {
  const size_t t = static_cast<size_t>(matrix.ntax) + 1;
  arrays.targets = zeroed<uint8_t>(t);
  arrays.has_data = zeroed<uint8_t>(t);
  arrays.chosen = zeroed<uint8_t>(static_cast<size_t>(matrix.nchar));
  return arrays.targets && arrays.has_data && arrays.chosen;
}

void release_nread_arrays() {
  give_back(arrays.targets);
  give_back(arrays.has_data);
  give_back(arrays.chosen);
}

// The layout letter comes before the option, with blanks allowed between them: "t =" means changes
// by character. Without an option, the character read is put back as the start of a new matrix.
int cmd_nread() {
  set_prompt("nread >");
  quotes_literal = 1;
  NamedRead r;
  int c;
  do c = next_char();
  while (is_white(c));
  if (c == 't') {
    r.by_char = true;
    do c = next_char();
    while (is_white(c));
  }
  int opt = 0;
  if (c == '=' || c == '*' || c == '-' || c == '+') {
    opt = c;
    current_char = ' ';
  } else {
    unread_char(c);
    current_char = ' ';
  }
  // Nothing to read is not an error. The semicolon has been put back, so the end of the command is
  // still in the input.
  if (c == ';') {
    quotes_literal = 0;
    return 1;
  }
  int ok;
  if (opt == '=') {
    quotes_literal = 0;
    r.changes = true;
    ok = read_changes(r);
  } else if (opt) {
    quotes_literal = 0;
    ok = write_named_matrix(r.by_char, opt);
  } else {
    ok = read_new_matrix(r);
  }
  // Reset on every path, because read_new_matrix can return before it has done so itself.
  quotes_literal = 0;
  keep_case = 0;
  return ok;
}
