// bsupport and tsupport: Bremer supports of the groups of the strict
// consensus of the shortest trees in memory.
//
// The trees are valued and sorted by the tree sort (extra steps, or
// relative fit differences), so that the shortest trees come first.  Every
// group of the first shortest tree (the current tree) that is in their
// strict consensus starts uncontradicted; the longer trees are then visited
// once each, shortest first, and a group still uncontradicted at the
// tree's value that the tree lacks takes that value as its support.  Once a
// group's support is below a tree's value it is never tested again.
//
// A group is looked up in a tree by counting the terminals below each node
// of that tree once, climbing from one taxon of the group to the first node
// holding at least as many terminals as the group, and checking that this
// node holds exactly the group's taxa (their preorder positions fall in the
// node's range) and is not a collapsed node of the stored tree.
#include "branch_support/bremer.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "search/swap_driver.h"
#include "support/consensus.h"
#include "support/diagrams.h"
#include "support/tree_filter.h"
#include "trees/tree_store.h"

namespace {

// Per-node work arrays (2 * ntax + 2 entries each), made with the matrix.
struct BremerArrays {
  // The groups of the current tree: its taxa in preorder, and per node the
  // position of its first taxon there and the number of its taxa.
  int16_t* group_taxa = nullptr;
  int16_t* group_first = nullptr;
  int16_t* group_size = nullptr;
  // The tree being compared, read from its stored form: children, the
  // terminals below each node, the preorder position of each node's first
  // terminal and of each taxon, and the walk's stack and order.
  int16_t* child_first = nullptr;
  int16_t* child_second = nullptr;
  int16_t* count = nullptr;
  int16_t* first = nullptr;
  int16_t* position = nullptr;
  int16_t* stack = nullptr;
  int16_t* order = nullptr;
};
BremerArrays work;

int16_t** all_arrays[] = {&work.group_taxa, &work.group_first, &work.group_size, &work.child_first,
                          &work.child_second, &work.count, &work.first, &work.position,
                          &work.stack, &work.order};

// What one run of the command reads and changes.
struct BremerRun {
  bool tree_file = false;  // tsupport
  bool relative = false;   // `*`
  int collapse_limit = -1; // Q of "-Q"; -1 none
  int search_steps = -1;   // S; -1 none
  int ntrees = 0;          // trees examined
  int shortest = 0;        // trees of value 0 (the first after the sort)
  bool poly = false;
};

// The store's pointer table while the supports are computed: the trees,
// the reserve slot and the slot the consensus keeps its reference tree in
// (index capacity), with the capacity set to the trees plus one.  Put back
// when the object goes away, whatever way the command ends, with the trees
// in the order the sort left them.
struct StoreView {
  uint16_t** index = nullptr;
  uint16_t** saved_trees = nullptr;
  int saved_capacity = 0;
  int ntrees = 0;

