// Evaluating one expression: numbers, state sets, and the words of
// expression_words.cpp; the reading steps the words share and the value
// errors.
#include "script/expressions.h"

#include <cctype>
#include <cstring>

#include "io/output.h"
#include "io/reader.h"
#include "io/session.h"
#include "matrix/matrix.h"
#include "script/expression_reading.h"
#include "trees/tree_store.h"

int expr_ok = 0;
char expr_word[50] = "";
int in_bracket = 0;

namespace {

bool blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void copy_word(const char* text) {
  std::strncpy(expr_word, text, sizeof expr_word - 1);
  expr_word[sizeof expr_word - 1] = 0;
}

// A set of states: every digit up to the closing brace sets its bit.  A
// ";" ends the set as well (it is left for the command), so that a brace
// left open cannot swallow the rest of a command file.
int read_state_set() {
  int value = 0;
  for (;;) {
    if (!read_char()) {
      expr_ok = 0;
      return 0;
    }
    if (current_char == '}') break;
    if (current_char == ';') {
      read_again(';');
      return value;
    }
    if (std::isdigit(current_char)) value |= 1 << (current_char - '0');
  }
  current_char = ' ';
  return value;
}

// The first taxon whose name begins with `w` (case ignored), or -1.
int taxon_by_prefix(const char* w) {
  const size_t n = std::strlen(w);
  if (n == 0 || !matrix.taxon_names) return -1;
  for (int t = 0; t < matrix.ntax; ++t) {
    const char* name = matrix.taxon_names[t];
    size_t i = 0;
    while (i < n && name[i] &&
           std::tolower(static_cast<unsigned char>(name[i])) == std::tolower(static_cast<unsigned char>(w[i])))
      ++i;
    if (i == n) return t;
  }
  return -1;
}

int unrecognized(const char* w) {
  if (std::strcmp(w, "tree") != 0) print_text(stdout, "***'%s' is unrecognized...\n", w);
  expr_ok = 0;
  return 0;
}

}  // namespace

// ---- Reading steps shared by the words ----

int next_nonblank_char() {
  do {
    if (!read_char()) return -1;
  } while (blank(current_char));
  return current_char;
}

void read_again(int c) {
  unread_char(c);
  current_char = ' ';
}

int peek_nonblank() {
  int c = next_nonblank_char();
  if (c >= 0) read_again(c);
  return c;
}

void settle_end_char() {
  if (!read_char()) return;
  if (!blank(current_char)) read_again(current_char);
}

int word_error(const char* name, int code) {
  copy_word(name);
  return value_error(code);
}

int errors_so_far() { return run_status.errors_reported; }

int inner_failure(const char* name, int code, int errors_before) {
  if (errors_so_far() == errors_before) word_error(name, code);
  expr_ok = 0;
  return 0;
}

int open_bracket(const char* name) {
  int c = next_nonblank_char();
  if (c == '[') return 1;
  if (c < 0) {
    expr_ok = 0;
    return 0;
  }
  read_again(c);
  word_error(name, 0);
  return 0;
}

int close_bracket(const char* name) {
  int c = next_nonblank_char();
  if (c == ']') {
    settle_end_char();
    return 1;
  }
  if (c < 0) {
    expr_ok = 0;
    return 0;
  }
  read_again(c);
  word_error(name, 0);
  return 0;
}

int expression_argument(bool node_name) {
  const int saved = in_bracket;
  in_bracket = node_name ? 1 : 0;
  const int v = eval_term();
  in_bracket = saved;
  return v;
}

int number_argument(bool* failed) {
  const int before = errors_so_far();
  const int v = read_number();
  *failed = errors_so_far() != before;
  // read_number leaves a character it pushed back in current_char as well;
  // it is to be read again only.  A blank it ended on stays (a newline
  // still brings the prompt).
  if (!blank(current_char)) current_char = ' ';
  return v;
}

// ---- The error of an expression ----

int value_error(int code) {
  // The line comes before the error reset; muted output lets it through,
  // as it lets the reporter's own message through.
  if (mute != 0) mute = 2;
  print_text(stdout, "***Error reading value for '%s':\n", expr_word);
  expr_ok = 0;
  report_error(Err::Shown);
  switch (code) {
    case 0: print_text(stdout, "'%s' refers to []...\n", expr_word); break;
    case 1: print_text(stdout, "Only %i characters in matrix...\n", matrix.nchar); break;
    case 3: print_text(stdout, "Only %i trees in memory...\n", store.ntrees); break;
    case 4: print_text(stdout, "Expected positive number...\n"); break;
    case 6: print_text(stdout, "No current tree...\n"); break;
    default: break;  // code 5: the caller prints its own line
  }
  expr_ok = 0;
  return 0;
}

// ---- Evaluating one expression ----

int eval_term() {
  expr_ok = 1;
  const int c = next_nonblank_char();
  if (c < 0) {
    expr_ok = 0;
    return 0;
  }
  if (c == '{') return read_state_set();
  if (std::isdigit(c)) {
    read_again(c);
    bool failed = false;
    const int v = number_argument(&failed);
    if (failed) {
      expr_ok = 0;
      return 0;
    }
    return v;
  }
  if (c == ';') {
    // The end of the command: no expression, and the ";" stays for it.
    read_again(c);
    copy_word(";");
    return unrecognized(expr_word);
  }
  read_again(c);
  at_command_start = 1;
  const int got = read_word();
  at_command_start = 0;
  if (!got) {
    expr_ok = 0;
    return 0;
  }
  // An over-long word is cut at the blank or ";" after it: the ";" still
  // ends the command.
  if (current_char == ';') read_again(';');
  char name[sizeof word];
  std::memcpy(name, word, sizeof name);
  name[sizeof name - 1] = 0;
  copy_word(name);
  int value = 0;
  if (eval_expression_word(name, &value)) {
    copy_word(name);
    return value;
  }
  if (in_bracket) {
    const int t = taxon_by_prefix(name);
    if (t >= 0) return t;
  }
  return unrecognized(name);
}
