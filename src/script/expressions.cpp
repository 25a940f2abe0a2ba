#include "script/expressions.h"

#include <cctype>
#include <cstring>

#include "io/output.h"
#include "io/reader.h"

int expr_ok = 0;
char expr_word[50] = "";
int in_bracket = 0;

namespace {

bool blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A set of states: every digit up to the closing brace sets its bit.
int read_state_set() {
  int value = 0;
  while (read_char()) {
    if (current_char == '}') break;
    if (std::isdigit(current_char)) value |= 1 << (current_char - '0');
  }
  current_char = ' ';
  return value;
}

}  // namespace

int value_error(int code) {
  (void)code;
  print_text(stdout, "***Error reading value for '%s':\n", expr_word);
  expr_ok = 0;
  report_error(Err::Shown);
  return 0;
}

int eval_term() {
  expr_ok = 1;
  do {
    if (!read_char()) {
      expr_ok = 0;
      return 0;
    }
  } while (blank(current_char));
  if (current_char == '{') return read_state_set();
  if (std::isdigit(current_char)) {
    unread_char(current_char);
    current_char = ' ';
    return read_number();
  }
  unread_char(current_char);
  current_char = ' ';
  at_command_start = 1;
  const int got = read_word();
  at_command_start = 0;
  std::strncpy(expr_word, got ? word : "", sizeof expr_word - 1);
  expr_word[sizeof expr_word - 1] = 0;
  if (std::strcmp(expr_word, "tree") != 0)
    print_text(stdout, "***'%s' is unrecognized...\n", expr_word);
  expr_ok = 0;
  return 0;
}
