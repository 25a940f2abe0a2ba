// mv, swap and ranswap: hand editing of the current tree.
#include "support/tree_edit.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "io/command_variants.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "io/variables.h"
#include "length/join.h"
#include "length/length.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "platform/console.h"
#include "support/char_reports.h"
#include "support/constraints.h"
#include "support/diagrams.h"
#include "support/report_driver.h"
#include "trees/clade_move.h"
#include "trees/tree_file.h"
#include "trees/tree_store.h"

// Edits the current tree by relinking its ancestor and descendant arrays in place. mv pairs typed
// numbers into moves; swap cuts one clade out, computes the step difference of each allowed branch
// and then restores the links; ranswap either builds trees taxon by taxon or repeats random moves.
// The commands check flags and ranges first, because the engines assume valid nodes. edit_arrays
// is scratch space shared by swap and ranswap= and must be allocated for the matrix beforehand.
// For a constrained swap, the group marks must be complete before the clade is cut.
RanswapState ranswap_state = {0};
TreeEditArrays edit_arrays = {nullptr, nullptr, nullptr, nullptr};

void release_tree_edit_arrays() {
  give_back(edit_arrays.group);
  give_back(edit_arrays.listed);
  give_back(edit_arrays.diffs);
  give_back(edit_arrays.branches);
}

// All or nothing: if one array cannot be had, the others are released and 0 is returned. With 10
// taxa the root is node 18 and each array has 22 entries, enough to index by any node.
int allocate_tree_edit_arrays() {
  release_tree_edit_arrays();
  const std::size_t rows = 2 * static_cast<std::size_t>(matrix.ntax) + 2;
  edit_arrays.group = zeroed<uint8_t>(rows);
  edit_arrays.listed = zeroed<uint8_t>(rows);
  edit_arrays.diffs = zeroed<int>(rows);
  edit_arrays.branches = zeroed<int16_t>(rows);
  if (edit_arrays.group && edit_arrays.listed && edit_arrays.diffs && edit_arrays.branches) return 1;
  release_tree_edit_arrays();
  return 0;
}

namespace {

// The cut of clade c out of the current tree, as the swappers make it: its
// parent p goes with it and its sister s takes p's place under g.  The
// entries it changes are kept so that put_back restores them exactly.
struct Clip {
  int c, p, s, g;
  int16_t p_first, p_second, g_first, g_second;

  // The parent of the clade must not be the root, since p needs an ancestor g and a sister t. Both
  // sisters and the old descendants are read before any link is overwritten.
  explicit Clip(int clade) : c(clade) {
    p = tree.anc[c];
    s = sister(c);
    g = tree.anc[p];
    const int t = sister(p);
    p_first = tree.desc_first[p];
    p_second = tree.desc_second[p];
    g_first = tree.desc_first[g];
    g_second = tree.desc_second[g];
    // The self-link detaches p from the rest, so a climb that starts at p would never end.
    tree.anc[p] = static_cast<int16_t>(p);
    tree.anc[s] = static_cast<int16_t>(g);
    tree.desc_first[p] = tree.desc_second[p] = static_cast<int16_t>(c);
    tree.desc_first[g] = static_cast<int16_t>(s);
    tree.desc_second[g] = static_cast<int16_t>(t);
  }
  // The parent entries of c and t were not changed by the cut, so six entries are enough. Saving
  // both descendants of p and g also brings back their left and right order.
  void put_back() const {
    tree.anc[p] = static_cast<int16_t>(g);
    tree.anc[s] = static_cast<int16_t>(p);
    tree.desc_first[p] = p_first;
    tree.desc_second[p] = p_second;
    tree.desc_first[g] = g_first;
    tree.desc_second[g] = g_second;
  }
};

// Whether node d lies in the clade of c (c itself included), climbing the
// tree as it is (d must not be a node whose parent entry points at itself).
bool inside_clade(int d, int c) {
  const int root = tree.root;
  while (d != root) {
    if (d == c) return true;
    d = tree.anc[d];
  }
  return c == root;
}

// The nearest node marked in edit_arrays at or above x (the root is marked).
int nearest_marked(int x) {
  while (!edit_arrays.group[x]) x = tree.anc[x];
  return x;
}

// Whether destination d lies inside the group whose top is G.
bool inside_group(int d, int G) {
  // A destination stands for the branch below it. The branch under a marked internal node counts
  // for two groups: the one that node tops and the one enclosing it, hence the second test from
  // its parent.
  const int ntax = matrix.ntax;
  if (nearest_marked(d < ntax ? tree.anc[d] : d) == G) return true;
  return d >= ntax && edit_arrays.group[d] && nearest_marked(tree.anc[d]) == G;
}

}  // namespace

