// Character reports on the current tree and the change counter.
#include "support/char_reports.h"

#include <cctype>
#include <cstring>
#include <new>

#include "io/command_variants.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "platform/alloc.h"
#include "support/commands.h"
#include "platform/console.h"
#include "length/length.h"
#include "trees/tree_store.h"

// Prints lengths, fit indices, state changes and apomorphies for the tree in memory, and counts
// branches whose ancestor and descendant sets fit a chosen pair of state sets. The reports first
// refuse to run without a current tree, then call optimize(1) when they need step counts or
// optimize(2) when they read node sets. Changes are found by comparing a node's set with that of
// branch_ancestor. The change command first fills the shared change_def (chosen characters, from
// and to sets, modes), then passes its values to count_changes for each character and tree.
ChangeDefinition change_def = {nullptr, nullptr, nullptr, 1, 1};

namespace {

const char* const USE_LINE = "***Use: 'character / (+,-)from (+,-)to ;'\n";

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_active(int c) { return (chars.flags[c] & inactive) == 0; }
bool has_tree() { return (status_flags & has_current_tree) != 0; }
// Reads whatever the last optimize(2) left in the row, so a caller must run that pass before
// relying on the sets. The spare rows that change_command fills for printing are read the same
// way.
StateSet node_set(int node, int c) { return matrix.node_rows[node][c]; }

// The character's name text, or null when it has none.
const char* char_name(int c) {
  // Tests run from the outside in, so no index is applied to a null table. An empty string counts
  // as no name, and callers then fall back to the character number.
  if (!matrix.names_defined || !chars.names || !chars.names[c] || !chars.names[c][0]) return nullptr;
  if (chars.named && !chars.named[c]) return nullptr;
  return chars.names[c];
}
// Length of the character's name proper (the text before the first ';').
int name_length(const char* text) {
  const char* semi = std::strchr(text, ';');
  return semi ? static_cast<int>(semi - text) : static_cast<int>(std::strlen(text));
}

// True when `text` (of length len) begins with `pattern`: letter case is
// ignored, '?' matches any character and '_' stands for a blank.
bool begins_with(const char* text, int len, const char* pattern) {
  // The loop runs over the pattern, so an empty pattern matches every text and a pattern longer
  // than the text fails. With text "brown", "BR" and "b?o" match, while "brownish" runs past len
  // and does not.
  int i = 0;
  for (; pattern[i]; ++i) {
    if (i >= len) return false;
    // Going through unsigned char keeps the argument of tolower in its valid range for characters
    // above 127.
    int p = static_cast<unsigned char>(pattern[i]);
    int t = static_cast<unsigned char>(text[i]);
    if (p == '?') continue;
    if (p == '_') p = ' ';
    if (std::tolower(p) != std::tolower(t)) return false;
  }
  return true;
}
bool name_matches(int c, const char* pattern) {
  const char* name = char_name(c);
  return name && begins_with(name, name_length(name), pattern);
}

// The state of character c whose name begins with `pattern`, or -1.
int state_named(int c, const char* pattern) {
  const char* name = char_name(c);
  if (!name) return -1;
  // States follow the name, separated by ';', and the position gives the state number. For
  // "eyes;blue;brown" the pattern "br" fails on field 0 and returns 1, while "b" returns 0 because
  // the first match wins. At most ten fields are tried, matching the digits 0 to 9.
  const char* field = std::strchr(name, ';');
  for (int s = 0; field && s < 10; ++s) {
    const char* start = field + 1;
    field = std::strchr(start, ';');
    int len = field ? static_cast<int>(field - start) : static_cast<int>(std::strlen(start));
    if (begins_with(start, len, pattern)) return s;
  }
  return -1;
}

// Precondition: char_name(c) is not null, since the result is used unchecked. Callers test it
// first and print the number otherwise.
void print_name(FILE* f, int c) {
  const char* name = char_name(c);
  print_text(f, "%.*s", name_length(name), name);
}

// The taxon on the other side of the root from node n: the branches of
// taxon 0 and of the root's other child are one branch.
int branch_ancestor(int n) {
  int a = tree.anc[n];
  // A child of the root is compared with taxon 0 instead of the root. Taxon 0 itself maps to 0, so
  // loops over branches start at 1 to keep the shared branch from being visited twice.
  return a == tree.root ? 0 : a;
}
// The root's child other than taxon 0.
int ingroup_node() {
  return tree.desc_first[tree.root] == 0 ? tree.desc_second[tree.root] : tree.desc_first[tree.root];
}

// Weighted steps of the informative characters after a down pass.
int informative_length() {
  int total = 0;
  for (int c = 0; c < matrix.nchar; ++c)
    if (is_counting(c)) total += chars.weight[c] * chars.tree_steps[c];
  return total;
}

// One of the two lists of cmp: characters whose steps are below (sign 1) or
// above (sign -1) the reference steps.
void print_fit_list(const char* title, int sign) {
  FILE* f = out.output;
  print_text(f, "%s", title);
  int n = 0;
  // Counting first lets the empty list be reported at once and tells the second loop when it has
  // reached its last entry.
  for (int c = 0; c < matrix.nchar; ++c)
    if (is_counting(c) && sign * (chars.ref_steps[c] - chars.tree_steps[c]) > 0) ++n;
  if (n == 0) {
    print_text(f, "no character\n");
    return;
  }
  print_text(f, "(char/step dif):\n\n");
  int block[6];
  int in_block = 0, done = 0;
  for (int c = 0; c < matrix.nchar; ++c) {
    if (!(is_counting(c) && sign * (chars.ref_steps[c] - chars.tree_steps[c]) > 0)) continue;
    block[in_block++] = c;
    ++done;
    // A block is flushed when it holds six characters or when the last qualifying one has arrived.
    // With n = 8 the first line shows six and the second two.
    if (in_block < 6 && done < n) continue;
    for (int i = 0; i < in_block; ++i) {
      const char* name = char_name(block[i]);
      if (name) {
        int len = name_length(name);
        print_text(f, "  %10.*s", len < 10 ? len : 10, name);
      } else {
        print_text(f, "  %10i", block[i]);
      }
    }
    print_text(f, "\n");
    // The sign makes differences positive in both lists: with 5 reference steps and 3 on the tree,
    // the sign 1 list shows 2 and the sign -1 list leaves the character out.
    for (int i = 0; i < in_block; ++i)
      print_text(f, "  %10i", sign * (chars.ref_steps[block[i]] - chars.tree_steps[block[i]]));
    print_text(f, "\n\n");
    in_block = 0;
  }
  print_text(f, "\n\n");
}

// Does set S pass for (F, mode) in the change counter?
bool set_passes(StateSet s, StateSet f, int mode) {
  // A full MISSING set accepts everything, whatever the mode. Otherwise mode 1 wants equality,
  // mode 0 wants s to contain all of f, and a negative mode wants no state in common. With f =
  // {0,1}, the set {0,1,2} passes only in mode 0 and {2} only in mode -1.
  if (f == MISSING) return true;
  if (mode >= 0 && s == f) return true;
  if (mode == 0 && (s & f) == f) return true;
  if (mode < 0 && (s & f) == 0) return true;
  return false;
}

// Does character c change on the branch between the sets a and n?
bool branch_changes(StateSet a, StateSet n) {
  // Disjoint sets are a change under either setting. Overlapping but unequal sets, such as {0,1}
  // above {1}, count only when settings.ambiguous is on, and a missing descendant set is then
  // never counted.
  if ((a & n) == 0) return true;
  return settings.ambiguous && a != n && n != MISSING;
}

// Reads characters up to the first one that is not white space and returns
// it (it is then in current_char), or -1 when the input failed.
int next_nonblank() {
  do {
    if (!read_char()) return -1;
  } while (is_blank(current_char));
  return current_char;
}

// What reading one state part gave.
enum PartResult { PART_OK, PART_EMPTY, PART_FAILED };

// Adds one symbol (already read as c) to the sets of every chosen character
// (to: the to sets, else the from sets).  A state name is read as a word.
PartResult add_symbol(int c, bool to, bool& nonempty) {
  StateSet* sets = to ? change_def.to : change_def.from;
  StateSet bits = 0;
  if (c >= '0' && c <= '9') {
    // One bit per state: '3' gives 1 << 3 = 8. Bits are combined with OR, so repeated symbols do
    // no harm and a bracketed list builds up a union.
    bits = static_cast<StateSet>(1u << (c - '0'));
  } else if (matrix.dna_mode && std::isalpha(c)) {
    switch (c) {
      case 'a': bits = 0x1; break;
      case 'g': bits = 0x2; break;
      case 'c': bits = 0x4; break;
      case 't':
      case 'u': bits = 0x8; break;
      default: break;
    }
  } else if (matrix.names_defined) {
    char name[51];
    int len = 0;
    name[len++] = static_cast<char>(c);
    for (;;) {
      if (!read_char()) return PART_FAILED;
      int d = current_char;
      if (is_blank(d)) break;
      // The terminator goes back to the input because the bracket loop in read_state_part still
      // has to see the ']' and later reading the ';'.
      if (d == ';' || d == ']') {
        unread_char(d);
        current_char = ' ';
        break;
      }
      // Characters beyond 50 are read but dropped, which leaves room for the closing zero in
      // name[51].
      if (len < 50) name[len++] = static_cast<char>(d);
    }
    name[len] = 0;
    bool any = false;
    for (int ch = 0; ch < matrix.nchar; ++ch) {
      if (!change_def.selection[ch]) continue;
      int s = state_named(ch, name);
      if (s < 0) {
        // The value 2 keeps the character selected but marks it as lacking a named state. It stays
        // marked even if a later name matches, and change_command then skips it with a message.
        change_def.selection[ch] = 2;
      } else {
        sets[ch] |= static_cast<StateSet>(1u << s);
        any = true;
      }
    }
    if (!any) {
      error_reset();
      print_text(stdout, "***No state names match...\n");
      return PART_FAILED;
    }
    nonempty = true;
    return PART_OK;
  } else {
    report_error(Err::NoCharacterNames);
    return PART_FAILED;
  }
  if (bits) {
    nonempty = true;
    for (int ch = 0; ch < matrix.nchar; ++ch)
      if (change_def.selection[ch]) sets[ch] |= bits;
  }
  return PART_OK;
}

// Reads the from part or the to part of the change command.
PartResult read_state_part(bool to) {
  set_prompt(to ? "to state(s): " : "from state(s): ");
  int8_t mode = 1;
  int c = next_nonblank();
  if (c < 0) return PART_FAILED;
  if (c == '+' || c == '-') {
    mode = c == '+' ? 0 : -1;
    c = next_nonblank();
    if (c < 0) return PART_FAILED;
  }
  bool nonempty = false;
  if (c == '?') {
    // '?' sets mode 0 over any sign read before it, and the MISSING set makes set_passes accept
    // every state set.
    mode = 0;
    nonempty = true;
    StateSet* sets = to ? change_def.to : change_def.from;
    for (int ch = 0; ch < matrix.nchar; ++ch)
      if (change_def.selection[ch]) sets[ch] = MISSING;
  } else if (c == '[') {
    for (;;) {
      c = next_nonblank();
      if (c < 0) return PART_FAILED;
      if (c == ']') break;
      if (c == ';') {
        error_reset();
        print_text(stdout, "***']' expected...\n");
        return PART_FAILED;
      }
      PartResult r = add_symbol(c, to, nonempty);
      if (r != PART_OK) return r;
    }
  } else if (c == ']') {
    error_reset();
    print_text(stdout, "***Use '[' and ']' to enclose states!\n");
    return PART_FAILED;
  } else if (c == ';') {
    // The ';' is returned to the input so that it can still end the command; the empty result
    // makes change_command give up with -2.
    unread_char(c);
    return PART_EMPTY;
  } else {
    PartResult r = add_symbol(c, to, nonempty);
    if (r != PART_OK) return r;
  }
  (to ? change_def.to_mode : change_def.from_mode) = mode;
  return nonempty ? PART_OK : PART_EMPTY;
}

// Prints the mode mark and the set held in the spare row `row` for c.
void print_counted_set(int row, int c, int mode) {
  FILE* f = out.output;
  if (node_set(row, c) != MISSING) {
    if (mode == 0) print_text(f, "(+) ");
    else if (mode < 0) print_text(f, "(-) ");
  }
  print_states(row, c);
}

}  // namespace

