// Apomorphy lists across trees, character diagrams and subtree views.
//
// The trees in memory are examined one at a time by loading each as the
// current tree (get_tree) and running the full pass of the length engine on
// it; the current tree itself is kept in a copy of its arrays and put back
// exactly as it was (node numbers and child order included) before anything
// else looks at it.
#include "support/apo_lists.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "io/command_variants.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "length/length.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "platform/console.h"
#include "support/char_reports.h"
#include "support/consensus.h"
#include "support/diagrams.h"
#include "trees/tree_store.h"

namespace {

// Everything the commands of this file work with; the arrays are created
// with the matrix.
struct ApoWork {
  // Per character, while the common synapomorphies of one node are found.
  uint8_t* candidate;   // changes on the branch in every tree examined so far
  uint8_t* some;        // changes on the branch in some trees only
  StateSet* all_anc;    // states seen at the parent (candidates)
  StateSet* all_node;   // states seen at the node (candidates)
  StateSet* some_anc;   // the same for the some-trees characters
  StateSet* some_node;
  // Per node: the group looked up in other trees.
  uint8_t* member;      // per taxon: 1 in the group
  int16_t* members_below;   // per node: taxa of the group at or below it
  int16_t* terminals_below; // per node: taxa at or below it
  int16_t* walk;            // node stack and post-order of a tree walk
  // The current tree while other trees are loaded.
  int16_t* saved_anc;
  int16_t* saved_first;
  int16_t* saved_second;
  int saved_root;
  // apo[: per node, one bit per character: the character changes on the
  // branch of the node's group in every tree in memory.
  uint8_t* common_bits;
  size_t common_stride;
};
ApoWork apo = {};

bool has_tree() { return (status_flags & has_current_tree) != 0; }
bool is_active(int c) { return (chars.flags[c] & inactive) == 0; }
int node_slots() { return 2 * matrix.ntax; }
bool poly_on() { return (status_flags & collapse_unsupported) != 0; }

// The root's child other than taxon 0.
int ingroup_node() {
  return tree.desc_first[tree.root] == 0 ? tree.desc_second[tree.root] : tree.desc_first[tree.root];
}
// The node whose sets a node's sets are compared with: its parent, but
// taxon 0 for the node below the root (the two hang on one branch).
int partner(int n) {
  int a = tree.anc[n];
  return a == tree.root ? 0 : a;
}
// Character c changes between the parent's set a and the node's set n.
bool set_changes(StateSet a, StateSet n) {
  if ((a & n) == 0) return true;
  return settings.ambiguous && a != n && n != MISSING;
}
bool changes_at(int n, int c) {
  return is_active(c) && set_changes(matrix.node_rows[partner(n)][c], matrix.node_rows[n][c]);
}

void save_current() {
  const size_t bytes = sizeof(int16_t) * static_cast<size_t>(node_slots());
  std::memcpy(apo.saved_anc, tree.anc, bytes);
  std::memcpy(apo.saved_first, tree.desc_first, bytes);
  std::memcpy(apo.saved_second, tree.desc_second, bytes);
  apo.saved_root = tree.root;
}
void restore_current() {
  const size_t bytes = sizeof(int16_t) * static_cast<size_t>(node_slots());
  std::memcpy(tree.anc, apo.saved_anc, bytes);
  std::memcpy(tree.desc_first, apo.saved_first, bytes);
  std::memcpy(tree.desc_second, apo.saved_second, bytes);
  tree.root = apo.saved_root;
  status_flags |= has_current_tree;
}

// Post-order of the current tree's nodes from `from` into apo.walk; returns
// how many.  Children come before their parents.
int post_order(int from) {
  // The stack grows from the back of the array, the order from the front;
  // a node leaves the stack before both of its children are pushed, so the
  // two never meet, and reversing a pre-order (parent, second, first)
  // gives children before parents.
  const int slots = node_slots();
  int top = slots;
  int count = 0;
  apo.walk[--top] = static_cast<int16_t>(from);
  while (top < slots) {
    int v = apo.walk[top++];
    apo.walk[count++] = static_cast<int16_t>(v);
    if (v >= matrix.ntax) {
      apo.walk[--top] = tree.desc_first[v];
      apo.walk[--top] = tree.desc_second[v];
    }
  }
  for (int i = 0, j = count - 1; i < j; ++i, --j) {
    int16_t t = apo.walk[i];
    apo.walk[i] = apo.walk[j];
    apo.walk[j] = t;
  }
  return count;
}

// Marks the taxa below node n of the current tree as the group; returns
// their number.
int take_group(int n) {
  std::memset(apo.member, 0, static_cast<size_t>(matrix.ntax));
  int count = post_order(n);
  int size = 0;
  for (int i = 0; i < count; ++i) {
    int v = apo.walk[i];
    if (v < matrix.ntax) {
      apo.member[v] = 1;
      ++size;
    }
  }
  return size;
}

// The node of the current tree whose taxa are exactly the group of `size`
// taxa marked by take_group, or -1 when the group is not monophyletic.
int find_group(int size) {
  const int count = post_order(tree.root);
  for (int i = 0; i < count; ++i) {
    int v = apo.walk[i];
    if (v < matrix.ntax) {
      apo.terminals_below[v] = 1;
      apo.members_below[v] = apo.member[v];
    } else {
      int a = tree.desc_first[v], b = tree.desc_second[v];
      apo.terminals_below[v] = static_cast<int16_t>(apo.terminals_below[a] + apo.terminals_below[b]);
      apo.members_below[v] = static_cast<int16_t>(apo.members_below[a] + apo.members_below[b]);
    }
    if (apo.members_below[v] == size && apo.terminals_below[v] == size) return v;
  }
  return -1;
}

// The node of tree `t` (loaded now as the current tree) that stands for
// node n of the saved current tree, whose group has `size` taxa and is
// marked; n_kind tells terminals and the node below the root apart.
enum NodeKind { TERMINAL, BELOW_ROOT, GROUP };
int corresponding_node(int n, NodeKind kind, int size) {
  if (kind == TERMINAL) return n;
  if (kind == BELOW_ROOT) return ingroup_node();
  return find_group(size);
}
NodeKind kind_of(int n) {
  if (n < matrix.ntax) return TERMINAL;
  if (tree.anc[n] == tree.root) return BELOW_ROOT;
  return GROUP;
}

// Prints set s of character c with the state printer (through the spare
// node row); returns the characters printed.
int print_set(StateSet s, int c) {
  const int spare = 2 * matrix.ntax - 1;
  matrix.node_rows[spare][c] = s;
  return print_states(spare, c);
}

// "char %i: " or the name and " (%i): " (list), or "%i: " or the name and
// ": " (table), then the change; returns the characters printed.
int print_change(int c, StateSet from, StateSet to, bool table) {
  FILE* f = out.output;
  int w = 0;
  const char* name = character_name(c);
  if (name) {
    const char* semi = std::strchr(name, ';');
    int len = semi ? static_cast<int>(semi - name) : static_cast<int>(std::strlen(name));
    print_character_name(f, c);
    w += len;
    char buf[24];
    w += std::snprintf(buf, sizeof buf, table ? ": " : " (%i): ", c);
    print_text(f, "%s", buf);
  } else {
    char buf[24];
    w += std::snprintf(buf, sizeof buf, table ? "%i: " : "char %i: ", c);
    print_text(f, "%s", buf);
  }
  w += print_set(from, c);
  print_text(f, " --> ");
  w += 5;
  w += print_set(to, c);
  return w;
}

void blanks(int n) {
  for (int i = 0; i < n; ++i) print_char(' ', out.output);
}
void rule(int code, int n) {
  for (int i = 0; i < n; ++i) print_glyph(code, out.output);
}

// What was found for one node across the trees.
struct NodeFindings {
  bool terminal;
  bool unsupported_here;   // no change on the branch in the current tree
  bool non_monophyletic;   // the group is missing from some tree
  bool none_in_some;       // some tree has no change on the branch
  int all_count;           // characters changing in every tree
  int some_count;          // characters changing in some trees
};

// Common synapomorphies of node n of the current tree (which is current at
// the call); leaves some other tree current.
NodeFindings examine_node(int n) {
  NodeFindings r = {};
  const int nchar = matrix.nchar;
  r.terminal = n < matrix.ntax;
  optimize(2);
  const int a = partner(n);
  bool any = false;
  for (int c = 0; c < nchar; ++c) {
    apo.some[c] = 0;
    apo.some_anc[c] = apo.some_node[c] = 0;
    apo.candidate[c] = changes_at(n, c) ? 1 : 0;
    if (apo.candidate[c]) {
      any = true;
      apo.all_anc[c] = matrix.node_rows[a][c];
      apo.all_node[c] = matrix.node_rows[n][c];
    }
  }
  r.unsupported_here = !any;
  const NodeKind kind = kind_of(n);
  if (!(r.unsupported_here && !r.terminal && poly_on())) {
    const int size = kind == GROUP ? take_group(n) : 0;
    for (int t = 0; t < store.ntrees; ++t) {
      get_tree(t);
      const int m = corresponding_node(n, kind, size);
      if (m < 0) {
        r.non_monophyletic = true;
        for (int c = 0; c < nchar; ++c) {
          if (!apo.candidate[c]) continue;
          apo.candidate[c] = 0;
          apo.some[c] = 1;
          apo.some_anc[c] |= apo.all_anc[c];
          apo.some_node[c] |= apo.all_node[c];
        }
        continue;
      }
      optimize(2);
      const int pa = partner(m);
      bool changed = false;
      for (int c = 0; c < nchar; ++c) {
        const bool ch = changes_at(m, c);
        changed |= ch;
        const StateSet sa = matrix.node_rows[pa][c], sn = matrix.node_rows[m][c];
        if (apo.candidate[c]) {
          if (ch) {
            apo.all_anc[c] |= sa;
            apo.all_node[c] |= sn;
          } else {
            apo.candidate[c] = 0;
            apo.some[c] = 1;
            apo.some_anc[c] |= apo.all_anc[c];
            apo.some_node[c] |= apo.all_node[c];
          }
        } else if (ch) {
          apo.some[c] = 1;
          apo.some_anc[c] |= sa;
          apo.some_node[c] |= sn;
        }
      }
      if (!changed) r.none_in_some = true;
    }
  }
  for (int c = 0; c < nchar; ++c) {
    r.all_count += apo.candidate[c];
    r.some_count += apo.some[c];
  }
  return r;
}

// List layout of one node.
void list_node(int n, const NodeFindings& r) {
  FILE* f = out.output;
  if (r.terminal) print_text(f, "\n%s\n\n", matrix.taxon_names[n]);
  else print_text(f, "\nNode %i of Current Tree\n\n", n);
  if (r.unsupported_here || r.all_count > 0) {
    print_text(f, "  In all trees:\n");
    if (r.unsupported_here) {
      print_text(f, r.terminal ? "     no autapomorphies!\n" : "     unsupported!\n");
    } else {
      for (int c = 0; c < matrix.nchar; ++c) {
        if (!apo.candidate[c]) continue;
        print_text(f, "     ");
        print_change(c, apo.all_anc[c], apo.all_node[c], false);
        print_text(f, "\n");
      }
    }
  }
  const bool none = r.none_in_some && !r.unsupported_here;
  if (r.non_monophyletic || none || r.some_count > 0) {
    print_text(f, "  In some trees:\n");
    if (r.non_monophyletic) print_text(f, "     non-monophyletic!\n");
    if (none) print_text(f, r.terminal ? "     no autapomorphies!\n" : "     unsupported!\n");
    for (int c = 0; c < matrix.nchar; ++c) {
      if (!apo.some[c]) continue;
      print_text(f, "     ");
      print_change(c, apo.some_anc[c], apo.some_node[c], false);
      print_text(f, "\n");
    }
  }
}

// One column of the table: its entries are the marks (first) and then the
// characters of `flags`.
struct Column {
  const char* marks[3];
  int nmarks;
  const uint8_t* flags;
  const StateSet* from;
  const StateSet* to;
  int next_char;  // the next character to look at
  int printed;    // entries printed so far
};

bool column_done(const Column& col) {
  if (col.printed < col.nmarks) return false;
  for (int c = col.next_char; c < matrix.nchar; ++c)
    if (col.flags[c]) return false;
  return !(col.printed == 0);
}

// Prints the next entry of a column; returns its width.
int column_entry(Column& col) {
  if (col.printed < col.nmarks) {
    const char* m = col.marks[col.printed++];
    print_text(out.output, "%s", m);
    return static_cast<int>(std::strlen(m));
  }
  for (int c = col.next_char; c < matrix.nchar; ++c) {
    if (!col.flags[c]) continue;
    col.next_char = c + 1;
    ++col.printed;
    return print_change(c, col.from[c], col.to[c], true);
  }
  ++col.printed;
  print_text(out.output, "------");
  return 6;
}

// Table layout of one node: a block of rows and its closing rule.
void table_node(int n, const NodeFindings& r, int width) {
  FILE* f = out.output;
  int w;
  if (r.terminal) {
    w = 1 + static_cast<int>(std::strlen(matrix.taxon_names[n]));
    print_text(f, " %-10s", matrix.taxon_names[n]);
    if (w < 11) w = 11;
  } else {
    char buf[24];
    w = std::snprintf(buf, sizeof buf, " Node %i ", n);
    print_text(f, "%s", buf);
  }
  blanks(w < 14 ? 14 - w : 1);
  const char* none_mark = r.terminal ? "(no autapomorphies)" : "(unsupported)";
  Column all = {{nullptr, nullptr, nullptr}, 0, apo.candidate, apo.all_anc, apo.all_node, 0, 0};
  if (r.unsupported_here) all.marks[all.nmarks++] = none_mark;
  Column some = {{nullptr, nullptr, nullptr}, 0, apo.some, apo.some_anc, apo.some_node, 0, 0};
  if (r.non_monophyletic) some.marks[some.nmarks++] = "(non-monophyletic)";
  if (r.none_in_some && !r.unsupported_here) some.marks[some.nmarks++] = none_mark;
  const bool changes_listed = r.all_count > 0 || r.some_count > 0;
  bool first = true;
  while (first || !column_done(all) || !column_done(some)) {
    if (!first) blanks(14);
    first = false;
    const bool all_left = !column_done(all);
    const bool some_left = !column_done(some);
    int used = 0;
    if (all_left) used = column_entry(all);
    if (some_left) {
      blanks(used < width + 1 ? width + 1 - used : 1);
      column_entry(some);
    }
    print_text(f, "\n");
  }
  if (changes_listed) print_text(f, "\n");
  rule(0xC4, 15 + 2 * width);
  print_text(f, "\n");
}

// Shows the node being listed on the screen while the results go to a file.
void show_progress(int n) {
  if (!output_to_file() || !settings.report) return;
  erase_progress(14);
  if (n < matrix.ntax) print_text(stdout, "%-10s", matrix.taxon_names[n]);
  else print_text(stdout, "Node %4i   ", n);
}

// The break key between nodes: true when the user asked to stop.
bool apo_interrupted() {
  int k = poll_break_key();
  if (k < 0) return false;
  if (k != '.') {
    print_text(stdout, "\n\n\n\nPress any key to continue\nor  '.'  to interrupt APO ...");
    k = key_press();
  }
  if (k != '.') return false;
  print_text(stdout, "\nApo interrupted...\n");
  return true;
}

// Reads the next character that is not a blank into current_char; false
// when the input ended.
bool next_nonblank() {
  do {
    if (!read_char()) return false;
  } while (current_char == ' ' || current_char == '\t' || current_char == '\n');
  return true;
}

// Waits for a key before the next tree or character; false for 'x'.
bool pause_key(const char* text, int back, int wipe) {
  print_text(stdout, "%s", text);
  erase_progress(back);
  int k = key_press();
  for (int i = 0; i < wipe; ++i) print_char(' ', stdout);
  erase_progress(13);
  return k != 'x' && k != 'X' && !key_was_interrupt();
}
bool paging() { return settings.pause_mode && out.output == stdout; }

// The "Largest node is %i" refusal with a given number.
int refuse_largest(int largest) {
  error_reset();
  print_text(stdout, "***Largest node is %i\n", largest);
  return 0;
}

int bit_index(int c) { return c >> 3; }
uint8_t bit_mask(int c) { return static_cast<uint8_t>(1u << (c & 7)); }
uint8_t* common_row(int n) { return apo.common_bits + static_cast<size_t>(n) * apo.common_stride; }

// apo[: the characters of node n's branch that change on the branch of the
// same group in every tree in memory.  The current tree is put back as the
// diagram left it.
int prepare_common(int n) {
  save_current();
  uint8_t* row = common_row(n);
  std::memset(row, 0xFF, apo.common_stride);
  const NodeKind kind = kind_of(n);
  const int size = kind == GROUP ? take_group(n) : 0;
  for (int t = 0; t < store.ntrees; ++t) {
    get_tree(t);
    const int m = corresponding_node(n, kind, size);
    if (m < 0) {
      std::memset(row, 0, apo.common_stride);
      break;
    }
    optimize(2);
    bool left = false;
    for (int c = 0; c < matrix.nchar; ++c) {
      if (!(row[bit_index(c)] & bit_mask(c))) continue;
      if (changes_at(m, c)) left = true;
      else row[bit_index(c)] &= static_cast<uint8_t>(~bit_mask(c));
    }
    if (!left) break;
  }
  restore_current();
  return 1;
}
int listed_common(int n, int c) { return (common_row(n)[bit_index(c)] & bit_mask(c)) != 0; }

}  // namespace

