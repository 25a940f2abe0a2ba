// Tree filters and sorting: `best` (shortest trees, within the suboptimal
// allowance, under the monophyly constraints, within a relative-fit limit,
// or with the fewest changes of a chosen kind), `unique`, and `sort`.
//
// Trees are dropped by compacting the store's buffer pointers in place: the
// kept trees move to the front in their previous order and the buffers of
// the dropped ones end up behind them, so nothing is copied or allocated.
#include "support/tree_filter.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/commands.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "support/char_reports.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "platform/console.h"
#include "length/length.h"
#include "support/consensus.h"
#include "support/constraints.h"
#include "trees/tree_store.h"

int largest_tree_value = 0;
int largest_extra_steps = 0;

namespace {

int16_t* zero_tree_steps = nullptr;  // per character: steps of a shortest tree

// The word of a stored tree just past its last node holds its value.
int value_index() { return 2 * matrix.ntax - 1; }

void set_value(int i, int v) {
  if (v > 32767) v = 32767;
  if (v < -32767) v = -32767;
  store.trees[i][value_index()] = static_cast<uint16_t>(static_cast<int16_t>(v));
}

void move_tree(int from, int to) {
  if (from != to) std::swap(store.trees[from], store.trees[to]);
}

bool has_tree() { return (status_flags & has_current_tree) != 0; }


// Stores the current tree as one more tree when the store has room and the
// tree is not already among the stored trees.  Trees stored as read (tread)
// carry no collapse marks even with `poly` on, so the tree is first compared
// in its plain canonical form, then in the form the store gives it.
// With the constraints required, the nodes of their groups are kept from
// collapsing when the tree is stored.
void add_current_tree(int constrained) {
  if (!has_tree() || store.ntrees >= store.maxtrees) return;
  park_current_tree();
  const size_t entries = sizeof(uint16_t) * (2 * matrix.ntax - 2);
  for (int i = 0; i < store.ntrees; ++i)
    if (std::memcmp(store.trees[i], store.trees[store.ntrees], entries) == 0) return;
  const uint32_t in_force = status_flags & constraints_in_force;
  if (constrained && constraint_groups() > 0) {
    mark_constrained_nodes();
    status_flags |= constraints_in_force;
  }
  put_tree(0);
  status_flags = (status_flags & ~constraints_in_force) | in_force;
  const int k = store.ntrees - 1;
  for (int i = 0; i < k; ++i) {
    if (same_tree(i, k)) {
      --store.ntrees;
      return;
    }
  }
}

// Tree i made current; false when the constraints are required and it does
// not keep them.
bool load_tree(int i, int constrained) {
  get_tree(i);
  return !constrained || check_monophyly(0);
}

// Drops the trees that fail the constraints (when required), keeping the
// order of the others.
void drop_unconstrained(int constrained) {
  if (!constrained || constraint_groups() == 0) return;
  int kept = 0;
  for (int i = 0; i < store.ntrees; ++i)
    if (load_tree(i, constrained)) move_tree(i, kept++);
  store.ntrees = kept;
}

void finish_filter() {
  note_trees_changed();
  if (store.ntrees > 0) get_tree(0);
}

// `best` without option; also the filter run by the swappers.
int keep_shortest(int constrained) {
  const int inputted = store.ntrees;
  print_text(stdout, "%i trees inputted... ", inputted);
  add_current_tree(constrained);
  int kept = 0;
  int best = INT_MAX, longest = INT_MIN;
  const int allowance = settings.suboptimal;
  if (allowance <= 0) {
    for (int i = 0; i < store.ntrees; ++i) {
      if (!load_tree(i, constrained)) continue;
      int len = tree_length();
      if (len < best) {
        best = len;
        kept = 0;
      }
      if (len == best) {
        set_value(i, 0);
        move_tree(i, kept++);
      }
    }
    longest = best;
  } else {
    drop_unconstrained(constrained);
    for (int i = 0; i < store.ntrees; ++i) {
      get_tree(i);
      best = std::min(best, tree_length());
    }
    for (int i = 0; i < store.ntrees; ++i) {
      get_tree(i);
      int len = tree_length();
      if (len - best > allowance) continue;
      longest = std::max(longest, len);
      set_value(i, len - best);
      move_tree(i, kept++);
    }
  }
  store.ntrees = kept;
  const int u = matrix.uninformative_steps;
  print_text(stdout, "\b\b\b\b, %i retained", kept);
  if (kept && best == longest) print_text(stdout, " (steps=%i)", best + u);
  else if (kept) print_text(stdout, " (steps=%i-%i)", best + u, longest + u);
  print_text(stdout, "\n");
  if (output_to_file()) {
    FILE* o = out.output;
    if (!kept) print_text(o, "Best, %i trees inputted, %i retained\n", inputted, kept);
    else if (best == longest)
      print_text(o, "Best, %i trees inputted, %i retained (steps=%i)\n", inputted, kept, best + u);
    else
      print_text(o, "Best, %i trees inputted, %i retained (steps=%i-%i)\n", inputted, kept, best + u,
                 longest + u);
  }
  finish_filter();
  return kept ? best : -1;
}

int keep_unique(int constrained) {
  const int inputted = store.ntrees;
  print_text(stdout, "%i trees inputted... ", inputted);
  int kept = 0;
  bool constraints_needed = constrained && constraint_groups() > 0;
  for (int i = 0; i < store.ntrees; ++i) {
    if (constraints_needed && !load_tree(i, 1)) continue;
    bool repeated = false;
    for (int j = 0; j < kept && !repeated; ++j) repeated = same_tree(j, i) != 0;
    if (!repeated) move_tree(i, kept++);
  }
  store.ntrees = kept;
  print_text(stdout, "\b\b\b\b, %i retained\n", kept);
  if (output_to_file()) print_text(out.output, "Unique, %i trees inputted, %i retained\n", inputted, kept);
  note_trees_changed();
  if (constraints_needed && kept) get_tree(0);
  return 1;
}

// best*: the trees within a relative-fit limit of the shortest ones.
int keep_relative(int constrained) {
  set_prompt("Relative support: ");
  int limit = read_number();
  if (limit < 1 || limit > 99) {
    error_reset();
    print_text(stdout, "***Must use value between 1 and 99\n");
    return 0;
  }
  if (store.ntrees == 0) return report_error(Err::NoTrees);
  drop_unconstrained(constrained);
  if (store.ntrees == 0) {
    print_result("%i trees retained (F-C/W <= %i.%02i)\n", 0, limit / 100, limit % 100);
    note_trees_changed();
    return 1;
  }
  if (settings.report) print_text(stdout, "Sorting trees...");
  if (!sort_trees(-1)) return 0;
  int kept = 0;
  while (kept < store.ntrees && tree_value(kept) <= limit) ++kept;
  store.ntrees = kept;
  print_result("%i trees retained (F-C/W <= %i.%02i)\n", kept, limit / 100, limit % 100);
  finish_filter();
  return 1;
}

// best-: the trees with the fewest changes of the kind defined as for
// `change` (characters / from states to states).
int keep_fewest_changes(int constrained) {
  if (change_command(0) == -2) return 0;
  if (store.ntrees == 0) return report_error(Err::NoTrees);
  print_text(stdout, "Keeping trees with minimum specified changes...\n");
  const int nchar = matrix.nchar;
  int best = INT_MAX, kept = 0;
  for (int i = 0; i < store.ntrees; ++i) {
    if (!load_tree(i, constrained)) continue;
    optimize(2);
    int count = 0;
    for (int ch = 0; ch < nchar && count <= best; ++ch) {
      if (change_def.selection[ch] != 1) continue;
      count += count_changes(ch, change_def.from[ch], change_def.to[ch], change_def.from_mode,
                             change_def.to_mode, 0);
    }
    if (count > best) continue;
    if (count < best) {
      best = count;
      kept = 0;
    }
    move_tree(i, kept++);
  }
  store.ntrees = kept;
  print_result("%i trees retained (%i changes)...\n", kept, kept ? best : 0);
  status_flags &= ~ref_defined;
  finish_filter();
  return 1;
}

// Progress of the sort as a percentage, shown with `report` on.
struct Progress {
  long long total = 1, done = 0, shown = 0;
  void step() {
    ++done;
    if (!settings.report) return;
    if ((done - shown) * 50 > total) {
      shown = done;
      print_text(stdout, "%3i %%\b\b\b\b\b", static_cast<int>(done * 100 / total));
    }
  }
};

// True when the user asked to stop the sort (x or Ctrl-C, with `break` on).
bool sort_stopped() {
  const int k = poll_break_key();
  if (k < 0) return false;
  if (k != 'x' && k != 'X' && !key_was_interrupt()) return false;
  erase_progress(21);
  print_text(stdout, "Tree sorting interrupted...\n");
  return true;
}

// Weighted step differences of the current tree against zero_tree_steps:
// *longer sums where the current tree has more steps, *shorter where the
// shortest tree has more.
void excess_sums(long long* longer, long long* shorter) {
  *longer = *shorter = 0;
  for (int c = 0; c < matrix.nchar; ++c) {
    if (!is_counting(c)) continue;
    int d = chars.tree_steps[c] - zero_tree_steps[c];
    if (d > 0) *longer += static_cast<long long>(d) * chars.weight[c];
    else *shorter -= static_cast<long long>(d) * chars.weight[c];
  }
}

}  // namespace