  // False when the index buffer could not be made.
  bool open(int n) {
    index = zeroed<uint16_t*>(static_cast<size_t>(n) + 2);
    if (!index) return false;
    ntrees = n;
    saved_trees = store.trees;
    saved_capacity = store.capacity;
    for (int i = 0; i <= n; ++i) index[i] = store.trees[i];
    // A full store has no buffer past its reserve slot; the consensus then
    // parks its reference tree in the reserve slot, which nothing else uses
    // while the consensus runs.
    index[n + 1] = n + 1 < store.nbuffers ? store.trees[n + 1] : store.trees[n];
    store.trees = index;
    store.capacity = n + 1;
    return true;
  }
  ~StoreView() {
    if (!index) return;
    for (int i = 0; i < ntrees; ++i) saved_trees[i] = index[i];
    store.trees = saved_trees;
    store.capacity = saved_capacity;
    give_back(index);
    note_trees_changed();
  }
};

// Settings the search changes, given back when the object goes away.
struct SearchSettings {
  int suboptimal = settings.suboptimal;
  uint8_t find = find_mode;
  int command = swap_command;
  ~SearchSettings() {
    settings.suboptimal = suboptimal;
    find_mode = find;
    swap_command = command;
  }
};

// Output muting does not apply to the tree file.
struct Unmuted {
  int saved = mute;
  Unmuted() { mute = 0; }
  ~Unmuted() { mute = saved; }
};

int below_root() {
  const int r = tree.root;
  return tree.desc_first[r] == 0 ? tree.desc_second[r] : tree.desc_first[r];
}

// The tree with its supports in the tree file: "(S " for every drawn node,
// its children in increasing node number, ")".
void write_support_group(FILE* f, int v) {
  const bool drawn = !collapsed_flags[v];
  if (drawn) print_text(f, "(%i ", support_values[v]);
  int a = tree.desc_first[v], b = tree.desc_second[v];
  if (a > b) std::swap(a, b);
  for (int c : {a, b}) {
    if (c < matrix.ntax) print_text(f, "%i ", c);
    else write_support_group(f, c);
  }
  if (drawn) print_char(')', f);
}

// Reads "-Q", "*" and S.  False after a reported error.
bool read_arguments(BremerRun& run) {
  set_prompt("bsupport >");
  read_option();
  if (option_char == '-') {
    run.collapse_limit = read_number();
    if (run.collapse_limit < 1) {
      error_reset();
      print_text(stdout, "'buspport-' must be followed by a number\n");
      return false;
    }
    // The character after the number was given back to the reader.
    current_char = ' ';
    read_option();
  }
  if (option_char == '*') {
    run.relative = true;
  } else if (option_char) {
    report_error(Err::WrongArgument);
    return false;
  }
  run.search_steps = read_number();
  return true;
}

// Leaves the ";" that ends the command for the swapper to read, so that it
// takes no arguments of its own.  False after a reported error (something
// else follows the number of steps).
bool end_of_arguments() {
  const bool given_back = !(current_char == ' ' || current_char == '\t' || current_char == '\n' ||
                            current_char == '\r');
  if (!given_back) skip_blanks();
  if (current_char != ';') {
    option_char = current_char;
    report_error(Err::WrongArgument);
    return false;
  }
  if (!given_back) unread_char(';');
  return true;
}

bool too_many_trees() {
  if (store.ntrees <= BREMER_MAX_TREES) return false;
  error_reset();
  print_text(stdout, "***Can't do branch supports for more than %i trees...\n", BREMER_MAX_TREES);
  return true;
}

// The suboptimal search: every tree up to S steps longer than the best,
// from the trees in memory.  False when it was interrupted.
bool search_suboptimal(int steps) {
  print_text(stdout, "Searching trees to calculate branch supports...\n");
  SearchSettings saved;
  settings.suboptimal = steps;
  find_mode = 1;
  swap_command = SWAP_MAX;
  tbr_swapper(1);
  return settings.break_mode != 2;
}

// Under poly, trees not yet stored collapsed are stored again, in their
// order, each with the marks of its unsupported branches.
void store_collapsed_trees() {
  if (!(status_flags & collapse_unsupported) || settings.trees_collapsed) return;
  const int n = store.ntrees;
  for (int i = 0; i < n; ++i) {
    get_tree(i);
    store.ntrees = i;
    put_tree(0);
    store.ntrees = n;
  }
  settings.trees_collapsed = 1;
  note_trees_changed();
}

// The strict consensus of the shortest trees alone (silent): the groups of
// the current tree missing from it get support 0.
void shortest_tree_consensus(const BremerRun& run) {
  const int saved_report = settings.report;
  settings.report = 0;
  store.ntrees = run.shortest;
  drop_consensus_cache();
  strict_consensus(CONSENSUS_FLAGS_ONLY);
  store.ntrees = run.ntrees;
  settings.report = saved_report;
  const int ntax = matrix.ntax;
  for (int n = ntax; n <= tree.root; ++n)
    if (consensus_flags[n]) support_values[n] = 0;
}

// Steps 10-11: every longer tree, shortest first.
void contradict_groups(const BremerRun& run) {
  const int ntax = matrix.ntax;
  const int root = tree.root, below = below_root();
  read_reference_groups();
  if (settings.report)
    print_text(stdout, "Suboptimal trees to check: %-5i\b\b\b\b\b", run.ntrees - run.shortest);
  for (int i = run.shortest; i < run.ntrees; ++i) {
    if (settings.report) print_text(stdout, "%-5i\b\b\b\b\b", run.ntrees - i);
    const int d = tree_value(i);
    if (d <= 0) continue;
    const uint16_t* t = store.trees[i];
    bool read = false;
    for (int g = ntax; g < root; ++g) {
      if (g == below || support_values[g] < d) continue;
      if (!read) {
        read_compared_tree(t);
        read = true;
      }
      if (!compared_tree_has_group(t, g, run.poly)) support_values[g] = static_cast<int16_t>(d);
    }
  }
  if (settings.report) {
    erase_progress(70, ERASE_WIPE);
    print_text(stdout, "%75s", "");
  }
}

void show_supports(const BremerRun& run) {
  const int ntax = matrix.ntax;
  const int root = tree.root, below = below_root();
  FILE* o = out.output;
  print_text(o, "\n");
  if (run.relative) print_text(o, "Relative (0-100) ");
  print_text(o, "Branch Supports");
  for (int n = 0; n <= root; ++n) collapsed_flags[n] = n >= ntax ? consensus_flags[n] : 0;
  if (run.collapse_limit >= 1) {
    for (int n = ntax; n < root; ++n)
      if (n != below && support_values[n] <= run.collapse_limit) collapsed_flags[n] = 1;
    print_text(o, " (branches below %i collapsed)", run.collapse_limit);
  }
  print_text(o, "\n          %-5i trees of max fit \n        + %-5i trees up to %i steps longer", run.shortest,
             run.ntrees - run.shortest, largest_extra_steps);
  // Groups present in every tree examined: ">" and the largest value.
  const int largest = run.relative ? 100 : largest_tree_value;
  for (int n = ntax; n < root; ++n)
    if (support_values[n] == BREMER_UNCONTRADICTED) support_values[n] = static_cast<int16_t>(-largest);
  collapsed_flags[root] = collapsed_flags[below] = 0;
  if (!run.tree_file) {
    plot_tree(root, LABEL_SUPPORT, COLLAPSE_AS_GIVEN);
    return;
  }
  support_values[root] = support_values[below] = 0;
  for (int n = ntax; n < root; ++n)
    if (support_values[n] < 0) support_values[n] = static_cast<int16_t>(-support_values[n]);
  // The summary line ends here, where the diagram would have begun.
  print_text(o, "\n");
  Unmuted unmuted;
  write_support_group(out.tree_file, root);
  if (out.tree_file == stdout) std::fflush(stdout);
}

// The diagram's flags and labels back at rest.
void clear_labels() {
  const int nodes = 2 * matrix.ntax + 2;
  std::memset(collapsed_flags, 0, sizeof(int16_t) * nodes);
  std::memset(support_values, 0, sizeof(int16_t) * nodes);
}

}  // namespace