int allocate_apo_arrays() {
  release_apo_arrays();
  const size_t nchar = static_cast<size_t>(matrix.nchar);
  const size_t slots = static_cast<size_t>(node_slots());
  apo.candidate = zeroed<uint8_t>(nchar);
  apo.some = zeroed<uint8_t>(nchar);
  apo.all_anc = zeroed<StateSet>(nchar);
  apo.all_node = zeroed<StateSet>(nchar);
  apo.some_anc = zeroed<StateSet>(nchar);
  apo.some_node = zeroed<StateSet>(nchar);
  apo.member = zeroed<uint8_t>(slots);
  apo.members_below = zeroed<int16_t>(slots);
  apo.terminals_below = zeroed<int16_t>(slots);
  apo.walk = zeroed<int16_t>(slots);
  apo.saved_anc = zeroed<int16_t>(slots);
  apo.saved_first = zeroed<int16_t>(slots);
  apo.saved_second = zeroed<int16_t>(slots);
  apo.common_stride = (nchar + 7) / 8;
  apo.common_bits = zeroed<uint8_t>(slots * apo.common_stride);
  if (!apo.candidate || !apo.some || !apo.all_anc || !apo.all_node || !apo.some_anc ||
      !apo.some_node || !apo.member || !apo.members_below || !apo.terminals_below || !apo.walk ||
      !apo.saved_anc || !apo.saved_first || !apo.saved_second || !apo.common_bits) {
    release_apo_arrays();
    return 0;
  }
  return 1;
}

