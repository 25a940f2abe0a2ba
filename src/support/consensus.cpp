// Strict consensus of the trees in memory, the resolutions of its nodes, and
// the nelsen / inters commands.
//
// The consensus is never built as a tree.  The current tree is the
// reference: each of its groups is looked up in every tree in memory by
// counting the terminals below every node of that tree once, then finding
// the smallest node that holds all terminals of the group (mark the root
// path of one terminal, climb from the others to the first marked node).
// The group is in that tree when the node holds no other terminal.  Groups
// missing from one tree are dropped at once, and the trees stop being
// examined when no group is left.
#include "support/consensus.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "io/session.h"
#include "support/commands.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "platform/console.h"
#include "length/length.h"
#include "support/diagrams.h"
#include "trees/clade_move.h"
#include "trees/tree_file.h"
#include "trees/tree_store.h"

ConsensusCache consensus_cache = {0, 0, 0, 0};
int16_t* consensus_flags = nullptr;
uint8_t* consensus_excluded = nullptr;
int estimated_tree_mode = 0;
int consensus_reads_no_option = 0;
int estimated_tree_start = 0;

namespace {

// Work arrays, one entry per node plus a spare.
int16_t* saved_first = nullptr;   // child lists of the current tree, kept across the command
int16_t* saved_second = nullptr;
int saved_root = 0;
int16_t* parent_raw = nullptr;    // parents of the tree in memory being compared
int16_t* parent_used = nullptr;   // the same with collapsed nodes skipped
uint8_t* collapsed_here = nullptr;  // collapsed nodes of that tree
int16_t* terminal_count = nullptr;  // terminals below each node of that tree
int32_t* path_mark = nullptr;       // marks of the common-ancestor walk
int16_t* terminal_order = nullptr;  // terminals of the current tree in preorder
int16_t* first_terminal = nullptr;  // per node: position of its first terminal in terminal_order
int16_t* terminal_total = nullptr;  // per node: number of terminals below it
int16_t* node_list = nullptr;       // scratch list of nodes (preorder, candidates, units)
int16_t* node_stack = nullptr;
int16_t* number_work = nullptr;     // renumbering map, canonical numbers of reduced trees
int16_t* step_work = nullptr;
int16_t* flag_work = nullptr;
uint8_t* exclude_work = nullptr;
int16_t* unit_node = nullptr;       // resolutions: the consensus children of the node
int16_t* unit_first = nullptr;      // their lowest terminal
int16_t* cons_parent = nullptr;     // nearest ancestor in the consensus
int16_t* member_count = nullptr;    // consensus children per node
int32_t stamp = 0;

int node_total() { return 2 * matrix.ntax - 1; }
int canonical_root() { return 2 * matrix.ntax - 2; }
bool poly_on() { return (status_flags & collapse_unsupported) != 0; }
int below_root() {
  const int r = tree.root;
  return tree.desc_first[r] == 0 ? tree.desc_second[r] : tree.desc_first[r];
}

int next_stamp() {
  if (stamp == INT32_MAX) {
    std::memset(path_mark, 0, sizeof(int32_t) * (node_total() + 1));
    stamp = 0;
  }
  return ++stamp;
}

// Smallest node holding every terminal of terms[0..n-1] in the tree given
// by `par` (rooted at `top`).  With `count` given, the search gives up as
// soon as the common node holds more than `limit` terminals.
int common_node(const int16_t* par, const int16_t* terms, int n, int top,
                const int16_t* count = nullptr, int limit = 0) {
  const int s = next_stamp();
  int x = terms[0];
  for (;;) {
    path_mark[x] = s;
    if (x == top) break;
    x = par[x];
  }
  int low = terms[0];
  for (int i = 1; i < n; ++i) {
    x = terms[i];
    while (path_mark[x] != s) x = par[x];
    if (x != low) {
      for (int y = low; y != x; y = par[y]) path_mark[y] = 0;
      low = x;
      if (count && count[low] > limit) return low;
    }
  }
  return low;
}

// The terminals of the current tree in preorder: terminal_order, and for
// each node the position of its first terminal and their number.
void terminal_ranges() {
  const int ntax = matrix.ntax;
  int sp = 0, npre = 0, pos = 0;
  node_stack[sp++] = static_cast<int16_t>(tree.root);
  while (sp > 0) {
    const int n = node_stack[--sp];
    node_list[npre++] = static_cast<int16_t>(n);
    first_terminal[n] = static_cast<int16_t>(pos);
    if (n < ntax) {
      terminal_order[pos++] = static_cast<int16_t>(n);
    } else {
      node_stack[sp++] = tree.desc_second[n];
      node_stack[sp++] = tree.desc_first[n];
    }
  }
  for (int i = npre - 1; i >= 0; --i) {
    const int n = node_list[i];
    terminal_total[n] =
        n < ntax ? 1 : static_cast<int16_t>(terminal_total[tree.desc_first[n]] + terminal_total[tree.desc_second[n]]);
  }
}

// The progress track: about 15 marks while the trees are worked through.
struct Track {
  bool on = false;
  int per_group = 1;  // marks printed at once
  int every = 1;      // trees per group of marks
  int done = 0;
};

void track_start(Track& t, const char* title) {
  t.on = settings.report != 0;
  t.done = 0;
  if (!t.on) return;
  const int n = store.ntrees > 0 ? store.ntrees : 1;
  t.per_group = (15 + n - 1) / n;
  t.every = t.per_group * n / 15;
  if (t.every < 1) t.every = 1;
  print_text(stdout, "%s", title);
  for (int i = 0; i < 15; ++i) print_glyph(0xCD, stdout);
  erase_progress(16);
  std::fflush(stdout);
}

void track_step(Track& t) {
  if (!t.on) return;
  if (++t.done % t.every != 0) return;
  for (int i = 0; i < t.per_group; ++i) print_glyph(0xFE, stdout);
  std::fflush(stdout);
}

void save_child_lists() {
  const int nodes = node_total();
  for (int i = matrix.ntax; i < nodes; ++i) {
    saved_first[i] = tree.desc_first[i];
    saved_second[i] = tree.desc_second[i];
  }
  saved_root = tree.root;
}

void restore_child_lists() {
  const int nodes = node_total();
  for (int i = matrix.ntax; i < nodes; ++i) {
    tree.desc_first[i] = saved_first[i];
    tree.desc_second[i] = saved_second[i];
    tree.anc[saved_first[i]] = static_cast<int16_t>(i);
    tree.anc[saved_second[i]] = static_cast<int16_t>(i);
  }
  tree.root = saved_root;
  tree.anc[tree.root] = static_cast<int16_t>(tree.root + 1);
  status_flags |= has_current_tree;
}

// Keeps the current tree in the store's last slot (index capacity), which
// no tree in memory and no parked tree of a caller below it uses.
void keep_reference_tree() {
  const int n = store.ntrees;
  store.ntrees = store.capacity;
  park_current_tree();
  store.ntrees = n;
}

// Renumbers the current tree; the consensus and exclusion flags of the
// internal nodes follow their nodes.  A node is found again by descending
// along first children to a terminal and climbing as many steps back.
void renumber_keeping_flags() {
  const int ntax = matrix.ntax;
  const int nodes = node_total();
  for (int i = ntax; i < nodes; ++i) {
    int k = 0, x = i;
    while (x >= ntax) {
      x = tree.desc_first[x];
      ++k;
    }
    number_work[i] = static_cast<int16_t>(x);
    step_work[i] = static_cast<int16_t>(k);
    flag_work[i] = consensus_flags[i];
    exclude_work[i] = consensus_excluded[i];
  }
  renumber_tree();
  for (int i = ntax; i < nodes; ++i) {
    int x = number_work[i];
    for (int k = step_work[i]; k > 0; --k) x = tree.anc[x];
    consensus_flags[x] = flag_work[i];
    consensus_excluded[x] = exclude_work[i];
  }
}

// Marks taxon n, or every taxon below internal node n of the current tree,
// as excluded (or included again).
void select_node(int n, bool exclude) {
  const int ntax = matrix.ntax;
  int sp = 0;
  node_stack[sp++] = static_cast<int16_t>(n);
  while (sp > 0) {
    const int x = node_stack[--sp];
    if (x < ntax) {
      if (x != 0) consensus_excluded[x] = exclude ? 1 : 0;
    } else {
      node_stack[sp++] = tree.desc_first[x];
      node_stack[sp++] = tree.desc_second[x];
    }
  }
}

// Reads the list of taxa to exclude ("-") or include again ("+"): numbers,
// a.b ranges and a. ranges up to the last taxon.  Returns the number of
// excluded taxa, or -1 after an error.
int read_exclusions() {
  const int ntax = matrix.ntax;
  const int limit = 2 * ntax - 2;
  std::memset(consensus_excluded, 0, node_total() + 1);
  drop_consensus_cache();
  set_prompt("Taxa to exclude:");
  bool exclude = true;
  for (;;) {
    if (!read_char()) break;
    const int c = current_char;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '-' || c == '+') {
      exclude = c == '-';
      set_prompt(exclude ? "Taxa to exclude:" : "Taxa to include:");
      continue;
    }
    if (!std::isdigit(c)) {
      unread_char(c);
      current_char = ' ';
      break;
    }
    unread_char(c);
    int first = read_number();
    if (first < 0 || first >= limit) return report_error(Err::LargestNode, matrix.ntax) - 1;
    int last = first;
    // A range is written without blanks ("a.b", "a."): after a blank, a
    // "." begins something else (a tree file's name such as "../x.tre").
    const bool adjacent = !(current_char == ' ' || current_char == '\t' || current_char == '\n');
    if (adjacent && read_char()) {
      if (current_char == '.') {
        if (read_char() && std::isdigit(current_char)) {
          unread_char(current_char);
          last = read_number();
          if (last < 0 || last >= limit) return report_error(Err::LargestNode, matrix.ntax) - 1;
        } else {
          unread_char(current_char);
          current_char = ' ';
          last = first < ntax ? ntax - 1 : first;
        }
      } else {
        unread_char(current_char);
        current_char = ' ';
      }
    }
    if (last < first) {
      const int t = first;
      first = last;
      last = t;
    }
    for (int n = first; n <= last; ++n) select_node(n, exclude);
  }
  int count = 0;
  for (int t = 1; t < ntax; ++t) count += consensus_excluded[t];
  return count;
}