int tree_value(int i) { return static_cast<int16_t>(store.trees[i][value_index()]); }

int sort_trees(int interactive) {
  const bool relative = interactive == 2 || interactive == -1;
  const bool shown = interactive > 0;
  const int ntrees = store.ntrees;
  if (ntrees == 0) {
    if (shown) report_error(Err::NoTrees);
    return 0;
  }
  const bool had_tree = has_tree();
  if (had_tree) park_current_tree();
  auto interrupted = [&]() {
    if (had_tree) get_tree(store.ntrees);
    return 0;
  };

  // Values in steps: each tree's length against tree 0's, then shifted so
  // that the smallest is 0.
  Progress progress;
  progress.total = ntrees;
  int first_length = 0, shortest = INT_MAX, longest = INT_MIN;
  for (int i = 0; i < ntrees; ++i) {
    get_tree(i);
    int len = tree_length();
    if (i == 0) first_length = len;
    shortest = std::min(shortest, len);
    longest = std::max(longest, len);
    set_value(i, len - first_length);
    if (!relative) progress.step();
    if (sort_stopped()) return interrupted();
  }
  const int lowest = shortest - first_length;
  for (int i = 0; i < ntrees; ++i) set_value(i, tree_value(i) - lowest);
  largest_tree_value = std::min(longest - shortest, 32767);
  largest_extra_steps = largest_tree_value;

  if (relative) {
    // Every tree of value 0 is compared with every longer tree; the longer
    // tree keeps the largest relative fit difference of its pairs.
    long long zeros = 0;
    for (int i = 0; i < ntrees; ++i) {
      if (tree_value(i) == 0) ++zeros;
      else set_value(i, -1);
    }
    // The pairs are most of the work; the progress counts them alone.
    progress.total = std::max(1LL, zeros * (ntrees - zeros));
    for (int z = 0; z < ntrees; ++z) {
      if (tree_value(z) != 0) continue;
      get_tree(z);
      tree_length();
      std::copy(chars.tree_steps, chars.tree_steps + matrix.nchar, zero_tree_steps);
      for (int j = 0; j < ntrees; ++j) {
        if (tree_value(j) == 0) continue;
        get_tree(j);
        tree_length();
        long long longer, shorter;
        excess_sums(&longer, &shorter);
        if (longer && shorter) {
          long long small = std::min(longer, shorter), large = std::max(longer, shorter);
          int v = static_cast<int>(100 - 100 * small / large);
          if (v < 1) v = 1;
          if (v > tree_value(j)) set_value(j, v);
        }
        progress.step();
        if (sort_stopped()) return interrupted();
      }
    }
    for (int i = 0; i < ntrees; ++i)
      if (tree_value(i) < 0) set_value(i, 100);
    largest_tree_value = 100;
  }

  const int vi = value_index();
  std::stable_sort(store.trees, store.trees + ntrees, [vi](const uint16_t* a, const uint16_t* b) {
    return static_cast<int16_t>(a[vi]) < static_cast<int16_t>(b[vi]);
  });
  note_trees_changed();
  get_tree(0);
  if (shown) {
    const int u = matrix.uninformative_steps;
    if (relative) print_result("sorted %i trees%s", ntrees, " (with relative branch supports)\n");
    else print_result("sorted %i trees, steps %i-%i\n", ntrees, shortest + u, longest + u);
  }
  return 1;
}

