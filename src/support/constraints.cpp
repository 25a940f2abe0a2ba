// Monophyly constraints: the constraint tree declared with `force`, the test
// of the current tree against its groups, and the `mono` report.
//
// The constraint tree is a parent array over the taxa (0 .. ntax-1), the top
// (number ntax, "no group") and the groups (ntax+1 .. highest_group).  Each
// taxon's entry is the innermost group holding it, each group's entry the
// next enclosing group.  The outgroup (taxon 0) is never a member of a group.
#include "support/constraints.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/commands.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "length/length.h"
#include "support/consensus.h"
#include "trees/tree_file.h"
#include "trees/tree_reader.h"
#include "trees/tree_store.h"

unsigned char* group_node_marks = nullptr;
unsigned char* node_marks = nullptr;

namespace {

int16_t* cparent = nullptr;  // the constraint tree
int highest_group = 0;       // ntax when there are no groups

// Derived from the constraint tree by finish_constraints().
int16_t* first_member = nullptr;  // per constraint number: first member (-1 none)
int16_t* next_member = nullptr;   // per taxon or group: next member of the same group
int16_t* group_order = nullptr;   // groups with every inner group before its parent
int16_t* group_size = nullptr;    // per group: taxa (outgroup aside) inside it

// Work arrays of one test.
int16_t* group_node = nullptr;    // per group: smallest node of the tree holding its taxa
int* terminal_count = nullptr;    // per node of the tree: terminals below it
int* path_stamp = nullptr;        // per node: stamp of the path marked last through it
int* path_pos = nullptr;          // per node: its distance from the path's start
int16_t* queue = nullptr;         // node queue of the terminal count
uint8_t* open_children = nullptr; // per node: children not yet counted
int stamp = 0;

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n'; }

// Rebuilds the member lists, the inner-first order and the group sizes from
// cparent and highest_group.
void finish_constraints() {
  const int n = matrix.ntax;
  for (int g = n; g <= highest_group; ++g) first_member[g] = -1;
  // Members are prepended from the highest number down, so each list runs in
  // increasing node number.
  for (int x = highest_group; x >= 0; --x) {
    if (x == n) continue;
    int g = cparent[x];
    next_member[x] = first_member[g];
    first_member[g] = static_cast<int16_t>(x);
  }
  // Post-order walk of the group tree from the top.
  int count = 0;
  int16_t* stack = queue;  // free between tests
  int16_t* cursor = group_node;  // per group: next member to visit during the walk
  int depth = 0;
  stack[depth++] = static_cast<int16_t>(n);
  cursor[n] = first_member[n];
  while (depth) {
    int g = stack[depth - 1];
    int m = cursor[g];
    while (m >= 0 && m < n) m = next_member[m];
    if (m >= 0) {
      cursor[g] = next_member[m];
      stack[depth++] = static_cast<int16_t>(m);
      cursor[m] = first_member[m];
      continue;
    }
    --depth;
    if (g == n) break;
    group_order[count++] = static_cast<int16_t>(g);
    int size = 0;
    for (int x = first_member[g]; x >= 0; x = next_member[x]) {
      if (x < n) size += x != 0;
      else size += group_size[x];
    }
    group_size[g] = static_cast<int16_t>(size);
  }
}

void clear_constraints() {
  highest_group = matrix.ntax;
  for (int t = 0; t < matrix.ntax; ++t) cparent[t] = static_cast<int16_t>(matrix.ntax);
  finish_constraints();
}

// Terminals below every node of the current tree, using only its ancestor
// array: terminals are counted first and a node joins the queue once both
// its children have been counted.
void count_terminals() {
  const int n = matrix.ntax;
  const int root = tree.root;
  const int nodes = 2 * n - 1;
  for (int i = 0; i < nodes; ++i) {
    terminal_count[i] = i < n ? 1 : 0;
    open_children[i] = 2;
  }
  int head = 0, tail = 0;
  for (int t = 0; t < n; ++t) queue[tail++] = static_cast<int16_t>(t);
  while (head < tail) {
    int x = queue[head++];
    if (x == root) continue;
    int p = tree.anc[x];
    terminal_count[p] += terminal_count[x];
    if (--open_children[p] == 0) queue[tail++] = static_cast<int16_t>(p);
  }
}

// The node of the tree that stands for member x of a group: a taxon itself,
// or the smallest node holding an inner group (-1 for an empty group).
int member_node(int x) { return x < matrix.ntax ? x : group_node[x]; }

// Smallest node of the current tree holding every member of group g: the
// path from the first member up to the root is marked, and every other
// member climbs to the first marked node; the highest such node wins.
int smallest_common_node(int g) {
  const int n = matrix.ntax;
  const int root = tree.root;
  int first = -1;
  int x = first_member[g];
  for (; x >= 0; x = next_member[x]) {
    if (x == 0) continue;
    first = member_node(x);
    if (first >= 0) break;
  }
  if (first < 0) return -1;
  if (stamp == INT_MAX) {
    std::memset(path_stamp, 0, sizeof(int) * (2 * n));
    stamp = 0;
  }
  ++stamp;
  int k = 0;
  for (int v = first;; v = tree.anc[v]) {
    path_stamp[v] = stamp;
    path_pos[v] = k++;
    if (v == root) break;
  }
  int common = first;
  for (x = next_member[x]; x >= 0; x = next_member[x]) {
    if (x == 0) continue;
    int v = member_node(x);
    if (v < 0) continue;
    while (path_stamp[v] != stamp) v = tree.anc[v];
    if (path_pos[v] > path_pos[common]) common = v;
  }
  return common;
}

// Tests the groups, inner ones first, marking the node of each monophyletic
// group in group_node_marks.  stop: return at the first failure.
int test_groups(int stop) {
  const int n = matrix.ntax;
  const int nodes = 2 * n - 1;
  std::memset(group_node_marks, 0, nodes + 1);
  const int groups = highest_group - n;
  if (groups <= 0) return 1;
  count_terminals();
  int all = 1;
  for (int i = 0; i < groups; ++i) {
    int g = group_order[i];
    int v = smallest_common_node(g);
    group_node[g] = static_cast<int16_t>(v);
    if (v < 0) continue;  // no taxa: nothing to break
    if (terminal_count[v] == group_size[g]) {
      if (v >= n) group_node_marks[v] = 1;
    } else {
      all = 0;
      if (stop) return 0;
    }
  }
  return all;
}

// True when the chain of constraint parents from taxon t reaches group g.
bool taxon_in_group(int t, int g) {
  const int n = matrix.ntax;
  for (int x = cparent[t]; x != n; x = cparent[x])
    if (x == g) return true;
  return false;
}

// Writes group g of the constraint tree (the top for g = ntax) as tree text.
void write_constraint_group(FILE* o, int g) {
  print_text(o, "(");
  for (int x = first_member[g]; x >= 0; x = next_member[x]) {
    if (x < matrix.ntax) write_taxon(o, x);
    else write_constraint_group(o, x);
  }
  print_text(o, ")");
}

void announce_groups() {
  print_text(stdout, "%i groups in list of constraints\n", constraint_groups());
}

// force= and force without option: the constraints as commands.  force=
// also writes the constraint tree for tread; with no groups there is no tree
// to read (a "+" after tread would store a comb and fail as a command).
int list_constraints(int with_tree) {
  FILE* o = out.output;
  print_text(o, "force\n");
  if (constraint_groups() == 0) {
    print_text(o, "+;\nd-\n");
    return 1;
  }
  write_constraint_group(o, matrix.ntax);
  if (with_tree) {
    print_text(o, ";\ntread\n");
    write_constraint_group(o, matrix.ntax);
  }
  print_text(o, ";\nd-\n");
  return 1;
}

// The current tree is set aside in the reserve slot while the constraint
// text is read into the tree arrays.
int parked = 0;
void set_current_tree_aside() {
  parked = (status_flags & has_current_tree) ? 1 : 0;
  if (parked) park_current_tree();
}
void bring_current_tree_back() {
  if (parked) {
    get_tree(store.ntrees);
  } else {
    placeholder_tree();
    status_flags &= ~has_current_tree;
  }
}

// force (...): a parenthetical tree gives the groups.
int force_from_text() {
  set_current_tree_aside();
  int last = read_tree(1);
  if (last) {
    const int n = matrix.ntax;
    for (int x = 0; x <= last; ++x)
      if (x != n) cparent[x] = tree.anc[x];
    highest_group = last;
    finish_constraints();
  }
  bring_current_tree_back();
  if (!last) return 0;
  announce_groups();
  return 1;
}

// force*: the groups of the strict consensus of the trees in memory.
int force_from_consensus() {
  const int n = matrix.ntax;
  if (!(status_flags & has_current_tree) && store.ntrees == 0) {
    error_reset();
    print_text(stdout, "***The '*' option requires trees in memory...\n");
    return 0;
  }
  const int root = 2 * n - 2;
  std::memset(node_marks, 0, 2 * n);
  if (store.ntrees == 0) {
    // The current tree alone: every group of it.
    for (int v = n; v <= root; ++v) node_marks[v] = 1;
  } else {
    if (!(status_flags & has_current_tree)) get_tree(0);
    note_trees_changed();
    if (!strict_consensus(0)) return 0;
    for (int v = n; v <= root; ++v) node_marks[v] = consensus_flags[v] ? 0 : 1;
  }
  node_marks[root] = node_marks[root - 1] = 1;
  constraints_from_marks();
  announce_groups();
  return 1;
}

int scope_error() {
  error_reset();
  print_text(stdout, "***Scope error\n");
  return 0;
}

// Reads the number whose first digit is current_char and reads on to the
// character after it (read_number gives that character back).  Returns 0 at
// the end of the input; a user variable's value may be any number, which
// the caller checks against the node range.
int number_here(int* value) {
  unread_char(current_char);
  *value = read_number();
  return is_blank(current_char) || read_char();
}

// force+: nodes of the current tree chosen by number or range.
int force_from_nodes() {
  if (!(status_flags & has_current_tree)) return report_error(Err::NoCurrentTree);
  const int n = matrix.ntax;
  const int highest = tree.root - 1;
  std::memset(node_marks, 0, 2 * n);
  int marking = 1;
  set_prompt("Fix nodes: ");
  if (!read_char()) return 0;
  for (;;) {
    while (is_blank(current_char))
      if (!read_char()) return 0;
    int c = current_char;
    if (c == ';') break;
    if (c == '+' || c == '-') {
      marking = c == '+';
      set_prompt(marking ? "Fix nodes: " : "Free nodes: ");
      if (!read_char()) return 0;
      continue;
    }
    int first;
    if (std::isdigit(c)) {
      if (!number_here(&first)) return 0;
    } else if (c == '.') {
      first = n;  // a range without a first number
    } else {
      return report_error(Err::NumberExpected);
    }
    int last = first;
    if (current_char == '.') {
      if (!read_char()) return 0;
      if (std::isdigit(current_char)) {
        if (!number_here(&last)) return 0;
        if (current_char == '.') return scope_error();
      } else if (current_char == '.') {
        return scope_error();
      } else {
        last = highest;
      }
    }
    if (first > last) {
      int t = first;
      first = last;
      last = t;
    }
    if (first < n || last > highest) return report_error(Err::ConstrainableNodes, matrix.ntax);
    for (int v = first; v <= last; ++v) node_marks[v] = static_cast<unsigned char>(marking);
  }
  constraints_from_marks();
  announce_groups();
  return 1;
}

}  // namespace

