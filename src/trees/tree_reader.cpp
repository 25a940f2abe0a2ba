// The tree text reader and the `tread` command.
#include "trees/tree_reader.h"

#include <cctype>
#include <cstring>
#include <string>

#include "trees/commands.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "trees/tree_store.h"

namespace {

constexpr int NAME_MAX_KEPT = 63;  // characters of a typed name that are kept

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n'; }

// What the reader knows about the tree being read.  While reading,
// tree.desc_first serves as the per-node member counter: for a group it
// counts its members, for a taxon it is 1 once the taxon has been placed.
struct ReadState {
  int outer;          // the outermost group: node ntax
  int filling;        // the group that receives the next member
  int last;           // highest group number in use
  bool outer_given;   // the outermost group has been opened (by "(" or a taxon)
  bool outer_closed;  // a ")" has closed the outermost group
};

int16_t* counter() { return tree.desc_first; }

// The failure path: no half-read tree remains.
int fail_tree() {
  placeholder_tree();
  status_flags &= ~has_current_tree;
  return 0;
}

int parenthesis_error() { return report_error(Err::Parentheses); }

void add_member(ReadState& s, int node) {
  tree.anc[node] = static_cast<int16_t>(s.filling);
  ++counter()[s.filling];
  s.outer_given = true;
}

// Places taxon t, or reports it as repeated.
int place_taxon(ReadState& s, int t, bool by_name) {
  if (counter()[t]) {
    report_error(Err::TerminalsError);
    if (by_name) print_text(stdout, "taxon '%s' repeated\n", matrix.taxon_names[t]);
    else print_text(stdout, "%i ?\n", t);
    return 0;
  }
  counter()[t] = 1;
  add_member(s, t);
  return 1;
}

// 1 when taxon t's name begins with the text (compared without case).
bool name_begins_with(int t, const char* text, int len) {
  const char* name = matrix.taxon_names[t];
  for (int i = 0; i < len; ++i) {
    if (!name[i]) return false;
    if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(text[i])))
      return false;
  }
  return true;
}

// Reads a taxon number starting at current_char (a digit).  Leaves
// current_char at the character after the digits.
int read_taxon_number(ReadState& s) {
  long long value = 0;
  while (std::isdigit(current_char)) {
    value = value * 10 + (current_char - '0');
    if (value > 2147483647LL) value = 2147483647LL;
    if (!read_char()) return 0;
  }
  if (value >= matrix.ntax) {
    report_error(Err::TerminalsError);
    print_text(stdout, "%i ?\n", static_cast<int>(value));
    return 0;
  }
  return place_taxon(s, static_cast<int>(value), false);
}

// Reads a taxon name starting at current_char.  A name ends at a blank,
// "(", ")", ";" or "*", which is left in current_char.
int read_taxon_name(ReadState& s) {
  char text[NAME_MAX_KEPT + 1];
  int len = 0, typed = 0;
  while (!is_blank(current_char) && !std::strchr("();*", current_char)) {
    if (len < NAME_MAX_KEPT) text[len++] = static_cast<char>(current_char);
    ++typed;
    if (!read_char()) return 0;
  }
  text[len] = 0;
  bool all = len >= 2 && text[len - 1] == '.' && text[len - 2] == '.';
  int prefix = all ? len - 2 : len;
  // Taxon names have at most 32 characters, so a longer text matches none.
  int found = 0;
  if (typed - (all ? 2 : 0) <= 32) {
    for (int t = 0; t < matrix.ntax; ++t) {
      if (!name_begins_with(t, text, prefix)) continue;
      if (!place_taxon(s, t, true)) return 0;
      ++found;
      if (!all) break;
    }
  }
  if (!found) {
    error_reset();
    print_text(stdout, "***%s ?: no taxon name...\n", text);
    return 0;
  }
  return 1;
}

// Removes group x (fewer than two members): its member moves to x's parent,
// and every later group moves down one number, so that group numbers stay
// contiguous and keep the order in which the groups were opened (polytomies
// are resolved in that order).  Returns x's parent (in the numbering after
// the move).
int remove_group(ReadState& s, int x) {
  int16_t* anc = tree.anc;
  int16_t* cnt = counter();
  int parent = anc[x];
  --cnt[parent];
  for (int i = 0; i <= s.last; ++i) {
    if (i != x && anc[i] == x) {
      anc[i] = static_cast<int16_t>(parent);
      ++cnt[parent];
    }
  }
  for (int g = x; g < s.last; ++g) {
    anc[g] = anc[g + 1];
    cnt[g] = cnt[g + 1];
  }
  anc[s.last] = -1;
  cnt[s.last] = 0;
  for (int i = 0; i < s.last; ++i)
    if (anc[i] > x) --anc[i];
  if (s.filling == x) s.filling = parent;
  else if (s.filling > x) --s.filling;
  --s.last;
  return parent;
}