// Fills parent_raw/collapsed_here from stored tree `index`, and
// parent_used: the raw parents, or with `skip_collapsed` each node's
// nearest ancestor that is not collapsed.
void load_stored(int index, bool skip_collapsed) {
  const int top = canonical_root();
  const uint16_t* s = store.trees[index];
  for (int i = 0; i < top; ++i) {
    parent_raw[i] = static_cast<int16_t>(s[i] & STORED_NODE_MASK);
    collapsed_here[i] = (s[i] & COLLAPSED_BIT) ? 1 : 0;
  }
  parent_raw[top] = static_cast<int16_t>(top);
  collapsed_here[top] = 0;
  if (!skip_collapsed) {
    std::memcpy(parent_used, parent_raw, sizeof(int16_t) * (top + 1));
    return;
  }
  for (int i = 0; i < top; ++i) {
    int p = parent_raw[i];
    while (p != top && collapsed_here[p]) p = parent_raw[p];
    parent_used[i] = static_cast<int16_t>(p);
  }
  parent_used[top] = static_cast<int16_t>(top);
}

// Title and diagram of nelsen.
void show_consensus_diagram(int start, bool cached, int excluded_count) {
  FILE* o = out.output;
  if (estimated_tree_mode) {
    print_text(o, "Estimated tree:\n");
  } else {
    print_text(o, "\nStrict consensus\ncurrent + %i trees in mem", store.ntrees);
    if (cached) print_text(o, "\n");
  }
  if (excluded_count > 0) {
    print_text(o, "\n%i taxa excluded: ", excluded_count);
    for (int t = 1; t < matrix.ntax; ++t)
      if (consensus_excluded[t]) print_text(o, " %i ", t);
  }
  print_text(o, "\n");
  plot_tree(start, LABEL_NONE, COLLAPSE_AS_GIVEN);
}