void release_apo_arrays() {
  give_back(apo.candidate);
  give_back(apo.some);
  give_back(apo.all_anc);
  give_back(apo.all_node);
  give_back(apo.some_anc);
  give_back(apo.some_node);
  give_back(apo.member);
  give_back(apo.members_below);
  give_back(apo.terminals_below);
  give_back(apo.walk);
  give_back(apo.saved_anc);
  give_back(apo.saved_first);
  give_back(apo.saved_second);
  give_back(apo.common_bits);
  apo.common_stride = 0;
}

int common_apomorphies() {
  const bool restricted_form = option_char == '-';
  if (!has_tree()) return report_error(Err::NoCurrentTree);
  if (store.ntrees == 0) return report_error(Err::NoTrees);
  const int ntax = matrix.ntax;

  // Layout, column width and node.
  bool table = false;
  int width = 20;
  bool tab = false;
  if (!next_nonblank()) return 0;
  if (current_char == 't') {
    table = true;
    set_prompt("Column width? ");
    int w = read_number();
    if (w == 0) tab = true;
    if (w > 0) width = w < 200 ? w : 200;
  } else {
    unread_char(current_char);
    current_char = ' ';
  }
  int node = read_number();
  if (node >= 2 * ntax - 2) return report_error(Err::LargestNode, ntax);
  bool restricted = restricted_form;
  int first = 1, last = tree.root - 1;
  if (node >= 0) {
    restricted = false;
    first = last = node == 0 ? ingroup_node() : node;
  }
  save_current();
  FILE* f = out.output;
  if (table) {
    print_text(f, "SYNAPOMORPHIES COMMON TO %i TREES\n", store.ntrees + 1);
    print_text(f, "\n");
    rule(0xCD, 15 + 2 * width);
    print_text(f, "\n Node");
    blanks(tab ? 6 : 9);
    print_text(f, "In all trees  ");
    if (tab) print_char('\t', f);
    else blanks(width - 13);
    print_text(f, "In some trees\n");
    rule(0xCD, 15 + 2 * width);
    print_text(f, "\n");
  } else {
    print_text(f, "\n");
  }
  bool stopped = false;
  for (int n = first; n <= last; ++n) {
    if (n == apo.saved_root) continue;
    show_progress(n);
    if (apo_interrupted()) {
      stopped = true;
      break;
    }
    restore_current();
    NodeFindings r = examine_node(n);
    restore_current();
    if (restricted) {
      if (r.non_monophyletic) continue;
      if (poly_on() && !r.terminal && (r.unsupported_here || r.none_in_some)) continue;
    }
    if (table) table_node(n, r, width);
    else list_node(n, r);
  }
  restore_current();
  // The node rows hold the sets of the current tree again.
  optimize(2);
  if (!stopped && !table) print_text(f, "\n");
  return 1;
}

