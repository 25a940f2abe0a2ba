// The script words as the command loop meets them, and the small ones:
// inform, changetree, and the loop controls endloop, continue, setloop.
#include "script/script_words.h"

#include <cstring>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "script/script_commands.h"
#include "trees/clade_move.h"
#include "trees/tree_store.h"

// Matches the script words and hands each to its handler, whose 1 or 0 becomes the result of the
// command. The word list here and the chain in run_script_word have to agree: a word found only in
// the list would end in a plain 0 with no message printed. The handlers below read their own
// arguments through the shared reader and stop as soon as a ResetWatch has fired. The loop
// controls change the shared loop state and refuse to act outside a running loop body.
bool is_script_word(const char* w) {
  static const char* const words[] = {"if",     "ifnot", "var",    "set",        "loop",
                                      "endloop", "continue", "setloop", "end", "inform",
                                      "changetree", "else"};
  for (const char* s : words)
    if (std::strcmp(w, s) == 0) return true;
  return false;
}

int run_script_word() {
  const char* w = word;
  if (!std::strcmp(w, "var")) return cmd_var();
  if (!std::strcmp(w, "set")) return cmd_set();
  if (!std::strcmp(w, "if")) return cmd_if(false);
  if (!std::strcmp(w, "ifnot")) return cmd_if(true);
  if (!std::strcmp(w, "else")) return cmd_else();
  if (!std::strcmp(w, "end")) return 1;
  if (!std::strcmp(w, "loop")) return cmd_loop();
  if (!std::strcmp(w, "endloop")) return cmd_endloop();
  if (!std::strcmp(w, "continue")) return cmd_continue();
  if (!std::strcmp(w, "setloop")) return cmd_setloop();
  if (!std::strcmp(w, "inform")) return cmd_inform();
  if (!std::strcmp(w, "changetree")) return cmd_changetree();
  return 0;
}

int next_nonblank() {
  do {
    if (!read_char()) return -1;
  } while (current_char == ' ' || current_char == '\t' || current_char == '\n');
  return current_char;
}

// Blanking current_char keeps the character from being present twice, once in the input and once
// as the character just consumed.
void give_back_char(int c) {
  unread_char(c);
  current_char = ' ';
}

namespace {

// endloop, continue and setloop act on the loop whose body is being read.
int outside_loops(const char* name) {
  if (loop_body_active()) return 0;
  error_reset();
  print_text(stdout, "***'%s' valid only in loops...\n", name);
  return 1;
}

}  // namespace

int cmd_endloop() {
  set_prompt("endloop >");
  if (outside_loops("endloop")) return 0;
  if (inform) print_text(stdout, "Interrupting loop...\n");
  end_innermost_loop();
  return 1;
}

int cmd_continue() {
  set_prompt("continue >");
  if (outside_loops("continue")) return 0;
  if (inform) print_text(stdout, "\n   continuing with\n");
  next_turn();
  return 1;
}

int cmd_setloop() {
  set_prompt("setloop >");
  if (outside_loops("setloop")) return 0;
  ResetWatch watch;
  const int n = read_number();
  if (watch.fired()) return 0;
  if (n < 0) return report_error(Err::NumberExpected);
  Loop& lp = loops.loop[loops.level];
  // The counter is stored one step short of n before next_turn() is called: for n = 5 it becomes 3
  // with step 2, and 7 with step -2.
  lp.counter = static_cast<int64_t>(n) - lp.step;
  if (inform) print_text(stdout, "\n   re-setting loop on\n");
  next_turn();
  return 1;
}

int cmd_inform() {
  set_prompt("inform >");
  read_option();
  // A missing option gives 0 and selects the middle level. The loop controls only test for
  // nonzero, so levels 1 and 2 print their messages alike.
  switch (option_char) {
    case '-': inform = 0; break;
    case 0: inform = 1; break;
    case '+': inform = 2; break;
    default: return report_error(Err::WrongArgument);
  }
  return 1;
}

int cmd_changetree() {
  set_prompt("changetree >");
  if (!(status_flags & has_current_tree)) return report_error(Err::NoCurrentTree);
  ResetWatch watch;
  const int root = tree.root;
  const int x = read_number();
  if (watch.fired()) return 0;
  if (x < 0) {
    error_reset();
    print_text(stdout, "***Expected number for node to move...\n");
    return 0;
  }
  // Neither node 0 nor the root can be moved: with root 20, x must lie in 1 to 19.
  if (x < 1 || x > root - 1) {
    error_reset();
    print_text(stdout, "***Can't move %i anywhere...\n", x);
    return 0;
  }
  const int y = read_number();
  if (watch.fired()) return 0;
  // A plain destination node. The numbering is redone only when the move took place, but the
  // command returns 1 either way.
  if (y >= 1 && y <= root - 1) {
    if (move_clade(x, y)) renumber_tree();
    return 1;
  }
  int c = -1;
  // A negative y means that no number was there, so a "[" may follow. With y = 0 or y >= root, c
  // stays -1 and the error branch below is taken.
  if (y < 0) {
    c = next_nonblank();
    if (c < 0) return 0;
  }
  if (c != '[') {
    if (c >= 0) give_back_char(c);
    error_reset();
    if (y < 0) print_text(stdout, "***Expected number for destination node...\n");
    else print_text(stdout, "***Can't move %i to %i...\n", x, y);
    return 0;
  }
  const int in = read_number();
  if (watch.fired()) return 0;
  c = next_nonblank();
  if (c < 0) return 0;
  if (c != ']') {
    give_back_char(c);
    error_reset();
    print_text(stdout, "***Unbalanced [] for 'changetree'\n");
    return 0;
  }
  const int z = read_number();
  if (watch.fired()) return 0;
  // Both values are tested only after the whole "[in] z" form has been read, so a missing first
  // number is reported here, and the tree is still untouched.
  if (in < 0 || z < 0) {
    error_reset();
    print_text(stdout, "***Error reading values for 'changetree'\n");
    return 0;
  }
  if (move_rerooted_clade(x, in, z)) renumber_tree();
  return 1;
}
