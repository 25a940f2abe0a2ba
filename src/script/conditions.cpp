// if, ifnot, else and the skipping of the branch not taken.
#include <cstdio>
#include <cstring>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "script/expressions.h"
#include "script/script_commands.h"
#include "trees/tree_store.h"

namespace {

int use_if_form() {
  error_reset();
  print_text(stdout, "***Use 'if(condition)' or 'ifnot(condition)'...\n");
  return 0;
}

// A value of a condition: an optional "-", then an expression.  False after
// a failure; `word_failed` tells that the expression was a word that is no
// expression word (nothing has been reported yet).
bool condition_value(int64_t& value, bool& negative, bool& word_failed) {
  word_failed = false;
  ResetWatch watch;
  const int c = next_nonblank();
  if (c < 0) return false;
  negative = c == '-';
  if (!negative) give_back_char(c);
  else current_char = ' ';
  const int v = eval_term();
  if (watch.fired()) return false;
  if (!expr_ok) {
    word_failed = true;
    return false;
  }
  value = negative ? -static_cast<int64_t>(v) : v;
  return true;
}

// A failed value of a condition: the reset, and the word's line unless the
// evaluation printed it already.
int failed_value() {
  error_reset();
  if (std::strcmp(expr_word, "tree") == 0) print_text(stdout, "***'%s' is unrecognized...\n", expr_word);
  return 0;
}

// One tree number of "tree A B"; -1 after an error.
int tree_number() {
  ResetWatch watch;
  const int c = next_nonblank();
  if (c < 0) return -1;
  give_back_char(c);
  const int t = eval_term();
  if (watch.fired()) return -1;
  if (!expr_ok) {
    failed_value();
    return -1;
  }
  if (t < 0 || t >= store.ntrees) {
    std::snprintf(expr_word, sizeof expr_word, "tree");
    value_error(t < 0 ? 4 : 3);
    return -1;
  }
  return t;
}

// Brings stored tree t into the canonical form for the present poly
// setting: made current and stored back into its own slot.
void restore_canonical(int t) {
  get_tree(t);
  const int nodes = 2 * matrix.ntax - 1;
  uint16_t* spare = store.trees[store.ntrees];
  for (int i = 0; i < nodes; ++i) spare[i] = static_cast<uint16_t>(tree.anc[i]);
  store_collapsed();
  store.trees[store.ntrees] = store.trees[t];
  store.trees[t] = spare;
  note_trees_changed();
}

// "tree A B": 1 when the trees are equal, 0 when not, -1 after an error.
int trees_equal() {
  const int a = tree_number();
  if (a < 0) return -1;
  const int b = tree_number();
  if (b < 0) return -1;
  const bool had_tree = (status_flags & has_current_tree) != 0;
  if (had_tree) save_tree();
  restore_canonical(a);
  restore_canonical(b);
  const int same = same_tree(a, b);
  if (had_tree) restore_tree();
  else status_flags &= ~has_current_tree;
  return same;
}

}  // namespace

int cmd_if(bool negated) {
  set_prompt(negated ? "ifnot >" : "if >");
  ResetWatch watch;
  int c = next_nonblank();
  if (c < 0) return 0;
  if (c != '(') {
    give_back_char(c);
    return use_if_form();
  }
  int64_t v = 0, w = 0;
  bool negative = false, word_failed = false;
  bool truth = false;
  if (!condition_value(v, negative, word_failed)) {
    if (watch.fired()) return 0;
    if (negative || std::strcmp(expr_word, "tree") != 0) return failed_value();
    const int same = trees_equal();
    if (same < 0) return 0;
    truth = same != 0;
    c = next_nonblank();
    if (c < 0) return 0;
    if (c != ')') {
      give_back_char(c);
      return use_if_form();
    }
  } else {
    c = next_nonblank();
    if (c < 0) return 0;
    if (c == ')') {
      truth = v != 0;
    } else if (std::strchr("=<>!", c)) {
      char op[40];
      size_t n = 0;
      while (c && std::strchr("=<>!", c)) {
        if (n + 1 < sizeof op) op[n++] = static_cast<char>(c);
        if (!read_char()) return 0;
        c = current_char;
      }
      op[n] = 0;
      give_back_char(c);
      int kind = -1;
      static const char* const ops[] = {"==", "!=", ">", "<", ">=", "<="};
      for (int k = 0; k < 6; ++k)
        if (std::strcmp(op, ops[k]) == 0) kind = k;
      if (kind < 0) {
        error_reset();
        print_text(stdout, "***'%s' cannot be used to compare condition terms\n", op);
        return 0;
      }
      if (!condition_value(w, negative, word_failed)) {
        if (watch.fired()) return 0;
        return failed_value();
      }
      switch (kind) {
        case 0: truth = v == w; break;
        case 1: truth = v != w; break;
        case 2: truth = v > w; break;
        case 3: truth = v < w; break;
        case 4: truth = v >= w; break;
        default: truth = v <= w; break;
      }
      if (inform == 2) {
        print_text(stdout, negated ? "\nIFNOT (" : "IF (");
        print_text(stdout, "%lli %s %lli)  -->", static_cast<long long>(v), op, static_cast<long long>(w));
        print_text(stdout, truth ? " TRUE!!\n" : " FALSE!!\n");
      }
      c = next_nonblank();
      if (c < 0) return 0;
      if (c != ')') {
        give_back_char(c);
        return use_if_form();
      }
    } else {
      give_back_char(c);
      error_reset();
      print_text(stdout, "***Only ==, !=, >, <, >=, and <= allowed...\n");
      return 0;
    }
  }
  if (truth != negated) return 1;
  return skip_block();
}

int cmd_else() {
  set_prompt("else >");
  return skip_block();
}

int skip_block() {
  if (inputs.input_level == 0 && !loop_body_active()) {
    error_reset();
    print_text(stdout, "***Condition not fulfilled...\n");
    return 0;
  }
  ResetWatch watch;
  const bool in_loop = loop_body_active();
  const int level = loops.level;
  // Inside a loop body the skipping ends at the latest with the turn it
  // began in.
  auto turn_over = [&]() {
    if (!in_loop) return false;
    if (loops.level != level || !loop_body_active()) return true;
    return loops.loop[level].pos > loops.loop[level].turn_len;
  };
  int depth = 1;
  for (;;) {
    at_command_start = 1;
    const int got = read_word();
    at_command_start = 0;
    if (watch.fired()) return 0;
    if (got) {
      if (!std::strcmp(word, "if") || !std::strcmp(word, "ifnot")) {
        ++depth;
      } else if (!std::strcmp(word, "end")) {
        if (--depth == 0) return 1;
      } else if (!std::strcmp(word, "else") && depth == 1) {
        return 1;
      }
    }
    if (turn_over()) return 1;
  }
}