const char* character_name(int c) { return char_name(c); }
void print_character_name(FILE* f, int c) { print_name(f, c); }
bool character_name_matches(int c, const char* pattern) { return name_matches(c, pattern); }

int allocate_change_arrays() {
  int n = matrix.nchar;
  change_def.selection = zeroed<uint8_t>(n);
  change_def.from = zeroed<StateSet>(n);
  change_def.to = zeroed<StateSet>(n);
  change_def.from_mode = change_def.to_mode = 1;
  // Returns 0 if any array could not be obtained. Those that were obtained stay in change_def,
  // where release_change_arrays can give them back.
  return change_def.selection && change_def.from && change_def.to ? 1 : 0;
}

void release_change_arrays() {
  give_back(change_def.selection);
  give_back(change_def.from);
  give_back(change_def.to);
}

int cmd_ref() { return set_reference(); }

int set_reference() {
  if (!has_tree()) return report_error(Err::NoCurrentTree);
  optimize(1);
  // The per-character steps feed the two lists of compare_with_ref, and ref_length feeds its
  // total. Both must come from the same optimize(1) pass, and ref_defined is set only once they
  // are stored.
  for (int c = 0; c < matrix.nchar; ++c) chars.ref_steps[c] = chars.tree_steps[c];
  matrix.ref_length = informative_length();
  status_flags |= ref_defined;
  return 1;
}