void read_reference_groups() {
  const int ntax = matrix.ntax;
  int sp = 0, npre = 0, pos = 0;
  work.stack[sp++] = static_cast<int16_t>(tree.root);
  while (sp > 0) {
    const int n = work.stack[--sp];
    work.order[npre++] = static_cast<int16_t>(n);
    work.group_first[n] = static_cast<int16_t>(pos);
    if (n < ntax) {
      work.group_taxa[pos++] = static_cast<int16_t>(n);
    } else {
      work.stack[sp++] = tree.desc_second[n];
      work.stack[sp++] = tree.desc_first[n];
    }
  }
  for (int i = npre - 1; i >= 0; --i) {
    const int n = work.order[i];
    work.group_size[n] = n < ntax ? 1
                                  : static_cast<int16_t>(work.group_size[tree.desc_first[n]] +
                                                         work.group_size[tree.desc_second[n]]);
  }
}

void read_compared_tree(const uint16_t* t) {
  const int ntax = matrix.ntax;
  const int root = 2 * ntax - 2;
  for (int n = ntax; n <= root; ++n) work.child_first[n] = work.child_second[n] = -1;
  for (int x = 0; x < root; ++x) {
    const int p = t[x] & STORED_NODE_MASK;
    if (work.child_first[p] < 0) work.child_first[p] = static_cast<int16_t>(x);
    else work.child_second[p] = static_cast<int16_t>(x);
  }
  int sp = 0, npre = 0, pos = 0;
  work.stack[sp++] = static_cast<int16_t>(root);
  while (sp > 0) {
    const int n = work.stack[--sp];
    work.order[npre++] = static_cast<int16_t>(n);
    work.first[n] = static_cast<int16_t>(pos);
    if (n < ntax) {
      work.position[n] = static_cast<int16_t>(pos++);
    } else {
      work.stack[sp++] = work.child_second[n];
      work.stack[sp++] = work.child_first[n];
    }
  }
  for (int i = npre - 1; i >= 0; --i) {
    const int n = work.order[i];
    work.count[n] = n < ntax ? 1
                             : static_cast<int16_t>(work.count[work.child_first[n]] +
                                                    work.count[work.child_second[n]]);
  }
}