// Must run before the cut, as it reads the parent and sister of c. If p is itself marked and the
// sister is a terminal or already marked, p is returned; no climb in the cut tree reaches p, so no
// destination is listed.
int swap_group_top(int c) {
  edit_arrays.group[tree.root] = 1;
  const int p = tree.anc[c];
  int G = nearest_marked(p);
  const int s = sister(c);
  if (G == p && s >= matrix.ntax && !edit_arrays.group[s]) {
    edit_arrays.group[s] = 1;
    G = s;
  }
  return G;
}

int step_differences(int c, int group_top, int* diffs, uint8_t* wanted) {
  const int root = tree.root;
  const int original = tree_length();
  Clip clip(c);
  const int remaining = tree_length();
  optimize(3);
  join_prepare();
  const StateSet* S = matrix.node_rows[c];
  int listed = 0;
  for (int d = 1; d < root; ++d) {
    wanted[d] = 0;
    // The test for p has to come before inside_clade, which would loop on its self-link. The
    // sister is left out because joining there only gives back the original tree.
    if (d == clip.p || d == clip.s || inside_clade(d, c)) continue;
    if (group_top >= 0 && !inside_group(d, group_top)) continue;
    wanted[d] = 1;
    // The difference is against the whole tree's length before the cut: 123 steps against 120
    // gives 3. Entries of diffs whose wanted is 0 keep old contents and must not be read.
    diffs[d] = join_swap(S, d, remaining, INT_MAX) - original;
    ++listed;
  }
  clip.put_back();
  // Runs after put_back so that the optimization is of the whole tree again, not of the tree
  // without c.
  optimize(2);
  return listed;
}

// Needs at least 3 taxa and n of at least 1, since the first new tree is made current at the end.
void add_random_trees(int n) {
  const int ntax = matrix.ntax;
  const int root = 2 * ntax - 2;
  const uint32_t poly = status_flags & collapse_unsupported;
  status_flags &= ~collapse_unsupported;
  int16_t* list = edit_arrays.branches;
  const int first_new = store.ntrees;
  for (int k = 0; k < n; ++k) {
    int16_t* anc = tree.anc;
    int16_t* first = tree.desc_first;
    int16_t* second = tree.desc_second;
    // Starts from taxa 0, 1 and 2: the root holds 0 and node root - 1, which holds 1 and 2. Taxon
    // 0 is never put in the list, so it stays attached outside the others.
    tree.root = root;
    first[root] = 0;
    second[root] = static_cast<int16_t>(root - 1);
    anc[0] = static_cast<int16_t>(root);
    anc[root - 1] = static_cast<int16_t>(root);
    anc[root] = static_cast<int16_t>(root + 1);
    first[root - 1] = 1;
    second[root - 1] = 2;
    anc[1] = anc[2] = static_cast<int16_t>(root - 1);
    int length = 0;
    list[length++] = static_cast<int16_t>(root - 1);
    list[length++] = 1;
    list[length++] = 2;
    for (int t = 3; t < ntax; ++t) {
      const int r = random_draw() % t;
      const int c = list[r];
      const int p = tree.anc[c];
      // The sister has to be found before the descendants of p are rewritten below.
      const int s = sister(c);
      // Internal nodes are used downwards. With 6 taxa the root is 10 and its descendant 9, so
      // taxa 3, 4 and 5 get nodes 8, 7 and 6, the last being the lowest internal number.
      const int v = root - 2 - (t - 3);
      first[v] = static_cast<int16_t>(c);
      second[v] = static_cast<int16_t>(t);
      first[p] = static_cast<int16_t>(v);
      second[p] = static_cast<int16_t>(s);
      anc[v] = static_cast<int16_t>(p);
      anc[c] = static_cast<int16_t>(v);
      anc[t] = static_cast<int16_t>(v);
      // Attaching t splits the branch below c in two: c keeps its entry for the upper part, v
      // names the lower part and t its own branch.
      list[length++] = static_cast<int16_t>(t);
      list[length++] = static_cast<int16_t>(v);
    }
    put_tree(0);
  }
  if (poly) status_flags |= collapse_unsupported;
  get_tree(first_new);
}