// vnelsen: the consensus in the tree viewer.
void view_consensus(int start, int excluded_count) {
  char title[48];
  if (estimated_tree_mode) std::snprintf(title, sizeof title, "Estimated tree:");
  else if (excluded_count > 0) std::snprintf(title, sizeof title, "Consensus, %i taxa excluded", excluded_count);
  else std::snprintf(title, sizeof title, "Strict consensus");
  tree_viewer(title, start, COLLAPSE_AS_GIVEN);
  print_text(stdout, "\n");
}

// Shows the result as the command asks: nelsen draws it, vnelsen views it,
// inters writes it to the tree file.
void show_result(int use, int start, bool cached, int excluded_count) {
  if (use == CONSENSUS_TREE_FILE) write_consensus_tree();
  else if (use == CONSENSUS_VIEWER) view_consensus(start, excluded_count);
  else show_consensus_diagram(start, cached, excluded_count);
}

// Whether resolutions can be checked now: `space` tree buffers, a valid
// consensus and a current tree.  0 (reported) when not.
int resolutions_checkable(int space) {
  if (store.capacity < space) {
    error_reset();
    print_text(stdout, "***No tree space to check resolutions...\n");
    return 0;
  }
  if (!consensus_cache_valid()) {
    error_reset();
    print_text(stdout, "***Must calculate consensus (according to settings)...\n");
    return 0;
  }
  if (!(status_flags & has_current_tree)) return report_error(Err::NoCurrentTree);
  return 1;
}

}  // namespace

