// Character and state names: `cnames` defines, shows, searches and writes
// them; the checks a named matrix must pass before it is read or written.
#include "matrix/names.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/commands.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"

namespace {

// The limit covers the whole text of one entry: the name, the state names and the ';' between
// them. Buffers are two characters larger, so a full text of 160 still has room for its
// terminating zero.
constexpr int NAMES_MAX = 160;

bool is_white(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Next input character; when a command file ends the keyboard goes on.
int next_char() {
  // Put back after each failed read, so that a name running across the end of a command file is
  // still read with the case setting its reader chose.
  const int case_kept = keep_case;
  while (!read_char()) keep_case = case_kept;
  return current_char;
}

int next_nonblank() {
  int c;
  do c = next_char();
  while (is_white(c));
  return c;
}

void push_back(int c) {
  unread_char(c);
  // With a blank here, code that looks at current_char does not take the returned character a
  // second time.
  current_char = ' ';
}

// The result is the failure value 0, so that a caller can report and leave in one statement.
int shown_error(const char* text) {
  error_reset();
  print_text(stdout, "%s", text);
  return 0;
}

int wrong_character(int n) {
  report_error(Err::WrongCharacter);
  print_text(stdout, "%i\n", n);
  return 0;
}

// The text of character c as the draft would leave it.
const char* draft_text(const NameDraft& d, int c, bool existing) {
  // `given` is tested before the text: a character the draft makes unnamed has `given` set and a
  // null text, and its old name must not show through.
  if (d.given[c]) return d.texts[c];
  return existing ? char_names(c) : nullptr;
}

// Reads a word of at most `room`-1 characters (the rest is dropped), case
// kept, ended by white space or `stop` (left unread).
void read_plain_word(char* buf, int room, int stop) {
  const int saved = keep_case;
  keep_case = 1;
  int c = next_char();
  int n = 0;
  while (!is_white(c) && c != stop) {
    // Reading goes on when the buffer is full, so that the tail of a long word is not taken for
    // the next word.
    if (n < room - 1) buf[n++] = static_cast<char>(c);
    c = next_char();
  }
  buf[n] = 0;
  keep_case = saved;
  if (c == stop) push_back(c);
}

// The character of an entry: after '{' a number, '+' or '=' and a name.
// -1 after an error.
int entry_character(NameDraft& d, bool existing) {
  int c = next_nonblank();
  if (std::isdigit(c)) {
    push_back(c);
    int n = read_number();
    // wrong_character returns 0, which would be a valid character number here; subtracting one
    // turns it into the error value -1.
    if (n < 0 || n >= d.nchar) return wrong_character(n) - 1;
    d.last = n;
    return n;
  }
  if (c == '+') {
    // While `last` is -1, '+' means character 0; after "{4 ...;" it means 5. An '=' entry leaves
    // `last` alone, so a later '+' goes on from the last number or '+'.
    int n = d.last + 1;
    if (n >= d.nchar) return wrong_character(n) - 1;
    d.last = n;
    return n;
  }
  if (c == '=') {
    char name[NAMES_MAX + 2];
    // With -1 as the stop only white space ends the name, so a ';' typed against it would become
    // part of it. A word cut off by the buffer still has 161 characters, more than any text
    // entry_words accepts, so cutting cannot make it match.
    read_plain_word(name, sizeof name, -1);
    for (int ch = 0; ch < d.nchar; ++ch) {
      const char* t = draft_text(d, ch, existing);
      if (t && name_word_matches(name, t, char_name_length(t), true)) return ch;
    }
    error_reset();
    print_text(stdout, "***No character named '%s'...\n", name);
    return -1;
  }
  shown_error("***Number, '=' or '+' expected after '{'\n");
  return -1;
}

// The words of one entry up to ';', joined by ';' with '_' as a blank.
// 0 after an error.
int entry_words(char* text, int ch) {
  const int saved = keep_case;
  keep_case = 1;
  int n = 0;
  bool in_word = false;
  int ok = 1;
  // "color red blue_green;" becomes "color;red;blue green": the first word is the character's
  // name, the following ones name states 0, 1 and so on. A ';' is put in only when a new word
  // starts, so runs of white space and blanks before the closing ';' leave no empty names.
  for (;;) {
    int c = next_char();
    if (c == ';') break;
    if (is_white(c)) {
      in_word = false;
      continue;
    }
    // Refused at any place in the entry, so that one lacking its ';' stops here and does not
    // swallow the entry after it.
    if (c == '{') {
      error_reset();
      print_text(stdout, "***Ch. %i: Can't use '{' for a name\n", ch);
      ok = 0;
      break;
    }
    if (!in_word && n > 0) {
      if (n >= NAMES_MAX) {
        // A count one above the limit marks the overflow; it is reported after the loop, once
        // keep_case has been restored.
        n = NAMES_MAX + 1;
        break;
      }
      text[n++] = ';';
    }
    in_word = true;
    if (n >= NAMES_MAX) {
      n = NAMES_MAX + 1;
      break;
    }
    text[n++] = c == '_' ? ' ' : static_cast<char>(c);
  }
  keep_case = saved;
  if (ok && n > NAMES_MAX) {
    error_reset();
    print_text(stdout, "***Char/States names for ch. %i too long...\n", ch);
    ok = 0;
  }
  text[ok ? n : 0] = 0;
  return ok;
}

// The names of character c printed as "   char. %i: name" and its states
// (the lines of cnames N and of the search).
void print_char_names(FILE* o, int c, bool with_settings) {
  // Callers must have made sure that c is named, because the text is searched without a null
  // check.
  const char* t = char_names(c);
  const int len = char_name_length(t);
  print_text(o, "   char. %i: %.*s", c, len, t);
  const bool states = t[len] == ';';
  if (with_settings) {
    if (!states) print_text(o, " (states unnamed)");
    if (settings.report) {
      print_text(o, (chars.flags[c] & inactive) ? "   [inactive," : "   [active,");
      print_text(o, " weight=%i,", chars.weight[c]);
      print_text(o, (chars.flags[c] & nonadditive) ? " nonadditive]" : " additive]");
    }
  }
  // At each turn p stands on the ';' before a state name. For "color;red;blue" that prints 0: red
  // and 1: blue, and p then reaches the terminating zero, which ends the loop.
  const char* p = t + len;
  for (int s = 0; *p == ';'; ++s) {
    const char* start = p + 1;
    const char* end = std::strchr(start, ';');
    if (!end) end = start + std::strlen(start);
    print_text(o, "\n      %i: %.*s", s, static_cast<int>(end - start), start);
    p = end;
  }
  if (!with_settings && !states) print_text(o, " (states unnamed)\n");
  else print_text(o, "\n");
}

// An unnamed character is an answer, not an error, so it returns 1; only a number outside the
// matrix fails.
int show_character() {
  int n = read_number();
  if (n < 0 || n >= matrix.nchar) return wrong_character(n);
  if (!char_names(n)) {
    print_text(stdout, "Char. %i is unnamed !!!\n", n);
    return 1;
  }
  print_char_names(out.output, n, false);
  return 1;
}

// Lists the characters whose names begin with the typed word. If ';' comes at once the word is
// empty and matches every named character, so all of them are listed.
int search_names() {
  if (!matrix.names_defined) return shown_error("***Character names undefined\n");
  set_prompt("Name? ");
  int c = next_nonblank();
  char typed[64];
  int n = 0;
  bool too_long = false;
  while (!is_white(c) && c != ';') {
    // At most 19 characters are kept, but a longer word is read to its end before it is refused.
    if (n < 19) typed[n++] = static_cast<char>(c);
    else too_long = true;
    c = next_char();
  }
  typed[n] = 0;
  if (c == ';') push_back(c);
  if (too_long) return shown_error("***String too long...\n");
  int found = 0;
  for (int ch = 0; ch < matrix.nchar; ++ch) {
    const char* t = char_names(ch);
    if (!t || !name_word_matches(typed, t, char_name_length(t), false)) continue;
    print_char_names(out.output, ch, true);
    ++found;
  }
  if (!found) print_text(out.output, "  No character name matches string...\n");
  return 1;
}

int define_names() {
  NameDraft d;
  if (!start_name_draft(d, matrix.nchar)) return 0;
  // Lets '+' go on from where the previous successful `cnames` stopped. The new position is stored
  // only on success, together with the names.
  d.last = last_named_char;
  int ok = read_name_entries(d, true);
  if (ok) {
    commit_name_draft(d);
    last_named_char = d.last;
  }
  // Needed after a commit too: the texts handed over are null in the draft by then, so only its
  // arrays and any texts left are freed.
  drop_name_draft(d);
  return ok;
}

}  // namespace

int start_name_draft(NameDraft& d, int nchar) {
  d.nchar = nchar;
  d.last = -1;
  d.texts = zeroed<char*>(static_cast<size_t>(nchar));
  d.given = zeroed<uint8_t>(static_cast<size_t>(nchar));
  if (d.texts && d.given) return 1;
  // One of the two arrays may have been allocated, so the draft is dropped here and callers need
  // not do it after a failure.
  drop_name_draft(d);
  return shown_error("***Not enough memory to define names\n");
}

void drop_name_draft(NameDraft& d) {
  // The texts must go before the array that holds their pointers. The pointers are nulled at the
  // end, so a second drop does not walk freed memory.
  if (d.texts)
    for (int c = 0; c < d.nchar; ++c) give_back(d.texts[c]);
  give_back(d.texts);
  give_back(d.given);
  d.texts = nullptr;
  d.given = nullptr;
}

int read_name_entries(NameDraft& d, bool existing) {
  for (;;) {
    int c = next_nonblank();
    if (c != '{') {
      push_back(c);
      return 1;
    }
    int ch = entry_character(d, existing);
    if (ch < 0) return 0;
    char text[NAMES_MAX + 2];
    if (!entry_words(text, ch)) return 0;
    // A character may be given twice in one draft; the later entry replaces the earlier text.
    give_back(d.texts[ch]);
    d.texts[ch] = nullptr;
    d.given[ch] = 1;
    // An entry without words, such as "{3 ;", leaves the text null with `given` set, and the
    // commit then makes character 3 unnamed.
    if (text[0]) {
      d.texts[ch] = text_copy(text);
      if (!d.texts[ch]) {
        error_reset();
        print_text(stdout, "***Not enough memory for names of ch. %i...\n", ch);
        return 0;
      }
    }
  }
}

void commit_name_draft(NameDraft& d) {
  for (int c = 0; c < d.nchar && c < matrix.nchar; ++c) {
    if (!d.given[c]) continue;
    give_back(chars.names[c]);
    // Ownership of the text moves to the matrix; the draft's pointer is nulled below so that
    // drop_name_draft does not free a name in use.
    chars.names[c] = d.texts[c];
    chars.named[c] = d.texts[c] ? 1 : 0;
    d.texts[c] = nullptr;
    d.given[c] = 0;
  }
  matrix.names_defined = 1;
}

int char_name_length(const char* text) {
  const char* semi = std::strchr(text, ';');
  return semi ? static_cast<int>(semi - text) : static_cast<int>(std::strlen(text));
}

// c must be within the matrix, as it is not checked here. The result points into the stored text,
// so it is no longer valid once a commit replaces that name.
const char* char_names(int c) {
  if (!matrix.names_defined || !chars.names || !chars.named || !chars.named[c]) return nullptr;
  return chars.names[c];
}

int state_name_count(const char* text) {
  int n = 0;
  // Each state name follows one ';', so counting them is enough: "color;red;blue" has 2.
  for (const char* p = text; (p = std::strchr(p, ';')); ++p) ++n;
  return n;
}

bool name_word_matches(const char* typed, const char* name, int len, bool whole) {
  int k = 0;
  for (; typed[k]; ++k) {
    // '?' stands for exactly one character, so a word longer than the name fails even if it ends
    // in '?'. For example "bl?e_g" matches the beginning of "Blue green", but not with `whole`,
    // since 6 of 10 characters are covered.
    if (k >= len) return false;
    int a = std::tolower(static_cast<unsigned char>(typed[k]));
    int b = std::tolower(static_cast<unsigned char>(name[k]));
    if (a == '_') a = ' ';
    if (a != '?' && a != b) return false;
  }
  return !whole || k == len;
}

int check_names(bool active_only) {
  if (!matrix.names_defined) return shown_error("***Must name ALL active characters...\n");
  int ok = 1;
  // Some checks below only print. This records whether error_reset has been called, so that the
  // end of the function can make up for it.
  bool reset_done = false;
  const int nchar = matrix.nchar;
  auto checked = [&](int c) { return !active_only || !(chars.flags[c] & inactive); };
  for (int c = 0; c < nchar; ++c)
    if (checked(c) && !char_names(c)) {
      print_text(stdout, "***Char. %i, unnamed...\n", c);
      ok = 0;
    }
  for (int c = 0; c < nchar; ++c) {
    const char* t = checked(c) ? char_names(c) : nullptr;
    if (!t) continue;
    if (t[0] == '+') {
      print_text(stdout, "***Can't start character name with '+' (char. %i)...\n", c);
      ok = 0;
    }
    for (const char* p = t; *p; ++p)
      if (*p == '[' || *p == ']') {
        print_text(stdout, "***'%c' in char/state names for character %i...\n", *p, c);
        ok = 0;
        break;
      }
  }
  for (int c = 0; c < nchar; ++c) {
    const char* t = checked(c) ? char_names(c) : nullptr;
    if (!t) continue;
    int highest = -1;
    for (int i = 0; i < matrix.ntax; ++i) {
      StateSet e = matrix.node_rows[i][c];
      // Entries with no state bits must be skipped, as __builtin_clz is undefined for zero; wholly
      // missing ones say nothing about the states used.
      if (e == MISSING || !(e & MISSING)) continue;
      // The highest set bit is the largest state: for 0x5 (states 0 and 2) clz gives 29 and h is
      // 2. States count from 0, so at least three names are then needed. If no entry counts,
      // `highest` stays -1 and the check passes without state names.
      int h = 31 - __builtin_clz(static_cast<unsigned>(e & MISSING));
      if (h > highest) highest = h;
    }
    const int named_states = state_name_count(t);
    if (highest >= named_states) {
      error_reset();
      reset_done = true;
      print_text(stdout, "***Char. %i, largest state is %i, only %i states named...\n", c, highest,
                 named_states);
      ok = 0;
    }
  }
  for (int a = 0; a < nchar; ++a) {
    const char* ta = checked(a) ? char_names(a) : nullptr;
    if (!ta) continue;
    const int la = char_name_length(ta);
    for (int b = a + 1; b < nchar; ++b) {
      const char* tb = checked(b) ? char_names(b) : nullptr;
      // Only the names proper are compared, so different characters may share state names.
      if (!tb || char_name_length(tb) != la || strncasecmp(ta, tb, static_cast<size_t>(la)) != 0)
        continue;
      error_reset();
      reset_done = true;
      print_text(stdout, "***Chars. %i and %i have duplicate names...\n", a, b);
      ok = 0;
    }
  }
  // Taxa are compared whatever active_only says.
  for (int a = 0; a < matrix.ntax; ++a)
    for (int b = a + 1; b < matrix.ntax; ++b)
      if (strcasecmp(matrix.taxon_names[a], matrix.taxon_names[b]) == 0) {
        error_reset();
        reset_done = true;
        print_text(stdout, "***Taxa %i and %i have duplicate names...\n", a, b);
        ok = 0;
      }
  for (int c = 0; c < nchar; ++c) {
    const char* t = checked(c) ? char_names(c) : nullptr;
    if (!t) continue;
    const int len = char_name_length(t);
    for (int i = 0; i < matrix.ntax; ++i) {
      const char* tn = matrix.taxon_names[i];
      if (static_cast<int>(std::strlen(tn)) != len) continue;
      bool same = true;
      for (int k = 0; k < len && same; ++k) {
        // Taxon names may hold '_' where character names hold a blank, so it is converted first:
        // taxon "Blue_green" clashes with character "blue green".
        int x = tn[k] == '_' ? ' ' : std::tolower(static_cast<unsigned char>(tn[k]));
        same = x == std::tolower(static_cast<unsigned char>(t[k]));
      }
      if (!same) continue;
      error_reset();
      reset_done = true;
      print_text(stdout, "***Char. %i and taxon %i have the same name...\n", c, i);
      ok = 0;
    }
  }
  // A failure found only by the checks without error 0 still ends what
  // was being read.
  if (!ok && !reset_done) error_reset();
  return ok;
}

void write_names_text(FILE* o, const char* text, int len) {
  for (int k = 0; k < len; ++k) {
    char ch = text[k];
    // Undoes what entry_words did: "color;blue green" is written as "color blue_green".
    print_char(ch == ';' ? ' ' : ch == ' ' ? '_' : ch, o);
  }
}

void write_cnames(bool active_only) {
  FILE* o = out.output;
  print_text(o, "\ncnames\n");
  // Numbers count the characters written, not their places in the matrix: with character 1
  // inactive and left out, character 2 is written as 1. Unnamed characters still use up a number,
  // so the names after them stay in step.
  int p = 0;
  for (int c = 0; c < matrix.nchar; ++c) {
    if (active_only && (chars.flags[c] & inactive)) continue;
    if (const char* t = char_names(c)) {
      print_text(o, "\n{%3i", p);
      // A name that begins with a digit would join the number.
      if (std::isdigit(static_cast<unsigned char>(t[0]))) print_char(' ', o);
      write_names_text(o, t, static_cast<int>(std::strlen(t)));
      print_char(';', o);
    }
    ++p;
  }
  print_text(o, "\n;\n");
}

int cmd_cnames() {
  set_prompt("cnames >");
  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  read_option();
  switch (option_char) {
    case 0: break;
    case '*':
    case '-':
      if (!matrix.names_defined) return report_error(Err::NoCharacterNames);
      write_cnames(option_char == '-');
      return 1;
    case '$': return search_names();
    default: return report_error(Err::WrongArgument);
  }
  // The first character is only looked at and given back, because the chosen function reads it
  // again. A digit always means a character number here, so a name beginning with a digit can be
  // searched only through '$'.
  int c = next_nonblank();
  push_back(c);
  if (c == '{') return define_names();
  if (std::isdigit(c)) return show_character();
  if (c == ';') return 1;
  return search_names();
}