int compare_apomorphies() {
  if (!has_tree()) return report_error(Err::NoCurrentTree);
  if (store.ntrees == 0) return report_error(Err::NoTrees);
  const int ntax = matrix.ntax;
  int node = read_number();
  if (node >= 2 * ntax - 2) return report_error(Err::LargestNode, ntax);
  save_current();
  const int below = ingroup_node();
  int first = 0, last = tree.root - 1;
  if (node >= 0) first = last = node;
  FILE* f = out.output;
  print_text(f, "\n\n");
  bool stopped = false;
  for (int n = first; n <= last && !stopped; ++n) {
    if (node < 0 && n == below) continue;
    restore_current();
    if (n < ntax) print_text(f, "%s\n\n   Current tree:", matrix.taxon_names[n]);
    else print_text(f, "Node %i of Current Tree\n\n   Current tree:", n);
    list_apomorphies(n, 1, 1);
    const NodeKind kind = kind_of(n);
    const int size = kind == GROUP ? take_group(n) : 0;
    for (int t = 0; t < store.ntrees; ++t) {
      if (paging() && !pause_key("press key...", 13, 12)) {
        stopped = true;
        break;
      }
      print_text(f, "   Tree %i:", t);
      get_tree(t);
      const int m = n == 0 ? 0 : corresponding_node(n, kind, size);
      if (m < 0) print_text(f, "\n     Non-monophyletic!\n\n");
      else list_apomorphies(m, 1, 1);
    }
  }
  restore_current();
  // The lists above left the unsupported flags of other trees behind.
  list_apomorphies(-1, 0, 0);
  if (!stopped) print_text(f, "\n");
  return 1;
}