void set_estimated_tree_mode(int start_node) {
  estimated_tree_mode = 1;
  estimated_tree_start = start_node;
}

void end_estimated_tree_mode() {
  estimated_tree_mode = 0;
  estimated_tree_start = 0;
}

void set_consensus_cache(int state) {
  consensus_cache.state = state;
  consensus_cache.trees_seen = store.changes;
  consensus_cache.matrix_seen = matrix.changes;
  consensus_cache.settings_seen = settings.support_changes;
}

void drop_consensus_cache() { consensus_cache.state = 0; }

int consensus_cache_state() {
  const ConsensusCache& c = consensus_cache;
  if (c.state == 0 || c.trees_seen != store.changes || c.settings_seen != settings.support_changes) return 0;
  // With poly on the unsupported branches of the trees depend on the
  // characters; with poly off the consensus depends on the trees alone.
  if (c.state == 2 && c.matrix_seen != matrix.changes) return 0;
  return c.state;
}

int consensus_cache_valid() { return consensus_cache_state() == (poly_on() ? 2 : 1) ? 1 : 0; }

int write_consensus_tree() {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  const int below = below_root();
  for (int i = 0; i <= root; ++i) branch_unsupported[i] = i >= ntax ? collapsed_flags[i] : 0;
  branch_unsupported[root] = 0;
  branch_unsupported[below] = 0;
  const bool had_file = (status_flags & tree_file_open) != 0;
  int ok = write_tree(MARKS_AS_GIVEN);
  // With "=" or "+" write_tree only opens the file; the tree follows.
  if (!ok && !had_file && (status_flags & tree_file_open)) ok = write_tree(MARKS_AS_GIVEN);
  return ok;
}