bool taxon_constrained(int taxon) {
  if (constraint_groups() == 0 || taxon <= 0 || taxon >= matrix.ntax) return false;
  return cparent[taxon] != matrix.ntax;
}

int constraint_groups() {
  if (!(status_flags & matrix_loaded) || !cparent) return 0;
  return highest_group > matrix.ntax ? highest_group - matrix.ntax : 0;
}

int check_monophyly(int report) {
  if (!cparent) return 1;
  if (!report) return test_groups(1);
  const int n = matrix.ntax;
  FILE* o = out.output;
  if (constraint_groups() == 0) {
    std::memset(group_node_marks, 0, 2 * n);
    print_text(o, "No groups constrained...\n");
    return 1;
  }
  test_groups(0);
  int all = 1;
  for (int g = n + 1; g <= highest_group; ++g) {
    print_text(o, "\n  (");
    for (int t = 1; t < n; ++t)
      if (taxon_in_group(t, g)) print_text(o, "%i ", t);
    int v = group_node[g];
    bool mono = v < 0 || terminal_count[v] == group_size[g];
    if (!mono) all = 0;
    print_text(o, mono ? ")  monophyletic\n" : ")  non-monophyletic !!\n");
  }
  print_text(o, "\n");
  return all;
}

void constraints_from_marks() {
  const int n = matrix.ntax;
  const int root = tree.root;
  // group_node serves as the map from marked nodes to constraint numbers.
  int16_t* number = group_node;
  for (int v = 0; v < 2 * n; ++v) number[v] = -1;
  int next = n + 1;
  for (int t = 0; t < n; ++t) {
    int below = t;
    int v = tree.anc[t];
    for (;;) {
      if (v == root) {
        cparent[below] = static_cast<int16_t>(n);
        break;
      }
      if (node_marks[v]) {
        if (number[v] >= 0) {
          cparent[below] = number[v];
          break;
        }
        number[v] = static_cast<int16_t>(next++);
        cparent[below] = number[v];
        below = number[v];
      }
      v = tree.anc[v];
    }
  }
  highest_group = next - 1;
  finish_constraints();
}

