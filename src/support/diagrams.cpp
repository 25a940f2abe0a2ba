// Tree diagrams of the current tree.
//
// The tree is drawn depth first, one line per terminal.  Every drawn node
// takes one cell of its line, in the column after its parent's cell; a
// cell starts with its connector (the parent's junction for the first
// child drawn on the parent's line, otherwise a tee or a corner), and later
// lines start with one prefix cell per column, holding a vertical line
// where the node drawn in that column still has siblings to come.
// Collapsed internal nodes are not drawn: their children take their place.
// On the screen a section stops at a column limit (and, in some labelled
// modes, at a line length); the node reached there is drawn again as the
// start of a new section.
#include "support/diagrams.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/output.h"
#include "io/settings.h"
#include "platform/alloc.h"
#include "platform/console.h"
#include "matrix/matrix.h"
#include "length/length.h"
#include "trees/tree_store.h"

int16_t* collapsed_flags = nullptr;
int16_t* support_values = nullptr;
LabelStyle label_style = {nullptr, 16, 0, 1, 0, 0};
int label_char = 0;
int label_state_names = 0;
CommonChanges common_changes = {nullptr, nullptr};
int diagram_interrupted = 0;

namespace {

// Code page 437 line-drawing characters.
constexpr int TOP_CORNER = 0xDA;
constexpr int HORIZONTAL = 0xC4;
constexpr int JUNCTION = 0xC2;
constexpr int VERTICAL = 0xB3;
constexpr int TEE = 0xC3;
constexpr int CORNER = 0xC0;

constexpr int LABEL_SIZE = 256;

// Work arrays, one entry per node (plus the spare), created with the matrix.
int16_t* section_stack = nullptr;  // start nodes of the sections still to draw
int16_t* column_width = nullptr;   // width of the cell drawn last in each column
uint8_t* column_vertical = nullptr;  // that cell's node still has siblings to come

// State of one call of plot_tree.
struct PlotState {
  FILE* os;           // the output stream
  bool screen;        // output goes to the screen
  bool plain;         // plain characters (txascii, output to a file)
  bool labelled;      // labelled diagram
  bool stopped;       // the user ended the diagram at the pager
  int column_limit;   // cells along a line (0: no limit)
  int char_limit;     // characters along a line (0: no limit)
  int list_limit;     // last column a character list may reach (0: no limit)
  int line_chars;     // characters printed on the present line
  int below_root;     // the node below the root
  int outgroup;       // the root's first child
  LabelMode label_mode;  // how the branches are labelled
};
PlotState ps;

int plain_char(int code) {
  switch (code) {
    case TOP_CORNER: return ',';
    case HORIZONTAL: return '-';
    case JUNCTION:
      if (ps.labelled && ((ps.label_mode == LABEL_STYLE && label_style.plus_junction) || settings.naked))
        return '+';
      return '-';
    case VERTICAL: return '|';
    case TEE: return '|';
    case CORNER: return '`';
    default: return code;
  }
}

void glyph(int code) {
  print_glyph(code, ps.os, ps.plain ? plain_char(code) : 0);
  ++ps.line_chars;
}

void text(const char* s) {
  print_text(ps.os, "%s", s);
  ps.line_chars += static_cast<int>(std::strlen(s));
}

void number(const char* fmt, int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, fmt, n);
  text(buf);
}

void blanks(int n) {
  for (int i = 0; i < n; ++i) print_char(' ', ps.os);
  ps.line_chars += n;
}

// Ends a line and runs the pager; false when the user asked to stop.
bool end_line() {
  print_char('\n', ps.os);
  ps.line_chars = 0;
  if (!page_line()) {
    ps.stopped = true;
    return false;
  }
  return true;
}

// Label of a node as code page 437 bytes; returns its length.
int node_label(int n, unsigned char* buf) {
  if (ps.label_mode == LABEL_STYLE) {
    if (!label_style.label) return 0;
    int len = label_style.label(n, buf, LABEL_SIZE);
    return len < 0 ? 0 : (len > LABEL_SIZE ? LABEL_SIZE : len);
  }
  // Support values.
  if (n < matrix.ntax || n == ps.below_root || n == tree.root) return 0;
  int v = support_values[n];
  char tmp[16];
  if (v == SUPPORT_UNKNOWN) {
    buf[0] = HORIZONTAL;
    std::memcpy(buf + 1, "???", 3);
    return 4;
  }
  if (v >= 0) {
    buf[0] = HORIZONTAL;
    int len = std::snprintf(tmp, sizeof tmp, "%i", v);
    std::memcpy(buf + 1, tmp, len);
    return len + 1;
  }
  buf[0] = '>';
  int len = std::snprintf(tmp, sizeof tmp, "%i", -v);
  std::memcpy(buf + 1, tmp, len);
  return len + 1;
}

