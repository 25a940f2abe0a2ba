// The running loops: the turn texts the reader reads, the step from one
// turn to the next, and the display of where an error struck.
#include <cstdio>
#include <cstring>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "io/variables.h"
#include "platform/alloc.h"
#include "platform/console.h"
#include "platform/saturate.h"

LoopStack loops = {0, -1, {}, 0};

namespace {

void free_loop(Loop& lp) {
  give_back(lp.body);
  give_back(lp.turn);
  lp = Loop{};
}

int counter_of(int k) { return clamp_to_int(loops.loop[k].counter); }

bool past_end(const Loop& lp) { return lp.step > 0 ? lp.counter >= lp.end : lp.counter <= lp.end; }

// Drops the innermost loop and its buffers, and gives the reader back the
// text the loop was read from.
void drop_innermost() {
  if (loops.level < 0) return;
  free_loop(loops.loop[loops.level]);
  --loops.level;
  if (loops.level < 0) {
    loops.active = 0;
    if (inputs.input_level == 0) current_char = inputs.saved_char;
  }
  int& index = inputs.level[inputs.input_level].loop_index;
  if (index >= 0) --index;
  if (index < 0) loops.active = 0;
}

// "Press key for iteration ..." between turns while `pause` is on.  Returns
// 1 to go on, 0 when the loop was ended ('x') or every loop stopped ('.').
int pause_between_turns() {
  print_text(stdout, "Press key for iteration ");
  for (int k = 0; k <= loops.level; ++k) print_text(stdout, "%i ", counter_of(k));
  print_text(stdout, " ('x'= stop");
  if (loops.level > 0) print_text(stdout, " this, '.' = all");
  print_text(stdout, ")...");
  int key = key_press();
  if (key >= 'A' && key <= 'Z') key += 'a' - 'A';
  erase_progress(80, ERASE_WIPE);
  if (key == 'x') {
    drop_innermost();
    current_char = '\n';
    return 0;
  }
  if (key == '.') {
    error_reset();
    print_text(stdout, "Iterations interrupted...\n");
    return 0;
  }
  return 1;
}

// Writes the turn's text: the body with the loop marks of this input level
// replaced by the counter.  0 when the text would outgrow its buffer (the
// error has been reported).
int build_turn(Loop& lp) {
  const int L = inputs.level[inputs.input_level].loop_index;
  const size_t limit = lp.body_len + LOOP_TURN_GROWTH;
  char number[24];
  const int n_len = std::snprintf(number, sizeof number, "%i", clamp_to_int(lp.counter));
  size_t out = 0;
  auto put = [&](const char* text, size_t len) -> bool {
    if (out + len > limit) return false;
    std::memcpy(lp.turn + out, text, len);
    out += len;
    return true;
  };
  const char* b = lp.body;
  const size_t n = lp.body_len;
  bool fits = true;
  for (size_t i = 0; i < n && fits;) {
    if (b[i] != '#') {
      fits = put(b + i, 1);
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < n && b[i + run] == '#') ++run;
    if (run == 1 && i + 1 < n && b[i + 1] >= '0' && b[i + 1] <= '9') {
      if (b[i + 1] - '0' - 1 == L) {
        fits = put(number, static_cast<size_t>(n_len));
        i += 2;
      } else {
        fits = put(b + i, 1);  // the digit follows as an ordinary character
        ++i;
      }
      continue;
    }
    if (static_cast<long long>(run) - 1 == L) fits = put(number, static_cast<size_t>(n_len));
    else
      for (size_t r = 0; r < run && fits; ++r) fits = put("#", 1);
    i += run;
  }
  lp.turn_len = out;
  lp.turn[out] = 0;
  if (!fits) {
    // The error display ends with the last character written.
    lp.pos = out > 0 ? out - 1 : 0;
    const int counter = clamp_to_int(lp.counter);
    error_reset();
    print_text(stdout, "***Cannot expand string for iteration %i\n", counter);
    return 0;
  }
  return 1;
}

}  // namespace

bool loop_body_active() { return loops.active && loops.level >= 0; }
bool loop_running() { return loops.level >= 0; }

int loop_next_char() {
  Loop& lp = loops.loop[loops.level];
  if (lp.pos < lp.turn_len) return static_cast<unsigned char>(lp.turn[lp.pos++]);
  lp.pos = lp.turn_len + 1;
  return ';';
}