int random_moves(int n) {
  const int root = tree.root;
  int done = 0;
  unsigned polls = 0;
  while (done < n) {
    // Attempts are counted here, refused ones included, so the key is polled every 4096 tries even
    // while no move succeeds.
    if ((++polls & 4095) == 0 && poll_break_key() == '.') break;
    // Draws above the root are divided down until they name a node: with root 18, a draw of 500
    // for a becomes 71, then 10.
    int a = random_draw() % 1000;
    int b = random_draw() % 1000;
    while (a > root) a /= 7;
    while (b > root) b /= 9;
    // A refused pair is tried the other way round only when a > b, and only moves that were made
    // count towards n.
    if (move_clade(a, b) || (a > b && move_clade(b, a))) ++done;
  }
  renumber_tree();
  return done;
}

// ---- mv ----

namespace {

// What mv prints after every move besides the tree.
struct MoveReports {
  // Each flag is set by its sub-command and stays on until mv ends; a new mv starts with all of
  // them off.
  bool fit = false;
  bool length = false;
  bool compare = false;
};

void print_compare() {
  print_text(out.output, "Current tree,");
  compare_with_ref();
}

void after_move(const MoveReports& reports) {
  // Renumbering comes first so that the plot shows the node numbers the next move will refer to.
  renumber_tree();
  plot_tree(tree.root, LABEL_NONE, COLLAPSE_FROM_POLY);
  if (reports.fit) report_fit();
  if (reports.length) report_length();
  if (reports.compare && (status_flags & ref_defined)) print_compare();
}

void set_move_prompt(int pending) {
  if (pending < 0) {
    set_prompt("to move/dest >");
    return;
  }
  char text[40];
  // Pads the number to three columns, so 7 and 142 end at the same place.
  std::snprintf(text, sizeof text, "  %s%s%i  /dest >", pending < 10 ? " " : "",
                pending < 100 ? " " : "", pending);
  set_prompt(text);
}

// Whether `typed` begins the name `name`.
bool begins(const char* typed, const char* name) {
  // An abbreviation matches but a longer word does not: "tp" begins "tplot", "tplots" does not.
  // The sub-commands of mv all differ in their first letter, so one letter is enough.
  const std::size_t n = std::strlen(typed);
  return n > 0 && std::strncmp(typed, name, n) == 0;
}

}  // namespace

int cmd_mv() {
  set_prompt("to move/dest >");
  if (!(status_flags & has_current_tree)) return report_error(Err::NoCurrentTree);
  const ResetWatch watch;
  MoveReports reports;
  // The clade waiting for its destination, or -1. It survives a refused destination and the
  // sub-commands, so after "12 tplot 15" the move tried is 12 to 15.
  int pending = -1;
  for (;;) {
    set_move_prompt(pending);
    const int n = read_number();
    if (watch.fired()) return 0;
    const int highest = tree.root;
    if (n >= 0) {
      if (pending < 0) {
        // The range is tested before n indexes the ancestor array. The root passes here, leaving
        // the decision to move_clade.
        if (n < 1 || n > highest || (n != highest && tree.anc[n] == highest))
          print_text(stdout, "***Can't move %i\n", n);
        else
          pending = n;
      } else if (n < 1 || n > highest) {
        print_text(stdout, "***%i not a valid destination\n", n);
      } else if (!move_clade(pending, n)) {
        print_text(stdout, "***%i to %i: illegal move\n", pending, n);
      } else {
        after_move(reports);
        pending = -1;
      }
      continue;
    }
    // ";" (or an error) ends mv; any other word ends it too and is the
    // next command, which the command loop finds in the word buffer.
    if (!read_word()) return 0;
    if (begins(word, "tplot")) {
      plot_tree(tree.root, LABEL_NONE, COLLAPSE_FROM_POLY);
    } else if (begins(word, "sv")) {
      option_char = 0;
      write_tree(MARKS_FROM_POLY);
    } else if (begins(word, "apo")) {
      report_trees(REPORT_APO, "apo");
    } else if (begins(word, "fit")) {
      reports.fit = true;
      report_fit();
    } else if (begins(word, "opt")) {
      reports.length = true;
      report_length();
    } else if (begins(word, "cmp")) {
      if (!(status_flags & ref_defined)) return report_error(Err::NoReferenceTree);
      reports.compare = true;
      print_compare();
    } else if (begins(word, "put")) {
      put_tree(1);
    } else if (begins(word, "get")) {
      get_tree(-1);
    } else {
      return 1;
    }
    if (watch.fired()) return 0;
  }
}

// ---- swap ----