void print_label(const unsigned char* buf, int len) {
  for (int i = 0; i < len; ++i) {
    if (buf[i] >= 0x80) glyph(buf[i]);
    else {
      print_char(buf[i], ps.os);
      ++ps.line_chars;
    }
  }
}

bool character_list_mode() { return ps.label_mode == LABEL_CHANGES || ps.label_mode == LABEL_COMMON_CHANGES; }

// The node whose sets a node's sets are compared with: its parent, but the
// outgroup for the node below the root (the two share one branch).
int partner(int n) { return n == ps.below_root ? ps.outgroup : tree.anc[n]; }

// Character c changes between node n and node p.
bool changes(int n, int p, int c) {
  const StateSet a = matrix.node_rows[n][c];
  const StateSet b = matrix.node_rows[p][c];
  if (settings.ambiguous) return a != b && a != MISSING;
  return (a & b) == 0;
}

// Character c is listed on the branch of node n (character-list modes).
bool listed(int n, int c) {
  if (chars.flags[c] & inactive) return false;
  if (!changes(n, partner(n), c)) return false;
  if (ps.label_mode == LABEL_COMMON_CHANGES)
    return common_changes.listed && common_changes.listed(n, c) != 0;
  return true;
}

bool carries_list(int n) { return n != ps.outgroup && n != tree.root; }

int digits(int v) {
  int d = 1;
  while (v >= 10) {
    v /= 10;
    ++d;
  }
  return d;
}

// Width of the character list of node n: "─" and the number of each
// character, and a closing "─".
int list_width(int n) {
  if (!carries_list(n)) return 0;
  int w = 0;
  for (int c = 0; c < matrix.nchar; ++c)
    if (listed(n, c)) w += 1 + digits(c);
  return w ? w + 1 : 0;
}

void print_list(int n) {
  if (!carries_list(n)) return;
  bool any = false;
  for (int c = 0; c < matrix.nchar; ++c) {
    if (!listed(n, c)) continue;
    glyph(HORIZONTAL);
    number("%i", c);
    any = true;
  }
  if (any) glyph(HORIZONTAL);
}

// The state set of label_char at node n.
void print_state_label(int n) {
  const int c = label_char;
  if (c < 0 || c >= matrix.nchar || n == tree.root) return;
  if (label_state_names) {
    if (n != ps.outgroup && matrix.node_rows[n][c] == matrix.node_rows[partner(n)][c]) return;
    text("[");
    ps.line_chars += print_states(n, c);
    text("]");
    return;
  }
  if (n != ps.outgroup && changes(n, partner(n), c)) text("*");
  ps.line_chars += print_states(n, c);
}

// Prints the label of node n in the present mode.
void emit_label(int n) {
  if (ps.label_mode == LABEL_STATE) {
    print_state_label(n);
  } else if (character_list_mode()) {
    print_list(n);
  } else {
    unsigned char buf[LABEL_SIZE];
    print_label(buf, node_label(n, buf));
  }
}

// Prefix cells of a new line for the columns left of `col`.
void prefix(int col) {
  for (int k = 0; k < col; ++k) {
    int w;
    if (ps.labelled) w = column_width[k];
    else if (settings.naked) w = 2;
    else w = 4;
    if (column_vertical[k]) {
      glyph(VERTICAL);
      blanks(w - 1);
    } else {
      if (!ps.labelled && !settings.naked && ps.plain) w = 3;
      blanks(w);
    }
  }
}

void push_section(int n) {
  section_stack[pending_sections++] = static_cast<int16_t>(n);
}