int report_length() {
  if (!has_tree()) return report_error(Err::NoCurrentTree);
  optimize(1);
  int total = 0;
  for (int c = 0; c < matrix.nchar; ++c)
    if (is_active(c)) total += chars.weight[c] * chars.tree_steps[c];
  print_text(out.output, "length=%i\n", total);
  return 1;
}

int report_fit() {
  if (!has_tree()) return report_error(Err::NoCurrentTree);
  optimize(1);
  int len = informative_length();
  int u = matrix.uninformative_steps, m = matrix.min_total, mx = matrix.max_total;
  // Without (weighted) informative characters every ratio is 0/0: the tree
  // then has no homoplasy at all, so each index reads as a perfect 100.
  int ci_all = u + len != 0 ? (m + u) * 100 / (u + len) : 100;
  int ci = len != 0 ? m * 100 / len : 100;
  // Integer division drops the fraction. With m = 20, len = 30, mx = 60 and u = 0, both C and Ci
  // are 2000 / 30 = 66 and R is 30 * 100 / 40 = 75.
  int ri = mx != m ? (mx - len) * 100 / (mx - m) : 100;
  print_text(out.output, "Fit=%i (C=%i; Ci=%i; R=%i)\n", len, ci_all, ci, ri);
  return 1;
}

int report_steps() {
  if (!has_tree()) return report_error(Err::NoCurrentTree);
  optimize(1);
  FILE* f = out.output;
  print_text(f, "\nChar/steps(extra steps)\n\n");
  for (int first = 0; first < matrix.nchar; first += 7) {
    int last = first + 7 < matrix.nchar ? first + 7 : matrix.nchar;
    for (int c = first; c < last; ++c) print_text(f, "       %4i", c);
    print_text(f, "\n");
    for (int c = first; c < last; ++c) {
      int extra = chars.tree_steps[c] - chars.min_steps[c];
      // The padding shrinks as the extra steps gain digits, keeping each cell as wide as the
      // 11-column heading: 3 + 5 + 3 for "(7)", 2 + 5 + 4 for "(12)".
      print_text(f, "%s", extra < 10 ? "   " : extra < 100 ? "  " : " ");
      print_text(f, " %4i(%i)", chars.tree_steps[c], extra);
    }
    print_text(f, "\n\n");
  }
  return 1;
}