int cmd_swap() {
  set_prompt("Clade to swap: ");
  if (!(status_flags & has_current_tree)) return report_error(Err::NoCurrentTree);
  const ResetWatch watch;
  bool constrained = false;
  while (current_char == ' ' || current_char == '\t' || current_char == '\n' || current_char == '/') {
    if (current_char == '/') constrained = true;
    if (!read_char()) return 0;
  }
  if (!std::isdigit(current_char)) return 1;
  // The digit goes back so that read_number sees the whole number, 12 and not 2.
  unread_char(current_char);
  const int c = read_number();
  if (watch.fired()) return 0;
  const int root = tree.root;
  if (c == 0) {
    error_reset();
    print_text(stdout, "***Can't swap 0\n");
    return 0;
  }
  if (c >= root) return report_error(Err::LargestNode, matrix.ntax);
  if (c == root - 1) {
    // The rest of the tree would be the outgroup alone: no place to go.
    error_reset();
    print_text(stdout, "***Can't swap %i\n", c);
    return 0;
  }
  int group_top = -1;
  if (constrained) {
    if (constraint_groups() == 0) return report_error(Err::NoConstraints);
    if (!check_monophyly(0)) {
      error_reset();
      print_text(stdout, "***Tree doesn't fit constraints\n");
      return 0;
    }
    // Works on a copy, since swap_group_top adds marks of its own. The size covers nodes 0 to
    // root.
    std::memcpy(edit_arrays.group, group_node_marks, static_cast<std::size_t>(root) + 1);
    group_top = swap_group_top(c);
  }
  int* diffs = edit_arrays.diffs;
  const uint8_t* wanted = edit_arrays.listed;
  step_differences(c, group_top, diffs, edit_arrays.listed);
  FILE* f = out.output;
  print_text(f, "\nSTEP DIFFERENCES,\nMOVING %i\n\n  ", c);
  int listed = 0, best = -1;
  for (int d = 1; d < root; ++d) {
    if (!wanted[d]) continue;
    const int diff = diffs[d];
    const int magnitude = diff < 0 ? -diff : diff;
    print_text(f, "to %3i, %c%i;  ", d, diff > 0 ? '+' : '-', magnitude);
    if (++listed % 4 == 0) print_text(f, "\n  ");
    else if (magnitude < 10) print_text(f, "  ");
    else if (magnitude < 100) print_text(f, " ");
    // The strict comparison keeps the lowest-numbered destination among ties: with -1 at both 7
    // and 9, the best is 7. best stays -1 when nothing is listed.
    if (best < 0 || diff < diffs[best]) best = d;
  }
  print_text(f, "\n\n");
  if (best < 0) {
    print_text(f, "BEST: none\n\n");
  } else {
    const int diff = diffs[best];
    print_text(f, "BEST: to %i (%c%i)\n\n", best, diff > 0 ? '+' : '-', diff < 0 ? -diff : diff);
  }
  return 1;
}

// ---- ranswap ----

int cmd_ranswap() {
  set_prompt("ranswap >");
  read_option();
  const int option = option_char;
  const ResetWatch watch;
  const int n = read_number();
  if (watch.fired()) return 0;
  if (n < 1) return 1;
  if (option == '=') {
    if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
    // Subtracting avoids the overflow that adding a huge n to ntrees could cause. With hold 100
    // and 95 trees stored, 5 are accepted and 6 refused.
    if (n > store.maxtrees - store.ntrees) {
      error_reset();
      print_text(stdout, "***Can't create %i random trees: hold=%i, trees in memory=%i...\n", n,
                 store.maxtrees, store.ntrees);
      return 0;
    }
    if (ranswap_state.seed == 0) {
      ranswap_state.seed = static_cast<int>(static_cast<uint32_t>(clock_seconds()));
      random_seed(static_cast<uint32_t>(ranswap_state.seed));
      ranswap_state.seed = random_draw() % 10000;
    }
    // Reseeding on each use makes the trees depend on the kept seed and not on earlier draws; the
    // increment gives the next use another seed.
    random_seed(static_cast<uint32_t>(ranswap_state.seed));
    ++ranswap_state.seed;
    print_text(stdout, "Creating %i random trees...\n", n);
    add_random_trees(n);
    return 1;
  }
  if (!(status_flags & has_current_tree)) return report_error(Err::NoCurrentTree);
  // The kept seed of ranswap= is not touched, so random swapping in between does not disturb its
  // series.
  random_seed(static_cast<uint32_t>(clock_seconds()));
  print_text(stdout, "Doing %i random swappings...\n", n);
  const int done = random_moves(n);
  if (done < n) print_text(stdout, "Interrupted after %i random swappings...\n", done);
  return 1;
}