// Moves the root onto the branch of taxon 0: every node on the path from
// taxon 0 up to the root takes its former parent as a child in place of
// the child on the path; the old root's two children are joined directly
// and the root node becomes the parent of taxon 0 and taxon 0's former
// parent.
void reroot_on_outgroup() {
  int16_t* anc = tree.anc;
  int16_t* d1 = tree.desc_first;
  int16_t* d2 = tree.desc_second;
  int root = tree.root;
  // The root's child on the path and its other child.
  int top = 0;
  while (anc[top] != root) top = anc[top];
  int other = d1[root] == top ? d2[root] : d1[root];
  int p1 = anc[0];
  int prev = 0, cur = p1, par = anc[p1];
  while (cur != root) {
    int grand = par == root ? -1 : anc[par];
    int child = par == root ? other : par;
    if (d1[cur] == prev) d1[cur] = static_cast<int16_t>(child);
    else d2[cur] = static_cast<int16_t>(child);
    anc[child] = static_cast<int16_t>(cur);
    prev = cur;
    cur = par;
    par = grand;
  }
  d1[root] = 0;
  d2[root] = static_cast<int16_t>(p1);
  anc[0] = static_cast<int16_t>(root);
  anc[p1] = static_cast<int16_t>(root);
}

// Reads and places the items of the tree text up to ";" or "*".  Returns
// 0 after a reported error.
int read_items(ReadState& s) {
  const int nodes = 2 * matrix.ntax - 1;
  for (;;) {
    int c = current_char;
    if (is_blank(c)) {
      if (!read_char()) return 0;
      continue;
    }
    if (c == ';' || c == '*') return 1;
    if (c == '(') {
      if (!s.outer_given) {
        s.outer_given = true;
      } else {
        // A group after the outermost one has been closed cannot be placed.
        if (s.outer_closed) return parenthesis_error();
        int g = s.last + 1;
        if (g >= nodes) return parenthesis_error();
        counter()[g] = 0;
        add_member(s, g);
        s.filling = g;
        s.last = g;
      }
      if (!read_char()) return 0;
      continue;
    }
    if (c == ')') {
      if (counter()[s.filling] < 2) return parenthesis_error();
      if (s.filling != s.outer) s.filling = tree.anc[s.filling];
      else s.outer_closed = true;
      if (!read_char()) return 0;
      continue;
    }
    int ok = std::isdigit(c) ? read_taxon_number(s) : read_taxon_name(s);
    if (!ok) return 0;
  }
}

}  // namespace

void placeholder_tree() {
  const int n = matrix.ntax;
  if (n < 2 || !tree.anc) return;
  const int root = 2 * n - 2;
  // Node root - k holds taxon k and node root - k - 1; the last internal
  // node (ntax) holds the last two taxa.
  for (int v = root, k = 0; v >= n; --v, ++k) {
    tree.desc_first[v] = static_cast<int16_t>(k);
    tree.anc[k] = static_cast<int16_t>(v);
    int second = v == n ? n - 1 : v - 1;
    tree.desc_second[v] = static_cast<int16_t>(second);
    tree.anc[second] = static_cast<int16_t>(v);
  }
  tree.anc[root] = static_cast<int16_t>(root + 1);
  tree.root = root;
}