int filter_trees(int constrained) {
  if (store.ntrees == 0 && !has_tree()) return -1;
  return keep_shortest(constrained);
}

int allocate_filter_arrays() {
  zero_tree_steps = zeroed<int16_t>(matrix.nchar > 0 ? matrix.nchar : 1);
  return zero_tree_steps ? 1 : 0;
}

void release_filter_arrays() {
  give_back(zero_tree_steps);
}

int cmd_best(int variant) {
  const bool unique = variant == BEST_UNIQUE;
  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  if (store.ntrees == 0 && !has_tree()) return report_error(Err::NoTrees);
  note_trees_changed();
  set_prompt(unique ? "unique >" : "best >");
  read_option();
  int constrained = 0;
  if (option_char == '/') {
    if (constraint_groups() > 0) {
      constrained = 1;
      print_text(stdout, "Constraining %i groups for monophyly...\n", constraint_groups());
    }
    if (!read_char()) return 0;
    read_option();
  }
  switch (option_char) {
    case 0:
      if (unique) return keep_unique(constrained);
      keep_shortest(constrained);
      return 1;
    case '*':
      if (unique) return report_error(Err::WrongArgument);
      return keep_relative(constrained);
    case '-':
      if (unique) return report_error(Err::WrongArgument);
      return keep_fewest_changes(constrained);
    default: return report_error(Err::WrongArgument);
  }
}

int cmd_sort() {
  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  set_prompt("sort >");
  read_option();
  if (option_char && option_char != '*') return report_error(Err::WrongArgument);
  return sort_trees(option_char == '*' ? 2 : 1);
}