int show_states(int state_names) {
  if (!has_tree()) return report_error(Err::NoCurrentTree);
  const int nchar = matrix.nchar;
  set_prompt("Character to show: ");
  int single = read_number();
  int first = 0, last = nchar - 1;
  char pattern[51] = "";
  bool by_name = false;
  if (single >= 0) {
    if (single >= nchar) {
      error_reset();
      print_text(stdout, "***Can't show char. %i...\n", single);
      return 0;
    }
    first = last = single;
  } else if (current_char != ';') {
    if (!matrix.names_defined) return report_error(Err::NoCharacterNames);
    if (!next_nonblank()) return 0;
    int len = 0;
    while (current_char != ' ' && current_char != '\t' && current_char != '\n' && current_char != ';') {
      if (len < 50) pattern[len++] = static_cast<char>(current_char);
      if (!read_char()) return 0;
    }
    pattern[len] = 0;
    if (current_char == ';') {
      unread_char(';');
      current_char = ' ';
    }
    bool any = false;
    for (int c = 0; c < nchar && !any; ++c) any = character_name_matches(c, pattern);
    if (!any) {
      error_reset();
      print_text(stdout, "***No character name matches '%s'...\n", pattern);
      return 0;
    }
    by_name = true;
  }
  set_prompt(">");
  FILE* f = out.output;
  for (int c = first; c <= last; ++c) {
    if (by_name && !character_name_matches(c, pattern)) continue;
    if (paging() && !pause_key("\npress key...", 14, 13)) break;
    print_text(f, "\nState assignments for char. %i", c);
    if (character_name(c)) {
      print_text(f, " (");
      print_character_name(f, c);
      print_text(f, ")");
    }
    print_text(f, "\n");
    label_char = c;
    label_state_names = state_names;
    plot_tree(tree.root, LABEL_STATE, COLLAPSE_FROM_POLY);
    label_state_names = 0;
  }
  return 1;
}