int strict_consensus(int use) {
  const bool interactive = use != CONSENSUS_FLAGS_ONLY;
  const int ntax = matrix.ntax;

  // 1. Trees and the reference tree.
  if (store.ntrees == 0) return report_error(Err::NoTrees);
  if (!(status_flags & has_current_tree)) {
    // A lone stored tree gives the silent callers nothing to compare; the
    // commands show it (and read their options, which would otherwise be
    // left on the line and run as commands).
    if (store.ntrees < 2 && !interactive) return 0;
    get_tree(0);
    note_trees_changed();
  }

  // 2, 3. Option: resolutions, or taxa to exclude.
  int excluded_count = 0;
  if (interactive && consensus_reads_no_option) {
    option_char = 0;
  } else if (interactive) {
    set_prompt(use == CONSENSUS_TREE_FILE ? "inters >" : use == CONSENSUS_VIEWER ? "vnelsen >" : "nelsen >");
    // inters may take a tree file's name after its option and exclusions.
    const bool to_tree_file = use == CONSENSUS_TREE_FILE;
    if (to_tree_file) {
      if (!read_file_option()) return 0;
    } else {
      read_option();
    }
    const int opt = option_char;
    if (!to_tree_file && (opt == '*' || opt == '=')) {
      if (opt == '*') check_resolutions(0);
      else check_all_resolutions();
      return 1;
    }
    if (opt == '-') {
      save_child_lists();
      if (to_tree_file) {
        // The character after the last number is given back for the
        // tree file's name with its case.
        FileNameInput reading;
        excluded_count = read_exclusions();
      } else {
        excluded_count = read_exclusions();
      }
      if (excluded_count < 0) {
        std::memset(consensus_excluded, 0, node_total() + 1);
        return 0;
      }
    }
  }
  const bool excluding = excluded_count > 0;
  const bool poly = poly_on();
  // Exclusions apply to the command that lists them only.
  if (!excluding) std::memset(consensus_excluded, 0, node_total() + 1);

  // 4. A cached consensus.
  if (!excluding && consensus_cache_valid()) {
    const int root = tree.root;
    for (int i = 0; i <= root; ++i) collapsed_flags[i] = i >= ntax ? consensus_flags[i] : 0;
    collapsed_flags[root] = 0;
    collapsed_flags[below_root()] = 0;
    if (interactive) show_result(use, estimated_tree_mode ? estimated_tree_start : root, true, 0);
    return 1;
  }

  // 6, 7. Keep the reference tree; collapse the trees in memory once.
  const int ntrees = store.ntrees;
  keep_reference_tree();
  Track track;
  if (poly && !settings.trees_collapsed) {
    track_start(track, "Collapsing unsupported nodes...\n");
    for (int i = 0; i < ntrees; ++i) {
      get_tree(i);
      store.ntrees = i;
      put_tree(0);
      store.ntrees = ntrees;
      track_step(track);
    }
    if (track.on) erase_progress(35, ERASE_WIPE);
    settings.trees_collapsed = 1;
  }
  track_start(track, "Calculating consensus...\n");

  // 8. The reference tree and its candidate groups.
  if (excluding) {
    restore_child_lists();
    renumber_tree();
  } else {
    get_tree(store.capacity);
  }
  const int nodes = node_total();
  const int top = canonical_root();
  std::memset(consensus_flags, 0, sizeof(int16_t) * (nodes + 1));
  if (poly && !estimated_tree_mode) {
    mark_unsupported();
    // mark_unsupported leaves the node below the root alone.
    for (int i = ntax; i <= tree.root - 2; ++i)
      if (branch_unsupported[i]) consensus_flags[i] = 1;
  }
  int remaining = 0;  // taxa of the ingroup that are compared
  int start = estimated_tree_mode ? estimated_tree_start : tree.root;
  if (excluding) {
    for (int t = 1; t < ntax; ++t)
      if (!consensus_excluded[t]) node_list[remaining++] = static_cast<int16_t>(t);
    int joint = remaining > 0 ? common_node(tree.anc, node_list, remaining, tree.root) : -1;
    for (int t = 1; t < ntax; ++t) {
      if (!consensus_excluded[t]) continue;
      if (joint >= 0) move_clade(t, joint);
      consensus_excluded[tree.anc[t]] = 1;
    }
    renumber_keeping_flags();
    if (remaining > 0) {
      for (int t = 1, k = 0; t < ntax; ++t)
        if (!consensus_excluded[t]) node_list[k++] = static_cast<int16_t>(t);
      start = common_node(tree.anc, node_list, remaining, tree.root);
    }
  }
  terminal_ranges();
  const int below = below_root();
  int ncand = 0;
  if (!excluding || remaining > 0) {
    for (int n = ntax; n < nodes; ++n) {
      if (n == tree.root || n == below || consensus_flags[n] || consensus_excluded[n]) continue;
      node_list[ncand++] = static_cast<int16_t>(n);
    }
  }

  // 9. Each tree in memory, while groups remain.
  const bool skip_collapsed = excluding && poly;
  for (int t = 0; t < ntrees && ncand > 0; ++t) {
    load_stored(t, skip_collapsed);
    std::memset(terminal_count, 0, sizeof(int16_t) * (top + 1));
    for (int x = 0; x < ntax; ++x) {
      if (consensus_excluded[x]) continue;
      int y = parent_used[x];
      for (;;) {
        ++terminal_count[y];
        if (y == top) break;
        y = parent_used[y];
      }
    }
    int kept = 0;
    for (int i = 0; i < ncand; ++i) {
      const int g = node_list[i];
      const int size = terminal_total[g];
      const int low = common_node(parent_used, terminal_order + first_terminal[g], size, top,
                                  terminal_count, size);
      const bool present = terminal_count[low] == size && !(poly && collapsed_here[low]);
      if (present) node_list[kept++] = static_cast<int16_t>(g);
      else consensus_flags[g] = 1;
    }
    ncand = kept;
    track_step(track);
  }

  // 10. Results.
  consensus_flags[tree.root] = 0;
  consensus_flags[below] = 0;
  if (excluding) {
    // The nodes left by the moves may carry the unsupported flags of the
    // nodes whose numbers they took, and the node joining the compared taxa
    // is the top of the comparison, kept like the node below the root:
    // none of them is collapsed.
    for (int n = ntax; n < nodes; ++n)
      if (consensus_excluded[n]) consensus_flags[n] = 0;
    if (start >= ntax) consensus_flags[start] = 0;
  }
  if (!excluding) set_consensus_cache(poly ? 2 : 1);
  for (int i = 0; i <= tree.root; ++i) collapsed_flags[i] = i >= ntax ? consensus_flags[i] : 0;
  if (track.on) erase_progress(39, ERASE_WIPE);

  // 11. Showing.
  if (interactive && ntax - excluded_count >= 3) show_result(use, start, false, excluded_count);

  // 12. The current tree as it was.
  if (excluding) restore_child_lists();
  return 1;
}