int read_tree(int constraint_mode) {
  const int n = matrix.ntax;
  const int nodes = 2 * matrix.ntax - 1;
  int16_t* anc = tree.anc;
  int16_t* cnt = counter();
  for (int i = 0; i <= nodes; ++i) {
    anc[i] = -1;
    cnt[i] = 0;
  }
  ReadState s{n, n, n, false, false};

  // A tree begins with "(" or a taxon number; anything else ends it at once
  // with nothing placed (";" and "*" end it as usual, other text is read
  // again afterwards).
  while (is_blank(current_char))
    if (!read_char()) return fail_tree();
  int c = current_char;
  if (c == '(' || std::isdigit(c)) {
    if (!read_items(s)) return fail_tree();
  } else if (c != ';' && c != '*') {
    unread_char(c);
    current_char = ' ';
  }
  int end_char = current_char;

  // Close the groups still open; a group of fewer than two members gives
  // its member to its parent.
  for (int x = s.filling; x != s.outer;) {
    int up = anc[x];
    if (cnt[x] < 2) up = remove_group(s, x);
    x = up;
  }
  // The taxa not named join the outermost group.
  for (int t = 0; t < n; ++t) {
    if (!cnt[t]) {
      cnt[t] = 1;
      anc[t] = static_cast<int16_t>(s.outer);
      ++cnt[s.outer];
    }
  }
  if (constraint_mode) {
    // The caller takes the group structure from anc; the arrays no longer
    // hold a tree.
    status_flags &= ~has_current_tree;
    return s.last;
  }

  // Resolve polytomies: a group keeps its lowest-numbered member and a new
  // node that takes all the others; new nodes are visited in their turn.
  for (int v = s.outer; v <= s.last; ++v) {
    if (cnt[v] <= 2) continue;
    if (s.last + 1 >= nodes) break;  // more groups than a tree has: caught below
    int fresh = ++s.last;
    anc[fresh] = static_cast<int16_t>(v);
    cnt[fresh] = static_cast<int16_t>(cnt[v] - 1);
    cnt[v] = 2;
    bool first = true;
    for (int i = 0; i < fresh; ++i) {
      if (anc[i] != v) continue;
      if (first) first = false;
      else anc[i] = static_cast<int16_t>(fresh);
    }
  }

  // Children from parents, in increasing node order.
  bool ok = s.last == nodes - 1;
  for (int v = n; v < nodes; ++v) tree.desc_first[v] = tree.desc_second[v] = -1;
  for (int i = 0; ok && i <= s.last; ++i) {
    if (i == s.outer) continue;
    int p = anc[i];
    if (p < n || p >= nodes) ok = false;
    else if (tree.desc_first[p] < 0) tree.desc_first[p] = static_cast<int16_t>(i);
    else if (tree.desc_second[p] < 0) tree.desc_second[p] = static_cast<int16_t>(i);
    else ok = false;
  }
  for (int v = n; ok && v < nodes; ++v)
    if (tree.desc_first[v] < 0 || tree.desc_second[v] < 0) ok = false;
  if (!ok) {
    print_text(stdout, "\n---Sorry, error reading tree\n");
    return fail_tree();
  }

  tree.root = s.outer;
  anc[s.outer] = static_cast<int16_t>(nodes);
  renumber_tree();
  if (tree.desc_first[tree.root] != 0 && tree.desc_second[tree.root] != 0) {
    reroot_on_outgroup();
    renumber_tree();
  }
  tree.anc[tree.root] = static_cast<int16_t>(tree.root + 1);
  current_char = end_char;
  status_flags |= has_current_tree;
  return 1;
}

int cmd_tread() {
  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  if (store.ntrees >= store.maxtrees) return report_error(Err::StoreFull, store.ntrees);
  set_prompt("tread >");
  quotes_literal = 1;
  while (is_blank(current_char)) {
    if (!read_char()) return 0;
  }
  if (current_char == '\'') {
    // The title keeps its case; from a command file it is shown.
    bool shown = !reading_keyboard();
    std::string title;
    keep_case = 1;
    for (;;) {
      if (!read_char()) {
        keep_case = 0;
        return 0;
      }
      if (current_char == '\'') break;
      title += static_cast<char>(current_char);
    }
    keep_case = 0;
    if (shown) print_text(stdout, "%s", title.c_str());
    print_char('\n', stdout);
    current_char = ' ';
  }
  quotes_literal = 0;

  const int n = matrix.ntax;
  uint32_t collapse = status_flags & collapse_unsupported;
  status_flags &= ~collapse_unsupported;
  int count = 0;
  for (;;) {
    if (!read_tree(0)) break;
    tree.anc[tree.root] = static_cast<int16_t>(2 * n - 1);
    if (store.ntrees >= store.maxtrees) {
      report_error(Err::StoreFull, store.ntrees);
      break;
    }
    put_tree(0);
    ++count;
    settings.trees_collapsed = 0;  // the new tree is stored without collapse marks
    if (current_char != '*') break;
    current_char = ' ';
  }
  print_text(stdout, "%i trees read\n", count);
  status_flags = (status_flags & ~collapse_unsupported) | collapse;
  tree.root = 2 * n - 2;
  return count > 0 ? 1 : 0;
}