int compare_with_ref() {
  if (!(status_flags & ref_defined)) return report_error(Err::NoReferenceTree);
  if (!has_tree()) return report_error(Err::NoCurrentTree);
  optimize(1);
  // Positive means the current tree needs more weighted steps than the reference: 105 against 100
  // prints as worse by 5.
  int d = informative_length() - matrix.ref_length;
  FILE* f = out.output;
  if (d == 0) print_text(f, "\nsame total steps\n");
  else if (d > 0) print_text(f, "\nworse total fit (dif. = %i steps)\n", d);
  else print_text(f, "\nbetter total fit (dif.= %i steps)\n", -d);
  print_fit_list("better fit for ", 1);
  print_fit_list("worse fit for ", -1);
  return 1;
}

int report_changes(int ch) {
  if (!has_tree()) return report_error(Err::NoCurrentTree);
  int first = 0, last = matrix.nchar - 1;
  // A ch of zero or more narrows the range to one character. Otherwise the full range stays, and a
  // request by name filters it with the pattern in word.
  if (ch >= 0) first = last = ch;
  if (ch == CHANGE_BY_NAME) {
    bool any = false;
    for (int c = 0; c < matrix.nchar && !any; ++c) any = name_matches(c, word);
    if (!any) {
      error_reset();
      print_text(stdout, "***No name matches '%s'...\n", word);
      return 0;
    }
  }
  optimize(2);
  FILE* f = out.output;
  int r = tree.root, in = ingroup_node();
  for (int c = first; c <= last; ++c) {
    if (ch == CHANGE_BY_NAME && !name_matches(c, word)) continue;
    if (char_name(c)) {
      print_text(f, "\n");
      print_name(f, c);
    } else {
      print_text(f, "\nCharacter ");
    }
    print_text(f, " (%i)   ", c);
    if (settings.report)
      print_text(f, "[steps=%i(%i)]", chars.tree_steps[c], chars.tree_steps[c] - chars.min_steps[c]);
    print_text(f, "\n  node 0: ");
    print_states(0, c);
    // Taxon 0 and the ingroup node are the two ends of one branch, so they are shown here without
    // an arrow and the loop below leaves the ingroup node out.
    if (node_set(in, c) != node_set(0, c)) {
      print_text(f, "\n  node %i: ", in);
      print_states(in, c);
    }
    print_text(f, "\n");
    for (int k = r - 2; k >= 1; --k) {
      if (k == in) continue;
      int a = branch_ancestor(k);
      StateSet s = node_set(k, c);
      // Any difference from the ancestor's set is listed, even between overlapping sets;
      // settings.ambiguous is not consulted as it is in list_apomorphies.
      if (s == node_set(a, c) || s == MISSING) continue;
      if (k < matrix.ntax) print_text(f, "  %s: ", matrix.taxon_names[k]);
      else print_text(f, "  node %i: ", k);
      print_states(a, c);
      print_text(f, " --> ");
      print_states(k, c);
      print_text(f, "\n");
    }
  }
  print_text(f, "\n");
  return 1;
}