int plot_changes() {
  if (!has_tree()) return report_error(Err::NoCurrentTree);
  print_text(out.output, "Current tree (character support):\n");
  return plot_tree(tree.root, LABEL_CHANGES, COLLAPSE_FROM_POLY);
}

int plot_common_changes() {
  const int ntax = matrix.ntax;
  if (store.capacity - store.ntrees < 7) {
    error_reset();
    print_text(stdout, "***To execute must have space for at least 6 trees...\n");
    return 0;
  }
  if (!has_tree() && store.ntrees == 0) return report_error(Err::NoCurrentTree);
  int node = read_number();
  if (node >= 2 * ntax - 1) return refuse_largest(2 * ntax - 2);
  const bool had_tree = has_tree();
  if (!had_tree) {
    get_tree(0);
    note_trees_changed();
  }
  const int counted = store.ntrees + (had_tree ? 1 : 0);
  const int root = tree.root;
  if (node < 1) node = root;
  // The consensus of the trees in memory, on the current tree.
  if (store.ntrees > 0) {
    // With report on the consensus shows its own title and progress track.
    if (!consensus_cache_valid() && !settings.report) print_text(stdout, "Calculating consensus...\n");
    if (!strict_consensus(CONSENSUS_FLAGS_ONLY)) {
      for (int i = 0; i <= root; ++i) collapsed_flags[i] = 0;
    }
  } else {
    for (int i = 0; i <= root; ++i) collapsed_flags[i] = 0;
  }
  if (store.ntrees == 0 && poly_on()) {
    mark_unsupported();
    for (int i = ntax; i < root; ++i) collapsed_flags[i] = branch_unsupported[i] ? 1 : 0;
  }
  collapsed_flags[root] = 0;
  collapsed_flags[ingroup_node()] = 0;
  if (node != root && node >= ntax && collapsed_flags[node]) {
    // A refusal leaves no current tree where there was none.
    if (!had_tree) status_flags &= ~has_current_tree;
    error_reset();
    print_text(stdout, "***Node %i doesn't appear in consensus!\n", node);
    return 0;
  }
  print_text(out.output, "Character support common to %i trees:\n", counted);
  common_changes = {prepare_common, listed_common};
  plot_tree(node, LABEL_COMMON_CHANGES, COLLAPSE_AS_GIVEN);
  common_changes = {nullptr, nullptr};
  if (output_to_file() && settings.report) {
    for (int i = 0; i < 21; ++i) print_char(' ', stdout);
    erase_progress(2);
  }
  return 1;
}