int check_resolutions(int node) {
  const int ntax = matrix.ntax;
  const int ntrees = store.ntrees;
  if (!resolutions_checkable(2 * (ntrees + 1))) return 0;

  // 2. Keep the current tree, stored as the trees in memory are.
  save_child_lists();
  {
    const int nodes = node_total();
    uint16_t* slot = store.trees[ntrees];
    for (int i = 0; i < nodes; ++i) slot[i] = static_cast<uint16_t>(tree.anc[i]);
    store_collapsed();
  }
  if (node == 0) {
    set_prompt("Node to check: ");
    node = read_number();
  }
  if (node < ntax || node >= 2 * ntax - 2) {
    error_reset();
    print_text(stdout, "***Give node number (%i-%i)...\n", ntax, 2 * ntax - 3);
    return 0;
  }
  if (consensus_flags[node]) {
    error_reset();
    print_text(stdout, "***Node %i doesn't occur in consensus...\n", node);
    return 0;
  }

  // 3. The members of the node: terminals and consensus groups just below it.
  terminal_ranges();
  int units = 0;
  for (int i = first_terminal[node]; i < first_terminal[node] + terminal_total[node]; ++i) {
    // Climb from each terminal to the node; the last consensus node passed
    // is the member holding it.
    int x = terminal_order[i];
    int member = x;
    for (int y = tree.anc[x]; y != node; y = tree.anc[y])
      if (!consensus_flags[y]) member = y;
    bool seen = false;
    for (int u = 0; u < units; ++u) seen = seen || unit_node[u] == member;
    if (seen) continue;
    unit_node[units] = static_cast<int16_t>(member);
    int lowest = terminal_order[first_terminal[member]];
    for (int k = 1; k < terminal_total[member]; ++k)
      if (terminal_order[first_terminal[member] + k] < lowest) lowest = terminal_order[first_terminal[member] + k];
    unit_first[units] = static_cast<int16_t>(lowest);
    ++units;
  }
  // Units in the order of their lowest terminal.
  for (int i = 1; i < units; ++i) {
    for (int j = i; j > 0 && unit_first[j - 1] > unit_first[j]; --j) {
      std::swap(unit_first[j - 1], unit_first[j]);
      std::swap(unit_node[j - 1], unit_node[j]);
    }
  }
  // Terminal lists of the node and of each unit, copied out of the
  // preorder of the current tree.
  const int node_size = terminal_total[node];
  std::vector<int16_t> node_terms(terminal_order + first_terminal[node],
                                  terminal_order + first_terminal[node] + node_size);
  std::vector<std::vector<int16_t>> unit_terms(units);
  for (int u = 0; u < units; ++u) {
    const int m = unit_node[u];
    unit_terms[u].assign(terminal_order + first_terminal[m], terminal_order + first_terminal[m] + terminal_total[m]);
  }

  // 4. Each tree (and the current tree, stored at index ntrees) reduced to
  // the resolution of the node, stored after the trees in memory.
  const bool poly = poly_on();
  const int top = canonical_root();
  const int nodes = node_total();
  for (int t = 0; t <= ntrees; ++t) {
    load_stored(t, false);
    const int m = common_node(parent_raw, node_terms.data(), node_size, top);
    uint16_t* slot = store.trees[ntrees + 1 + t];
    for (int i = 0; i < nodes; ++i) {
      slot[i] = 0;
      number_work[i] = -1;
    }
    slot[top] = static_cast<uint16_t>(top + 1);
    int next = ntax;
    for (int u = 0; u < units; ++u) {
      const int first = common_node(parent_raw, unit_terms[u].data(), static_cast<int>(unit_terms[u].size()), top);
      int code = unit_first[u];
      if (first == m) {
        slot[code] = static_cast<uint16_t>(top);
        continue;
      }
      int y = parent_raw[first];
      while (next < top) {
        while (y != m && poly && collapsed_here[y]) y = parent_raw[y];
        if (y == m) {
          slot[code] = static_cast<uint16_t>(top);
          break;
        }
        if (number_work[y] >= 0) {
          slot[code] = static_cast<uint16_t>(number_work[y]);
          break;
        }
        number_work[y] = static_cast<int16_t>(next++);
        slot[code] = static_cast<uint16_t>(number_work[y]);
        code = number_work[y];
        y = parent_raw[y];
      }
    }
  }

  // 5. Trees that resolve the node alike share a resolution.
  std::vector<int> resolution(ntrees + 1);
  std::vector<int> shown_by;  // first tree of each resolution
  for (int t = 0; t <= ntrees; ++t) {
    int r = 0;
    while (r < static_cast<int>(shown_by.size()) && !same_tree(ntrees + 1 + t, ntrees + 1 + shown_by[r])) ++r;
    if (r == static_cast<int>(shown_by.size())) shown_by.push_back(t);
    resolution[t] = r;
  }

  // 6. The listing.
  FILE* o = out.output;
  int result = 0;
  const int nres = static_cast<int>(shown_by.size());
  if (nres == 1) {
    print_text(o, "Node %i identical with consensus in all trees\n\n", node);
  } else {
    print_text(o, "Node %i, %i resolutions: \n\n", node, nres);
    const bool paging = o == stdout && settings.pause_mode;
    for (int r = 0; r < nres; ++r) {
      if (paging) {
        print_text(stdout, "press key...");
        erase_progress(13);
        std::fflush(stdout);
        const int k = key_press();
        print_text(stdout, "            ");
        erase_progress(13);
        if (k == 'x' || k == 'X' || k == '.') {
          result = -1;
          break;
        }
      }
      if (settings.report) {
        int entries = 0;
        for (int t = 0; t < ntrees; ++t) {
          if (resolution[t] != r) continue;
          print_text(o, entries == 0 ? "Tree %4i, " : "%4i, ", t);
          if (++entries % 10 == 0) print_text(o, "\n     ");
        }
        if (resolution[ntrees] == r) print_text(o, " current,");
        print_text(o, "\n");
      }
      get_tree(shown_by[r]);
      const int m = common_node(tree.anc, node_terms.data(), node_size, tree.root);
      plot_tree(m, LABEL_NONE, COLLAPSE_FROM_POLY);
    }
  }

  // 7. The current tree as it was.
  restore_child_lists();
  return result;
}