// Draws node n in column col.  first_on_line: the connector has been printed
// already (the parent's junction); last: n is the last child drawn under its
// parent.
void draw(int n, int col, bool first_on_line, bool last) {
  if (ps.stopped) return;
  const int ntax = matrix.ntax;
  if (n >= ntax && collapsed_flags[n]) {
    draw(tree.desc_first[n], col, first_on_line, false);
    draw(tree.desc_second[n], col, false, last);
    return;
  }
  int cell_start = ps.line_chars;
  if (!first_on_line) {
    prefix(col);
    cell_start = ps.line_chars;
    glyph(last ? CORNER : TEE);
  } else {
    // The connector is the parent's junction, or, at the start of a
    // section, whatever draw_section printed in its place.
    cell_start = col > 0 ? ps.line_chars - 1 : 0;
  }
  column_vertical[col] = last ? 0 : 1;
  // A character list that would carry the line past its last column is
  // drawn at the start of a section of its own.
  if (ps.screen && ps.list_limit > 0 && col > 0) {
    int w = list_width(n);
    if (w > 0 && ps.line_chars + 1 + w > ps.list_limit) {
      glyph(HORIZONTAL);
      glyph(HORIZONTAL);
      print_text(ps.os, " (to %i)", n);
      push_section(n);
      end_line();
      return;
    }
  }
  const bool numbered = !ps.labelled && !settings.naked;
  // Internal node numbers of three or more digits take the place of the
  // horizontal as well.
  if (!(numbered && n >= ntax && n >= 100)) glyph(HORIZONTAL);
  if (ps.labelled) emit_label(n);
  if (n < ntax) {
    if (numbered) number("%i", n);
    print_text(ps.os, " %s", matrix.taxon_names[n]);
    end_line();
    return;
  }
  if (numbered) number(n < 100 ? "%2i" : "%i", n);
  column_width[col] = static_cast<int16_t>(ps.line_chars - cell_start);
  glyph(JUNCTION);
  bool cut = ps.screen && col > 0 &&
             ((ps.column_limit > 0 && col >= ps.column_limit - 1) ||
              (ps.char_limit > 0 && ps.line_chars >= ps.char_limit));
  if (cut) {
    if (numbered) {
      print_text(ps.os, "\b (cont'd)");
    } else {
      print_char('\b', ps.os);
      glyph(HORIZONTAL);
      glyph(HORIZONTAL);
      print_text(ps.os, " (to %i)", n);
    }
    push_section(n);
    end_line();
    return;
  }
  draw(tree.desc_first[n], col + 1, true, false);
  draw(tree.desc_second[n], col + 1, false, true);
}

// One section, from node s.
void draw_section(int s) {
  const int root = tree.root;
  print_char('\n', ps.os);
  ps.line_chars = 0;
  if (!page_line()) {
    ps.stopped = true;
    return;
  }
  if (s == root) {
    int outgroup = tree.desc_first[root];
    glyph(TOP_CORNER);
    glyph(HORIZONTAL);
    glyph(HORIZONTAL);
    blanks(1);
    if (ps.labelled) {
      emit_label(outgroup);
      blanks(1);
    } else if (!settings.naked) {
      number("%i ", outgroup);
    }
    print_text(ps.os, "%s", matrix.taxon_names[outgroup]);
    if (!end_line()) return;
    draw(tree.desc_second[root], 0, false, true);
  } else {
    bool collapsed = s >= matrix.ntax && collapsed_flags[s];
    if (ps.labelled) {
      bool heading = (ps.label_mode == LABEL_STYLE && label_style.node_heading) || character_list_mode();
      print_text(ps.os, heading ? "Node %i" : "%i", s);
      if (!end_line()) return;
    } else if (settings.naked || collapsed) {
      print_text(ps.os, "%i", s);
      if (!end_line()) return;
    }
    int parent = tree.anc[s];
    if (tree.desc_first[parent] == s) {
      // One character always stands in place of the connector, also when
      // the parent is collapsed: without it the first line would be one
      // character short of the cells that later lines are aligned under.
      if (collapsed) glyph(TEE);
      else blanks(1);
      draw(s, 0, true, true);
    } else {
      draw(s, 0, false, true);
    }
  }
  if (ps.stopped) return;
  print_char('\n', ps.os);
  if (pending_sections > 0 && !page_line()) ps.stopped = true;
}

// Drawn nodes carrying a label in the part of the tree drawn from n.
int count_labelled(int n) {
  int k = 0;
  if (n >= matrix.ntax) {
    if (!collapsed_flags[n] && carries_list(n)) ++k;
    k += count_labelled(tree.desc_first[n]);
    k += count_labelled(tree.desc_second[n]);
  } else if (carries_list(n)) {
    ++k;
  }
  return k;
}

// Calls common_changes.prepare for the labelled nodes drawn from n, with
// progress on the screen; false when the user typed '.' or prepare failed.
bool prepare_labelled(int n, int* remaining) {
  if (n >= matrix.ntax) {
    if (!prepare_labelled(tree.desc_first[n], remaining)) return false;
    if (!prepare_labelled(tree.desc_second[n], remaining)) return false;
    if (collapsed_flags[n]) return true;
  }
  if (!carries_list(n)) return true;
  if (poll_break_key() == '.') {
    if (ps.screen) print_text(stdout, "\n\n");
    erase_progress(17);
    print_text(stdout, "Apo interrupted...   \n");
    return false;
  }
  erase_progress(19);
  print_text(stdout, "%4i nodes to do ", (*remaining)--);
  return common_changes.prepare(n) != 0;
}