int cmd_node() {
  set_prompt("node >");
  read_option();
  const bool every_tree = option_char == '*';
  if (!has_tree()) return report_error(Err::NoCurrentTree);
  const int ntax = matrix.ntax;
  int node = read_number();
  if (node >= 2 * ntax - 1) return refuse_largest(2 * ntax - 2);
  if (node < 0) node = tree.root;
  if (!every_tree || node < ntax) return plot_tree(node, LABEL_NONE, COLLAPSE_FROM_POLY);
  if (store.ntrees == 0) return report_error(Err::NoTrees);
  save_current();
  const NodeKind kind = node == tree.root ? GROUP : kind_of(node);
  const int size = kind == GROUP ? take_group(node) : 0;
  FILE* f = out.output;
  for (int t = 0; t < store.ntrees; ++t) {
    if (paging() && !pause_key("press key...", 13, 12)) break;
    print_text(f, "Tree %i: ", t);
    get_tree(t);
    const int m = corresponding_node(node, kind, size);
    if (m < 0) {
      print_text(f, "group is non-monophyletic!\n\n");
      continue;
    }
    print_text(f, "\n");
    plot_tree(m, LABEL_NONE, COLLAPSE_FROM_POLY);
  }
  restore_current();
  // The node rows and the unsupported marks are the current tree's again.
  optimize(2);
  if (poly_on()) mark_unsupported();
  return 1;
}