void loop_unread_char(int) {
  if (!loop_body_active()) return;
  Loop& lp = loops.loop[loops.level];
  if (lp.pos > 0) --lp.pos;
}

void loop_settle() {
  // A turn whose closing ";" has been read is over; the next one may end
  // the loop, and the loop around it may be over as well.
  while (loop_body_active() && loops.loop[loops.level].pos > loops.loop[loops.level].turn_len) {
    const uint32_t resets = loops.resets;
    const int level = loops.level;
    next_turn();
    if (loops.resets != resets || loops.level == level) break;
  }
}

void next_turn() {
  if (loops.level < 0) return;
  Loop& lp = loops.loop[loops.level];
  lp.counter += lp.step;
  if (past_end(lp)) {
    drop_innermost();
    std::strcpy(word, ";");
    return;
  }
  if (settings.pause_mode != 0 && !pause_between_turns()) return;
  if (inform) {
    print_text(stdout, "------------ ITERATION ");
    for (int k = 0; k <= loops.level; ++k) print_text(stdout, "%i ", counter_of(k));
    print_text(stdout, "-----------------\n");
  }
  if (!build_turn(lp)) return;
  lp.pos = 0;
  current_char = ' ';
  std::strcpy(word, ";");
}

void end_innermost_loop() { drop_innermost(); }

int start_loop(int64_t from, int64_t step, int64_t end, char* body, size_t body_len) {
  char* turn = zeroed<char>(body_len + 30);
  if (!turn || loops.level + 1 >= MAX_LOOPS) {
    give_back(body);
    give_back(turn);
    return report_error(Err::LoopMemory);
  }
  const bool none_before = loops.level < 0;
  const int k = loops.level + 1;
  loops.level = k;
  if (none_before && inputs.input_level == 0) inputs.saved_char = current_char;
  Loop& lp = loops.loop[k];
  lp.counter = from - step;
  lp.step = step;
  lp.end = end;
  lp.body = body;
  lp.body_len = body_len;
  lp.turn = turn;
  lp.turn_len = 0;
  lp.turn_cap = body_len + 30;
  lp.pos = 0;
  loops.active = 1;
  ++inputs.level[inputs.input_level].loop_index;
  next_turn();
  if (settings.timing) settings.timing = 2;
  return 1;
}

void loop_error_display() {
  if (!loop_body_active()) return;
  print_text(stdout, "ERROR in iteration ");
  for (int k = 0; k <= loops.level; ++k) print_text(stdout, "%i,", counter_of(k));
  print_text(stdout, " reading: ");
  const Loop& lp = loops.loop[loops.level];
  const size_t stop = lp.pos < lp.turn_len ? lp.pos : lp.turn_len;
  const size_t from = stop > 20 ? stop - 20 : 0;
  auto show = [](int c) {
    if (!keep_case && c >= 'A' && c <= 'Z') c += 'a' - 'A';
    print_char(c, stdout);
  };
  for (size_t i = from; i < stop; ++i) show(static_cast<unsigned char>(lp.turn[i]));
  // The closing ";" of a turn is shown only for a turn that has a text.
  if (lp.pos < lp.turn_len) show(static_cast<unsigned char>(lp.turn[lp.pos]));
  else if (lp.pos == lp.turn_len && lp.turn_len > 0) show(';');
  print_text(stdout, "<<---- \n");
}

void end_all_loops() {
  for (int k = 0; k < MAX_LOOPS; ++k) free_loop(loops.loop[k]);
  loops.level = -1;
  loops.active = 0;
  ++loops.resets;
  for (int i = 0; i <= MAX_INPUT_FILES; ++i) {
    inputs.level[i].loop_index = -1;
    inputs.level[i].loop_state = 0;
  }
}

void loop_save_level(int lv) {
  inputs.level[lv].loop_state = loop_body_active() ? 1 : 0;
  loops.active = 0;
}

void loop_leave_levels_above(int lv) {
  for (int i = MAX_INPUT_FILES; i > lv; --i) {
    InputLevel& L = inputs.level[i];
    for (int n = L.loop_index + 1; n > 0 && loops.level >= 0; --n) {
      free_loop(loops.loop[loops.level]);
      --loops.level;
    }
    L.loop_index = -1;
    L.loop_state = 0;
  }
  if (loops.level < 0) loops.active = 0;
}

void loop_restore_level(int lv) { loops.active = inputs.level[lv].loop_state && loops.level >= 0 ? 1 : 0; }