bool compared_tree_has_group(const uint16_t* t, int g, bool poly) {
  const int size = work.group_size[g];
  const int16_t* taxa = work.group_taxa + work.group_first[g];
  int low = taxa[size - 1];
  while (work.count[low] < size) low = t[low] & STORED_NODE_MASK;
  if (work.count[low] != size) return false;
  if (poly && (t[low] & COLLAPSED_BIT)) return false;
  const int from = work.first[low], to = from + size;
  for (int i = 0; i < size; ++i) {
    const int p = work.position[taxa[i]];
    if (p < from || p >= to) return false;
  }
  return true;
}

int bremer_support(int variant) {
  BremerRun run;
  run.tree_file = variant == BREMER_TREE_FILE;
  if (!(status_flags & matrix_loaded) || store.ntrees == 0) return report_error(Err::NoTrees);
  if (too_many_trees()) return 0;
  if (run.tree_file && !(status_flags & tree_file_open)) {
    error_reset();
    print_text(stdout, "***To save bremer support tree must have opened treefile...\n");
    return 0;
  }
  if (!read_arguments(run)) return 0;
  if (settings.break_mode == 2) settings.break_mode = 1;

  if (run.search_steps >= 1) {
    if (!end_of_arguments()) return 0;
    if (!search_suboptimal(run.search_steps)) return 0;
    if (store.ntrees == 0) return report_error(Err::NoTrees);
    if (too_many_trees()) return 0;
  } else {
    print_text(stdout, "Using pre-existing trees to calculate branch supports...\n");
  }
  if (settings.report) print_text(stdout, "Sorting trees...");

  run.ntrees = store.ntrees;
  run.poly = (status_flags & collapse_unsupported) != 0;
  StoreView view;
  if (!view.open(run.ntrees)) {
    error_reset();
    print_text(stdout, "***Not enough memory to calculate branch supports for %i trees...\n", run.ntrees);
    return 0;
  }
  store_collapsed_trees();
  get_tree(0);

  const int ok = sort_trees(run.relative ? -1 : 0);
  drop_consensus_cache();
  if (!ok) return 0;

  const int nodes = 2 * matrix.ntax + 2;
  for (int n = 0; n < nodes; ++n) support_values[n] = BREMER_UNCONTRADICTED;
  if (settings.report) {
    erase_progress(26);
    print_text(stdout, "Calculating consensus for shortest trees...");
  }
  while (run.shortest < run.ntrees && tree_value(run.shortest) == 0) ++run.shortest;
  shortest_tree_consensus(run);
  contradict_groups(run);
  show_supports(run);

  clear_labels();
  drop_consensus_cache();
  return 1;
}

int allocate_bremer_arrays() {
  release_bremer_arrays();
  const size_t n = 2 * static_cast<size_t>(matrix.ntax) + 2;
  for (int16_t** a : all_arrays) {
    *a = zeroed<int16_t>(n);
    if (!*a) {
      release_bremer_arrays();
      return 0;
    }
  }
  return 1;
}

void release_bremer_arrays() {
  for (int16_t** a : all_arrays) give_back(*a);
}