void mark_constrained_nodes() {
  test_groups(0);
  const int nodes = 2 * matrix.ntax - 1;
  for (int v = 0; v < nodes; ++v) node_constrained[v] = group_node_marks[v];
}

bool report_monophyly() {
  check_monophyly(1);
  return true;
}

int allocate_constraint_arrays() {
  const size_t rows = 2 * static_cast<size_t>(matrix.ntax) + 2;
  cparent = zeroed<int16_t>(rows);
  first_member = zeroed<int16_t>(rows);
  next_member = zeroed<int16_t>(rows);
  group_order = zeroed<int16_t>(rows);
  group_size = zeroed<int16_t>(rows);
  group_node = zeroed<int16_t>(rows);
  terminal_count = zeroed<int>(rows);
  path_stamp = zeroed<int>(rows);
  path_pos = zeroed<int>(rows);
  queue = zeroed<int16_t>(rows);
  open_children = zeroed<uint8_t>(rows);
  group_node_marks = zeroed<unsigned char>(rows);
  node_marks = zeroed<unsigned char>(rows);
  stamp = 0;
  if (!cparent || !first_member || !next_member || !group_order || !group_size || !group_node ||
      !terminal_count || !path_stamp || !path_pos || !queue || !open_children || !group_node_marks ||
      !node_marks)
    return 0;
  clear_constraints();
  return 1;
}

void release_constraint_arrays() {
  give_back(cparent);
  give_back(first_member);
  give_back(next_member);
  give_back(group_order);
  give_back(group_size);
  give_back(group_node);
  give_back(terminal_count);
  give_back(path_stamp);
  give_back(path_pos);
  give_back(queue);
  give_back(open_children);
  give_back(group_node_marks);
  give_back(node_marks);
  highest_group = 0;
}

int cmd_force() {
  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  set_prompt("force >");
  read_option();
  switch (option_char) {
    case '*': return force_from_consensus();
    case '+': return force_from_nodes();
    case '=': return list_constraints(1);
    case 0:
      skip_blanks();
      if (current_char == '(') return force_from_text();
      // Anything else is left for the command loop to read.
      if (!is_blank(current_char)) unread_char(current_char);
      current_char = ' ';
      return list_constraints(0);
    default: return report_error(Err::WrongArgument);
  }
}
