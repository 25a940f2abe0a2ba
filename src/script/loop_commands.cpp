// loop: reads the bounds and the body of a loop and starts it.  The turns
// themselves are run by the reader (io/variables.h).
#include <cctype>
#include <cstring>

#include "io/output.h"
#include "io/reader.h"
#include "platform/alloc.h"
#include "script/expressions.h"
#include "script/script_commands.h"

namespace {

constexpr size_t BODY_GROWTH = 10;

int too_many_levels() {
  error_reset();
  print_text(stdout, "***Only %i levels of looping admitted...\n", MAX_LOOPS);
  return 0;
}

// The body being read, with its buffer.
struct BodyText {
  char* text = nullptr;
  size_t len = 0;
  size_t cap = 0;
  ~BodyText() { give_back(text); }
  bool add(char c) {
    if (len + 1 >= cap) {
      if (!resize_array(text, cap + BODY_GROWTH)) return false;
      cap += BODY_GROWTH;
    }
    text[len++] = c;
    text[len] = 0;
    return true;
  }
  char* release() {
    char* t = text;
    text = nullptr;
    return t;
  }
};

// Reading a body: case kept, quotes literal; given back on every way out.
struct BodyReading {
  int saved_keep_case = keep_case;
  int saved_quotes = quotes_literal;
  BodyReading() {
    keep_case = 1;
    quotes_literal = 1;
  }
  ~BodyReading() { end(); }
  void end() {
    keep_case = saved_keep_case;
    quotes_literal = saved_quotes;
  }
};

// Reads the body up to the "stop" that closes it (not stored).  0 after an
// error (reported).
int read_body(BodyText& body) {
  BodyReading reading;
  ResetWatch watch;
  int depth = 1;
  char letters[7];
  int gathered = 0;
  bool after_blank = true;  // blanks before the first character are dropped
  for (;;) {
    if (!read_char()) return 0;
    if (watch.fired()) return 0;
    int c = current_char;
    if (c == '\n' || c == '\t') c = ' ';
    const bool letter = std::isalpha(c) != 0;
    if (!letter && gathered > 0) {
      letters[gathered] = 0;
      gathered = 0;
      if (!std::strcmp(letters, "stop")) {
        if (--depth == 0) {
          body.len -= 4;
          body.text[body.len] = 0;
          return 1;
        }
      } else if (!std::strcmp(letters, "loop")) {
        if (++depth > MAX_LOOPS) {
          reading.end();
          return too_many_levels();
        }
      }
    }
    if (letter) {
      // Letters are gathered six at a time: a seventh starts again.
      if (gathered == 6) gathered = 0;
      letters[gathered++] = static_cast<char>(std::tolower(c));
    }
    if (c == ' ' && after_blank) continue;
    after_blank = c == ' ';
    if (!body.add(static_cast<char>(c))) {
      reading.end();
      return report_error(Err::LoopMemory);
    }
  }
}

// FROM or TO: 0 after a failure (reported).
int bound(const char* prompt_text, int& value) {
  set_prompt(prompt_text);
  ResetWatch watch;
  value = eval_term();
  if (watch.fired()) return 0;
  if (!expr_ok) {
    error_reset();
    print_text(stdout, "   Expected number or expression...\n");
    return 0;
  }
  return 1;
}

}  // namespace

int cmd_loop() {
  set_prompt("loop >");
  if (loops.level + 1 >= MAX_LOOPS) return too_many_levels();
  BodyText body;
  body.text = zeroed<char>(BODY_GROWTH);
  if (!body.text) return report_error(Err::LoopMemory);
  body.cap = BODY_GROWTH;
  int from = 0, to = 0;
  if (!bound("from: ", from)) return 0;
  ResetWatch watch;
  int64_t step = 0;
  const int c = next_nonblank();
  if (c < 0) return 0;
  if (c == '+' || c == '-') {
    set_prompt("increment: ");
    const int n = read_number();
    if (watch.fired()) return 0;
    if (n < 1) {
      error_reset();
      print_text(stdout, "***Give increment/decrement\n");
      return 0;
    }
    step = n;
  } else {
    give_back_char(c);
  }
  if (!bound("to: ", to)) return 0;
  if (step == 0) step = from < to ? 1 : -1;
  else if (from > to) step = -step;
  const int64_t end = step > 0 ? static_cast<int64_t>(to) + 1 : static_cast<int64_t>(to) - 1;
  set_prompt("execute: ");
  if (!read_body(body)) return 0;
  const size_t len = body.len;
  return start_loop(from, step, end, body.release(), len);
}
