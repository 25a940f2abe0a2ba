// The expression words: values read from the matrix, the current tree, the
// trees in memory, the consensus and the constraints, and the clade moves
// that give their success as a value.
#include <cctype>
#include <climits>
#include <cstring>

#include "io/command_variants.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "length/length.h"
#include "matrix/matrix.h"
#include "platform/console.h"
#include "platform/saturate.h"
#include "script/expression_reading.h"
#include "script/expressions.h"
#include "support/char_reports.h"
#include "support/consensus.h"
#include "support/constraints.h"
#include "support/diagrams.h"
#include "trees/clade_move.h"
#include "trees/tree_store.h"

namespace {

// ---- The state the words read ----

bool matrix_in_memory() { return (status_flags & matrix_loaded) != 0; }
bool current_tree() { return matrix_in_memory() && (status_flags & has_current_tree); }
bool poly_on() { return (status_flags & collapse_unsupported) != 0; }

// The root of the current tree, or of any tree of the matrix when there is
// none (trees in renumbered form all have it); 0 without a matrix.
int root_node() {
  if (current_tree()) return tree.root;
  return matrix_in_memory() ? 2 * matrix.ntax - 2 : 0;
}

// With poly on, after mark_unsupported: the branch below internal node n is
// collapsed.  The root and the node below it never are.
bool collapsed(int n) {
  return poly_on() && n >= matrix.ntax && n < tree.root - 1 && branch_unsupported[n] != 0;
}

int depth_of(int n) {
  int d = 0;
  for (; n != tree.root; n = tree.anc[n]) ++d;
  return d;
}

// The smallest group of the current tree holding nodes a and b (a node
// holds itself).
int lowest_common(int a, int b) {
  int da = depth_of(a), db = depth_of(b);
  for (; da > db; --da) a = tree.anc[a];
  for (; db > da; --db) b = tree.anc[b];
  while (a != b) {
    a = tree.anc[a];
    b = tree.anc[b];
  }
  return a;
}

// Clears the per-character marks of the selected-characters pass.
void clear_char_marks() {
  for (int c = 0; c < matrix.nchar; ++c) char_mark[c] = 0;
}

int fail() {
  expr_ok = 0;
  return 0;
}

// value_error(5) and the word's own line.
int error_line(const char* name, const char* line) {
  word_error(name, 5);
  print_text(stdout, "%s", line);
  return 0;
}

// Code 5, then error 8: the words that need a current tree.
int no_current_tree(const char* name) {
  word_error(name, 5);
  report_error(Err::NoCurrentTree);
  return fail();
}

// A character number argument (N) in brackets: its value, or -1 after the
// error (missing: code 4, too large: code 1).
int character_argument(const char* name) {
  if (!open_bracket(name)) return -1;
  bool failed = false;
  const int c = number_argument(&failed);
  if (failed) return fail(), -1;
  if (c < 0) return word_error(name, 4), -1;
  if (!close_bracket(name)) return -1;
  if (c >= matrix.nchar) return word_error(name, 1), -1;
  return c;
}

// A word read as an argument (best, all, ...): 1 and the word in `word`,
// 0 when the input ended or the command did.
int word_argument() {
  at_command_start = 1;
  const int got = read_word();
  at_command_start = 0;
  // The ";" that ends the command, or cuts an over-long word, stays for it.
  if (current_char == ';') read_again(';');
  return got;
}

// Makes stored tree n current.
void make_current(int n) {
  get_tree(n);
  note_trees_changed();
}

// The current tree while other trees are made current for a moment: kept
// with save_tree and given back, or, when there was none, none again.
struct KeptTree {
  bool had;
};
KeptTree keep_current_tree() {
  KeptTree k{current_tree()};
  if (k.had) save_tree();
  return k;
}
void give_back_current_tree(const KeptTree& k) {
  if (k.had) restore_tree();
  else status_flags &= ~has_current_tree;
  note_trees_changed();
}

// ---- Words without arguments ----

int w_ntax(const char*) { return matrix.ntax - 1; }
int w_nchar(const char*) { return matrix.nchar - 1; }
int w_nnodes(const char*) { return matrix_in_memory() ? root_node() - 1 : -1; }
int w_ntrees(const char*) { return store.ntrees - 1; }
int w_maxtrees(const char*) { return store.maxtrees; }

int w_argnumber(const char*) {
  const InputLevel& level = inputs.level[inputs.input_level];
  if (inputs.input_level == 0 || level.arg_count <= 0) return 0;
  return level.arg_count - 1;
}

int w_presskey(const char*) {
  print_text(stdout, "Press key (0-9) ---> ");
  int key;
  for (;;) {
    key = key_press();
    if (key_was_interrupt()) break;
    if (key >= '0' && key <= '9') break;
  }
  erase_progress(22, ERASE_WIPE);
  // A Ctrl-C gives up the wait: no digit.
  if (key_was_interrupt()) return fail();
  return key - '0';
}

// The groups of the strict consensus, the root and the node below it not
// counted.  With no tree stored, the groups of the current tree itself.
int w_consnodes(const char*) {
  if (store.ntrees == 0) {
    if (!current_tree()) {
      report_error(Err::NoTrees);
      return fail();
    }
    if (poly_on()) mark_unsupported();
    int groups = 0;
    for (int n = matrix.ntax; n < tree.root - 1; ++n)
      if (!collapsed(n)) ++groups;
    return groups;
  }
  if (!current_tree()) make_current(0);
  if (!strict_consensus(CONSENSUS_FLAGS_ONLY)) return fail();
  int groups = 0;
  for (int n = matrix.ntax; n < tree.root - 1; ++n)
    if (!collapsed_flags[n]) ++groups;
  return groups;
}

// ---- Words on the random generator and the matrix ----

int w_getrandom(const char* name) {
  if (!open_bracket(name)) return 0;
  int before = errors_so_far();
  const int a = expression_argument(false);
  if (!expr_ok) return inner_failure(name, 4, before);
  before = errors_so_far();
  const int b = expression_argument(false);
  if (!expr_ok) return inner_failure(name, 4, before);
  if (!close_bracket(name)) return 0;
  if (b <= a) return error_line(name, "second number must be greater than first...\n");
  const long long span = static_cast<long long>(b) - a + 1;
  return static_cast<int>(a + random_draw() % span);
}

int w_add_of(const char* name) {
  const int c = character_argument(name);
  if (c < 0) return 0;
  return (chars.flags[c] & nonadditive) ? 0 : 1;
}

int w_act_of(const char* name) {
  const int c = character_argument(name);
  if (c < 0) return 0;
  return (chars.flags[c] & inactive) ? 0 : 1;
}

int w_weight_of(const char* name) {
  const int c = character_argument(name);
  if (c < 0) return 0;
  return chars.weight[c];
}

int w_info_of(const char* name) {
  const int c = character_argument(name);
  if (c < 0) return 0;
  return (chars.flags[c] & informative) ? 1 : 0;
}

int w_maxstate(const char* name) {
  const int c = character_argument(name);
  if (c < 0) return 0;
  int top = 0;
  for (int t = 0; t < matrix.ntax; ++t) {
    const StateSet e = matrix.node_rows[t][c] & MISSING;
    if (e == MISSING || e == 0) continue;
    for (int s = 9; s > top; --s)
      if (e & (1 << s)) {
        top = s;
        break;
      }
  }
  return top;
}

// ---- Words on the nodes of the current tree ----

int w_states_of(const char* name) {
  if (!open_bracket(name)) return 0;
  int before = errors_so_far();
  const int x = expression_argument(true);
  if (!expr_ok) return inner_failure(name, 5, before);
  before = errors_so_far();
  const int c = expression_argument(false);
  if (!expr_ok) return inner_failure(name, 5, before);
  if (!close_bracket(name)) return 0;
  if (x < 0 || c < 0) return word_error(name, 4);
  if (x >= root_node()) {
    word_error(name, 5);
    print_text(stdout, "No node %i...\n", x);
    return 0;
  }
  if (c >= matrix.nchar) return word_error(name, 1);
  if (x < matrix.ntax) return matrix.node_rows[x][c] & MISSING;
  if (!current_tree()) return word_error(name, 6);
  // The final sets of this character alone.
  clear_char_marks();
  char_mark[c] = 1;
  optimize_selected();
  char_mark[c] = 0;
  return matrix.node_rows[x][c];
}

int w_ancestor(const char* name) {
  if (!current_tree()) {
    word_error(name, 6);
    return -1;
  }
  if (!open_bracket(name)) return -1;
  const int x = expression_argument(true);
  if (!expr_ok) return -1;
  if (!close_bracket(name)) return -1;
  if (x < 0 || x >= tree.root) {
    word_error(name, 5);
    print_text(stdout, "node %i doesn't have an ancestor...\n", x);
    return -1;
  }
  if (poly_on()) mark_unsupported();
  int a = tree.anc[x];
  while (a != tree.root && collapsed(a)) a = tree.anc[a];
  return a;
}

// "No nodes A and B in current tree..." (code 5).
int no_such_nodes(const char* name, int a, int b) {
  word_error(name, 5);
  print_text(stdout, "No nodes %i and %i in current tree...\n", a, b);
  return 0;
}

int w_common_node(const char* name) {
  if (!current_tree()) return no_current_tree(name);
  if (!open_bracket(name)) return 0;
  int common = -1;
  for (;;) {
    const int c = peek_nonblank();
    if (c < 0) return fail();
    if (c == ']') break;
    const int before = errors_so_far();
    const int n = expression_argument(true);
    if (!expr_ok) return inner_failure(name, 5, before);
    if (n < 0 || n > tree.root) return no_such_nodes(name, common < 0 ? n : common, n);
    common = common < 0 ? n : lowest_common(common, n);
  }
  if (!close_bracket(name)) return 0;
  if (common < 0) return word_error(name, 4);
  if (poly_on()) {
    mark_unsupported();
    while (collapsed(common)) common = tree.anc[common];
  }
  return common;
}

int w_dist_node(const char* name) {
  if (!current_tree()) return no_current_tree(name);
  if (!open_bracket(name)) return 0;
  int before = errors_so_far();
  const int x = expression_argument(false);
  if (!expr_ok) return inner_failure(name, 5, before);
  before = errors_so_far();
  const int y = expression_argument(false);
  if (!expr_ok) return inner_failure(name, 5, before);
  if (!close_bracket(name)) return 0;
  const int root = tree.root;
  if (x < 0 || y < 0 || x > root || y > root) return no_such_nodes(name, x, y);
  if (poly_on()) mark_unsupported();
  const int ntax = matrix.ntax;
  const int x0 = x < ntax ? tree.anc[x] : x;
  const int y0 = y < ntax ? tree.anc[y] : y;
  // Where the path from y0 upwards first meets the path from x0 upwards
  // (the root at the latest).
  const int meet = lowest_common(x0, y0);
  int count = 0;
  for (int n = y0; n != meet; n = tree.anc[n])
    if (!collapsed(n)) ++count;
  for (int n = x; n != meet; n = tree.anc[n])
    if (!collapsed(n)) ++count;
  return count;
}

int w_trans(const char* name) {
  if (!current_tree()) return no_current_tree(name);
  if (!open_bracket(name)) return 0;
  const int saved_option = option_char;
  const int before = errors_so_far();
  option_char = '-';
  const int defined = change_command(0);
  option_char = saved_option;
  if (defined < 0) {
    if (errors_so_far() == before) error_line(name, "Use syntax as for 'change/'...\n");
    return fail();
  }
  int c = peek_nonblank();
  if (c == '?') next_nonblank_char();
  if (c < 0) return fail();
  if (!close_bracket(name)) return 0;
  status_flags &= ~ref_defined;
  const int nchar = matrix.nchar;
  clear_char_marks();
  for (int ch = 0; ch < nchar; ++ch)
    if (change_def.selection[ch] == 1) char_mark[ch] = 1;
  optimize_selected();
  clear_char_marks();
  int total = 0;
  for (int ch = 0; ch < nchar; ++ch) {
    if (change_def.selection[ch] != 1) continue;
    total = sat_add(total, count_changes(ch, change_def.from[ch], change_def.to[ch], change_def.from_mode,
                                         change_def.to_mode, 0));
  }
  return total;
}

// ---- Words on the trees in memory ----

// What a tree-length word adds up per character.
enum class Tally { Length, Fit, Extra };

// The characters a tree-length word counts: every active one, or only the
// one given (as if it alone were active).
struct Counted {
  int only;               // the character given, or -1
  bool only_informative;  // that character would be informative if active
};

bool counts(const Counted& k, int c, Tally tally) {
  if (k.only >= 0) {
    if (c != k.only) return false;
    return tally != Tally::Fit || k.only_informative;
  }
  if (chars.flags[c] & inactive) return false;
  return tally != Tally::Fit || (chars.flags[c] & informative);
}

// The sum over the counted characters on the current tree (down pass).
int tally_tree(Tally tally, const Counted& k) {
  optimize(1);
  int total = 0;
  for (int c = 0; c < matrix.nchar; ++c) {
    if (!counts(k, c, tally)) continue;
    int steps = chars.tree_steps[c];
    if (tally == Tally::Extra) steps -= chars.min_steps[c];
    total = sat_add(total, sat_mul(steps, chars.weight[c]));
  }
  return total;
}

// A character counted alone is informative when it varies as an
// informative character does; for an inactive one the statistics are
// worked out as they would be if it were active (nothing is changed: the
// ranges of its polymorphisms were made when the matrix was read).
bool informative_when_active(int c) {
  if (!(chars.flags[c] & inactive)) return (chars.flags[c] & informative) != 0;
  int most = 0;
  int bell_rung = 1;
  const int least = char_min_max(c, &most, &bell_rung);
  return least != most;
}

int tree_length_word(const char* name, Tally tally) {
  if (!open_bracket(name)) return 0;
  enum { NUMBER, BEST, WORST, CURRENT } which = NUMBER;
  int t = 0;
  int c = peek_nonblank();
  if (c < 0) return fail();
  if (std::isdigit(c)) {
    bool failed = false;
    t = number_argument(&failed);
    if (failed) return fail();
    if (t < 0) return word_error(name, 4);
  } else {
    const int got = word_argument();
    if (got && std::strcmp(word, "best") == 0) which = BEST;
    else if (got && std::strcmp(word, "worst") == 0) which = WORST;
    else if (got && std::strcmp(word, "current") == 0) which = CURRENT;
    else return error_line(name, "***Expected number, or strings BEST/WORST\n");
  }
  Counted k{-1, false};
  c = peek_nonblank();
  if (c < 0) return fail();
  if (c != ']') {
    const int before = errors_so_far();
    const int e = expression_argument(false);
    if (!expr_ok) {
      if (errors_so_far() != before) return fail();
      return error_line(name, "Second value (optional) must be character number\n");
    }
    if (e < 0) return error_line(name, "Second value (optional) must be character number\n");
    if (e >= matrix.nchar) return word_error(name, 1);
    k.only = e;
  }
  if (!close_bracket(name)) return 0;
  if (which == NUMBER && t >= store.ntrees) return word_error(name, 3);
  if ((which == BEST || which == WORST) && store.ntrees == 0) {
    report_error(Err::NoTrees);
    fail();
    return -1;
  }
  if (which == CURRENT && !current_tree()) {
    report_error(Err::NoCurrentTree);
    return fail();
  }
  if (k.only >= 0) k.only_informative = informative_when_active(k.only);
  int value = 0;
  if (which == CURRENT) return tally_tree(tally, k);
  if (which == NUMBER) {
    make_current(t);
    value = tally_tree(tally, k);
  } else {
    for (int i = 0; i < store.ntrees; ++i) {
      make_current(i);
      const int v = tally_tree(tally, k);
      if (i == 0 || (which == BEST ? v < value : v > value)) value = v;
    }
  }
  make_current(0);
  return value;
}

int w_length_of(const char* name) { return tree_length_word(name, Tally::Length); }
int w_fit_of(const char* name) { return tree_length_word(name, Tally::Fit); }
int w_homo_of(const char* name) { return tree_length_word(name, Tally::Extra); }

// The current tree keeps every constraint group; with poly on, no group
// may sit on a collapsed branch either.
bool keeps_constraints() {
  if (!check_monophyly(0)) return false;
  if (!poly_on()) return true;
  mark_unsupported();
  for (int n = matrix.ntax; n < tree.root - 1; ++n)
    if (group_node_marks[n] && collapsed(n)) return false;
  return true;
}

int w_mono_of(const char* name) {
  if (!open_bracket(name)) return 0;
  enum { ONE, ALL, SOME, EVERY } which = ONE;
  int t = 0;
  const int c = peek_nonblank();
  if (c < 0) return fail();
  if (c == ']') return word_error(name, 4);
  if (std::isdigit(c)) {
    bool failed = false;
    t = number_argument(&failed);
    if (failed) return fail();
  } else {
    if (!word_argument()) return fail();
    which = std::strcmp(word, "all") == 0 ? ALL : std::strcmp(word, "some") == 0 ? SOME : EVERY;
  }
  if (!close_bracket(name)) return 0;
  if (which == ONE && t < 0) return word_error(name, 4);
  if (which == ONE && t >= store.ntrees) return word_error(name, 3);
  // With no tree stored every tree (of none) keeps the constraints, and
  // none does: all gives 1, some and the others 0.
  int result = which == ALL ? 1 : 0;
  if (store.ntrees == 0) return result;
  const KeptTree kept = keep_current_tree();
  const int first = which == ONE ? t : 0;
  const int last = which == ONE ? t : store.ntrees - 1;
  for (int i = first; i <= last; ++i) {
    get_tree(i);
    result = keeps_constraints() ? 1 : 0;
    if (which == ALL && !result) break;
    if (which == SOME && result) break;
  }
  give_back_current_tree(kept);
  return result;
}

// bestpos and worstpos: the destination of clade X in stored tree T that
// gives the shortest (longest) tree.
int best_position(const char* name, bool longest) {
  if (!open_bracket(name)) return 0;
  bool failed = false;
  const int x = number_argument(&failed);
  if (failed) return fail();
  if (x < 0) return word_error(name, 4);
  const int t = number_argument(&failed);
  if (failed) return fail();
  if (t < 0) return word_error(name, 4);
  if (!close_bracket(name)) return 0;
  if (t >= store.ntrees) return word_error(name, 3);
  const int root = 2 * matrix.ntax - 2;
  if (x >= root - 1) {
    word_error(name, 5);
    print_text(stdout, "cant' move node %i (of tree %i ) anywhere...\n", x, t);
    return 0;
  }
  const KeptTree kept = keep_current_tree();
  int fallback = -1;
  if (kept.had && x < tree.root) fallback = sister(x);
  int position = -1;
  int length = 0;
  for (int d = 1; d < root; ++d) {
    get_tree(t);
    if (fallback < 0) fallback = sister(x);
    if (!move_clade(x, d)) continue;
    renumber_tree();
    const int len = tree_length();
    if (position < 0 || (longest ? len > length : len < length)) {
      position = d;
      length = len;
    }
  }
  give_back_current_tree(kept);
  return position >= 0 ? position : fallback;
}

int w_bestpos(const char* name) { return best_position(name, false); }
int w_worstpos(const char* name) { return best_position(name, true); }

// changetree X Y, or X [Y] Z: moves a clade of the current tree; 1 when
// moved, 0 when the move is not allowed or there is no current tree.
int w_changetree(const char* name) {
  bool failed = false;
  const int x = number_argument(&failed);
  if (failed) return fail();
  if (x < 0) return word_error(name, 4);
  const int c = peek_nonblank();
  if (c < 0) return fail();
  int y = -1, z = -1;
  bool rerooted = false;
  if (c == '[') {
    next_nonblank_char();
    y = number_argument(&failed);
    if (failed) return fail();
    if (y < 0) return word_error(name, 4);
    const int e = next_nonblank_char();
    if (e < 0) return fail();
    if (e != ']') {
      read_again(e);
      return word_error(name, 0);
    }
    z = number_argument(&failed);
    if (failed) return fail();
    if (z < 0) return word_error(name, 4);
    rerooted = true;
  } else {
    y = number_argument(&failed);
    if (failed) return fail();
    if (y < 0) return word_error(name, 4);
  }
  if (!current_tree()) return 0;
  const int moved = rerooted ? move_rerooted_clade(x, y, z) : move_clade(x, y);
  if (moved) renumber_tree();
  return moved;
}

struct ExpressionWord {
  const char* name;
  int (*eval)(const char* name);
};

constexpr ExpressionWord expression_words[] = {
    {"ntax", w_ntax},           {"nchar", w_nchar},         {"nnodes", w_nnodes},
    {"ntrees", w_ntrees},       {"maxtrees", w_maxtrees},   {"argnumber", w_argnumber},
    {"presskey", w_presskey},   {"getrandom", w_getrandom}, {"states_of", w_states_of},
    {"ancestor", w_ancestor},   {"common_node", w_common_node}, {"dist_node", w_dist_node},
    {"trans", w_trans},         {"add_of", w_add_of},       {"act_of", w_act_of},
    {"weight_of", w_weight_of}, {"info_of", w_info_of},     {"maxstate", w_maxstate},
    {"mono_of", w_mono_of},     {"consnodes", w_consnodes}, {"length_of", w_length_of},
    {"fit_of", w_fit_of},       {"homo_of", w_homo_of},     {"bestpos", w_bestpos},
    {"worstpos", w_worstpos},   {"changetree", w_changetree},
};

}  // namespace

bool eval_expression_word(const char* name, int* value) {
  for (const ExpressionWord& w : expression_words) {
    if (std::strcmp(name, w.name) != 0) continue;
    *value = w.eval(w.name);
    // A failed word gives 0; those that fail with -1 (ancestor, and the
    // tree-length words with no tree to visit) say so themselves.
    if (!expr_ok && *value != -1) *value = 0;
    return true;
  }
  return false;
}