int check_all_resolutions() {
  const int ntax = matrix.ntax;
  if (!resolutions_checkable(2 * (store.ntrees + 1) + 1)) return 0;
  const int root = tree.root;
  const int nodes = node_total();
  for (int i = 0; i < nodes; ++i) member_count[i] = 0;
  for (int i = 0; i < nodes; ++i) {
    if (i == root) continue;
    int p = tree.anc[i];
    while (p != root && consensus_flags[p]) p = tree.anc[p];
    cons_parent[i] = static_cast<int16_t>(p);
    if (i < ntax || !consensus_flags[i]) ++member_count[p];
  }
  for (int n = ntax; n < nodes; ++n) {
    if (n == root || consensus_flags[n] || member_count[n] <= 2) continue;
    if (settings.report) {
      print_text(stdout, "Checking node %3i...", n);
      erase_progress(21);
      std::fflush(stdout);
    }
    const int r = check_resolutions(n);
    bool stop = r == -1;
    if (!stop && poll_break_key() == '.') stop = true;
    if (stop) {
      print_text(stdout, "Nelsen interrupted...\n");
      break;
    }
  }
  if (settings.report)
    erase_progress(21);
  return 1;
}

int cmd_nelsen(int variant) { return strict_consensus(variant); }

int allocate_consensus_arrays() {
  release_consensus_arrays();
  const size_t n = static_cast<size_t>(2 * matrix.ntax + 2);
  bool ok = true;
  auto get16 = [&](int16_t*& p) {
    p = zeroed<int16_t>(n);
    ok = ok && p;
  };
  auto get8 = [&](uint8_t*& p) {
    p = zeroed<uint8_t>(n);
    ok = ok && p;
  };
  get16(consensus_flags);
  get8(consensus_excluded);
  get16(saved_first);
  get16(saved_second);
  get16(parent_raw);
  get16(parent_used);
  get8(collapsed_here);
  get16(terminal_count);
  path_mark = zeroed<int32_t>(n);
  ok = ok && path_mark;
  get16(terminal_order);
  get16(first_terminal);
  get16(terminal_total);
  get16(node_list);
  get16(node_stack);
  get16(number_work);
  get16(step_work);
  get16(flag_work);
  get8(exclude_work);
  get16(unit_node);
  get16(unit_first);
  get16(cons_parent);
  get16(member_count);
  stamp = 0;
  if (!ok) {
    release_consensus_arrays();
    return 0;
  }
  return 1;
}

void release_consensus_arrays() {
  int16_t** a16[] = {&consensus_flags, &saved_first,  &saved_second,   &parent_raw,  &parent_used,
                     &terminal_count,  &terminal_order, &first_terminal, &terminal_total, &node_list,
                     &node_stack,      &number_work,  &step_work,      &flag_work,   &unit_node,
                     &unit_first,      &cons_parent,  &member_count};
  for (int16_t** p : a16) give_back(*p);
  uint8_t** a8[] = {&consensus_excluded, &collapsed_here, &exclude_work};
  for (uint8_t** p : a8) give_back(*p);
  give_back(path_mark);
  drop_consensus_cache();
  estimated_tree_mode = 0;
}