// The common-changes lists of every labelled node, before anything is
// drawn; false when the diagram is to end.
bool prepare_common_changes(int start) {
  if (!common_changes.prepare) return true;
  const int from = start == tree.root ? tree.desc_second[tree.root] : start;
  int remaining = count_labelled(from);
  if (remaining == 0) return true;
  if (!prepare_labelled(from, &remaining)) return false;
  // The progress is erased when the diagram follows on the screen.
  if (ps.screen) {
    erase_progress(17);
    for (int i = 0; i < 17; ++i) print_char(' ', stdout);
    erase_progress(17);
  }
  return true;
}

}  // namespace

int order_children_by_size(int n) {
  if (n < matrix.ntax) return 1;
  int a = order_children_by_size(tree.desc_first[n]);
  int b = order_children_by_size(tree.desc_second[n]);
  if (a > b) {
    int16_t t = tree.desc_first[n];
    tree.desc_first[n] = tree.desc_second[n];
    tree.desc_second[n] = t;
  }
  return a + b;
}

int plot_tree(int start, LabelMode labels, CollapsedFlags flags) {
  diagram_interrupted = 0;
  ps.label_mode = labels;
  if (!(status_flags & has_current_tree)) return report_error(Err::NoCurrentTree);
  const int root = tree.root;
  if (start < 0) start = root;
  order_children_by_size(root);
  ps.below_root = tree.desc_second[root];
  ps.outgroup = tree.desc_first[root];
  if (flags == COLLAPSE_FROM_POLY) {
    for (int i = 0; i <= root; ++i) collapsed_flags[i] = 0;
    if (status_flags & collapse_unsupported) {
      mark_unsupported();
      for (int i = matrix.ntax; i < root; ++i) collapsed_flags[i] = branch_unsupported[i] ? 1 : 0;
    }
  }
  collapsed_flags[root] = 0;
  if (tree.desc_first[root] >= matrix.ntax) collapsed_flags[tree.desc_first[root]] = 0;
  collapsed_flags[ps.below_root] = 0;

  ps.os = out.output;
  ps.screen = out.output == stdout;
  ps.plain = settings.txascii && !ps.screen;
  ps.labelled = ps.label_mode != LABEL_NONE;
  ps.stopped = false;
  ps.line_chars = 0;
  ps.char_limit = 0;
  ps.list_limit = 0;
  if (!ps.labelled) {
    ps.column_limit = (screen_cols - 16) / (settings.naked ? 2 : 4);
    page_counter = 0;
  } else if (ps.label_mode == LABEL_SUPPORT) {
    ps.column_limit = 12;
    page_counter = 2;
  } else if (ps.label_mode == LABEL_STYLE) {
    ps.column_limit = label_style.column_limit;
    ps.char_limit = label_style.char_limit;
    page_counter = label_style.pager_start;
  } else {
    // States and character lists.
    ps.column_limit = 16;
    if (ps.label_mode == LABEL_STATE) {
      ps.char_limit = label_state_names ? 66 : 0;
    } else {
      ps.char_limit = 67;
      ps.list_limit = 66;
    }
    page_counter = 1;
  }
  // A section always draws at least its own first two columns.
  if (ps.column_limit > 0 && ps.column_limit < 2) ps.column_limit = 2;

  int saved_mute = mute;
  mute = 0;
  if (ps.label_mode == LABEL_COMMON_CHANGES) {
    if (!prepare_common_changes(start)) {
      diagram_interrupted = 1;
      mute = saved_mute;
      return 1;
    }
    order_children_by_size(root);
  }
  // The labels of these modes read the final state sets of the tree drawn.
  if (ps.label_mode == LABEL_STATE || character_list_mode()) optimize(2);
  pending_sections = 0;
  push_section(start);
  while (pending_sections > 0 && !ps.stopped) {
    int s = section_stack[--pending_sections];
    draw_section(s);
  }
  pending_sections = 0;
  mute = saved_mute;
  return 1;
}

int allocate_diagram_arrays() {
  release_diagram_arrays();
  const size_t n = static_cast<size_t>(2 * matrix.ntax + 2);
  collapsed_flags = zeroed<int16_t>(n);
  support_values = zeroed<int16_t>(n);
  section_stack = zeroed<int16_t>(n);
  column_width = zeroed<int16_t>(n);
  column_vertical = zeroed<uint8_t>(n);
  if (!collapsed_flags || !support_values || !section_stack || !column_width ||
      !column_vertical) {
    release_diagram_arrays();
    return 0;
  }
  return 1;
}

void release_diagram_arrays() {
  give_back(collapsed_flags);
  give_back(support_values);
  give_back(section_stack);
  give_back(column_width);
  give_back(column_vertical);
}