int list_apomorphies(int node, int print, int heading_printed) {
  if (!has_tree()) return report_error(Err::NoCurrentTree);
  optimize(2);
  FILE* f = out.output;
  int in = ingroup_node();
  bool all = node < 0;
  // Node 0 is turned into the ingroup node because both stand for the same branch, and the change
  // is read from taxon 0's set to the ingroup's.
  int first = all ? 1 : node == 0 ? in : node;
  int last = all ? tree.root - 1 : first;
  for (int n = first; n <= last; ++n) {
    if (n == tree.root) continue;
    int a = branch_ancestor(n);
    branch_unsupported[n] = 0;
    bool heading = false;
    // The heading is printed at most once, on first need, so a listing of all nodes can pass over
    // a node without leaving an empty heading.
    auto print_heading = [&]() {
      if (heading) return;
      heading = true;
      if (n >= matrix.ntax) print_text(f, "\n  Node %i:", n);
      else print_text(f, "\n  %s:", matrix.taxon_names[n]);
    };
    if (print && !all) {
      if (heading_printed) heading = true;
      else print_heading();
    }
    bool changed = false;
    for (int c = 0; c < matrix.nchar; ++c) {
      if (!is_active(c) || !branch_changes(node_set(a, c), node_set(n, c))) continue;
      changed = true;
      // Without printing, only branch_unsupported matters, and one change already settles that the
      // branch is supported.
      if (!print) break;
      print_heading();
      if (char_name(c)) {
        print_text(f, "\n     ");
        print_name(f, c);
        print_text(f, " (%i): ", c);
      } else {
        print_text(f, "\n     char %i: ", c);
      }
      print_states(a, c);
      print_text(f, " --> ");
      print_states(n, c);
    }
    if (!changed) {
      // When all nodes are listed with collapse_unsupported on, unchanged branches are passed over
      // silently, but their flag below is still set.
      if (print && !(all && (status_flags & collapse_unsupported))) {
        print_heading();
        print_text(f, n >= matrix.ntax ? "\n     unsupported!" : "\n     no autapomorphies");
      }
      branch_unsupported[n] = 1;
    }
  }
  if (print) print_text(f, "\n\n");
  return 1;
}

int count_changes(int ch, StateSet from, StateSet to, int from_mode, int to_mode, int print) {
  FILE* f = out.output;
  int count = 0;
  // Taxon 0 and the root's other child hang from the root by one branch,
  // counted once, from taxon 0's set to the other child's (the root's own
  // sets are only the union the down pass left there).
  for (int k = 1; k < tree.root; ++k) {
    int a = branch_ancestor(k);
    StateSet as = node_set(a, ch), ks = node_set(k, ch);
    if (ks == as || ks == MISSING) continue;
    if (!set_passes(as, from, from_mode) || !set_passes(ks, to, to_mode)) continue;
    ++count;
    if (!print) continue;
    if (k < matrix.ntax) print_text(f, "\n       %s: ", matrix.taxon_names[k]);
    else print_text(f, "\n       Node %i: ", k);
    print_states(a, ch);
    print_text(f, " --> ");
    print_states(k, ch);
  }
  if (print) {
    if (count == 0) print_text(f, "\n       No such change!");
    print_text(f, "\n");
  }
  return count;
}

// Returns the number of changes, 0 when form '-' merely stores the definition, or -2 when input, a
// name or a needed tree fails. A failure part way through reading can leave change_def partly
// overwritten.
int change_command(int all_trees) {
  int form = option_char;
  int nchar = matrix.nchar;

  // The character part.
  set_prompt("character ? ");
  int c = next_nonblank();
  if (c < 0) return -2;
  bool separator_read = false;
  for (int ch = 0; ch < nchar; ++ch) change_def.selection[ch] = 0;
  if (c == '/') {
    separator_read = true;
    for (int ch = 0; ch < nchar; ++ch) change_def.selection[ch] = 1;
  } else if (c >= '0' && c <= '9') {
    // The first digit goes back so that read_number sees the whole number, such as 12 and not 2.
    unread_char(c);
    int n = read_number();
    if (n >= nchar) {
      report_error(Err::WrongCharacter);
      print_text(stdout, " %i\n", n);
      return -2;
    }
    change_def.selection[n] = 1;
  } else if (c == ';') {
    error_reset();
    print_text(stdout, "%s", USE_LINE);
    return -2;
  } else if (!matrix.names_defined) {
    report_error(Err::NoCharacterNames);
    return -2;
  } else {
    char name[26];
    int len = 0;
    name[len++] = static_cast<char>(c);
    for (;;) {
      if (!read_char()) return -2;
      int d = current_char;
      if (is_blank(d)) break;
      if (d == '/') {
        // A '/' directly after the name already serves as the separator, so the check further down
        // must not wait for a second one.
        separator_read = true;
        break;
      }
      if (d == ';') {
        unread_char(d);
        current_char = ' ';
        break;
      }
      if (len < 25) name[len++] = static_cast<char>(d);
    }
    name[len] = 0;
    bool any = false;
    for (int ch = 0; ch < nchar; ++ch)
      if (name_matches(ch, name)) change_def.selection[ch] = 1, any = true;
    if (!any) {
      error_reset();
      print_text(stdout, "***No name matches '%s'...\n", name);
      return -2;
    }
  }

  // The separator and the two state parts.
  for (int ch = 0; ch < nchar; ++ch) change_def.from[ch] = change_def.to[ch] = 0;
  change_def.from_mode = change_def.to_mode = 1;
  set_prompt("from state(s): ");
  if (!separator_read) {
    c = next_nonblank();
    if (c < 0) return -2;
    if (c != '/') {
      error_reset();
      print_text(stdout, "%s", USE_LINE);
      return -2;
    }
  }
  PartResult r = read_state_part(false);
  if (r != PART_OK) return -2;
  r = read_state_part(true);
  if (r != PART_OK) return -2;
  set_prompt(">");
  if (form == '-') return 0;

  // Counting.
  if (!all_trees && !has_tree()) return report_error(Err::NoCurrentTree), -2;
  bool listing = form == '/';
  bool saved = false;
  if (all_trees && has_tree()) {
    // get_tree replaces the current tree, so it is parked in the slot just past the last stored
    // tree and fetched back after counting. store.ntrees is not raised, so the loop over trees
    // does not count the copy; the slot must exist even when the store is full.
    std::memcpy(store.trees[store.ntrees], tree.anc, sizeof(uint16_t) * (2 * matrix.ntax - 1));
    saved = true;
  }
  FILE* f = out.output;
  if (listing) print_text(f, "\n\n");
  else print_text(stdout, "Counting changes . . . ");
  int total = 0;
  int ntrees = all_trees ? store.ntrees : 1;
  int ntax = matrix.ntax;
  for (int ch = 0; ch < nchar; ++ch) {
    if (!change_def.selection[ch]) continue;
    if (listing) {
      if (char_name(ch)) {
        print_name(f, ch);
        print_text(f, " (%i): ", ch);
      } else {
        print_text(f, "Char. %i: ", ch);
      }
    }
    if (change_def.selection[ch] == 2) {
      print_text(stdout, " (state names don't match)\n\n");
      continue;
    }
    StateSet from = change_def.from[ch], to = change_def.to[ch];
    // print_states works on matrix rows, so the wanted sets are placed in the first two rows after
    // the taxa. They must be printed before optimize(2), which uses rows from ntax on for the
    // inner nodes.
    matrix.node_rows[ntax][ch] = from;
    matrix.node_rows[ntax + 1][ch] = to;
    if (listing) {
      print_text(f, " [");
      print_counted_set(ntax, ch, change_def.from_mode);
      print_text(f, "] to [");
      print_counted_set(ntax + 1, ch, change_def.to_mode);
      print_text(f, "]");
    }
    for (int t = 0; t < ntrees; ++t) {
      if (all_trees) {
        if (listing && out.output == stdout && settings.pause_mode) {
          print_text(stdout, "\npress key...");
          int key = key_press();
          // Leaves only the tree loop: counts made so far stay in the total, and the next chosen
          // character starts again at tree 0.
          if (key == 'x' || key == 'X' || key_was_interrupt()) break;
        }
        get_tree(t);
      }
      if (listing) {
        if (all_trees) print_text(f, "\n   Tree %i, ", t);
        else print_text(f, "\n   Current tree, ");
      }
      optimize(2);
      // The total runs over characters and trees alike: two characters changing three times on
      // each of four trees give 24.
      total += count_changes(ch, from, to, change_def.from_mode, change_def.to_mode, listing);
      if (listing) print_text(f, "\n");
    }
  }
  if (saved) get_tree(store.ntrees);
  print_text(f, "\nTotal number of changes= %i\n\n", total);
  return total;
}
