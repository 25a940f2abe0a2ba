// The tree viewer.
//
// The diagram is drawn the way the plain diagram is (one line per terminal,
// the smaller subtree first, collapsed nodes left out), but whole, with
// double-line characters, into a text buffer of code page 437 bytes; the
// viewer then prints a window of that buffer after every key.  The buffer
// and its work arrays grow on demand and are kept for the rest of the run.
#include "support/tree_viewer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "io/output.h"
#include "io/settings.h"
#include "length/length.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "platform/console.h"
#include "support/diagrams.h"
#include "trees/tree_store.h"

namespace {

// Code page 437 double-line characters.
constexpr unsigned char TOP_CORNER = 0xC9;
constexpr unsigned char HORIZONTAL = 0xCD;
constexpr unsigned char JUNCTION = 0xCB;
constexpr unsigned char VERTICAL = 0xBA;
constexpr unsigned char TEE = 0xCC;
constexpr unsigned char CORNER = 0xC8;

constexpr int KEY_ESCAPE = 27;
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_RUBOUT = 127;
constexpr int KEY_ENTER = '\n';
constexpr int COLUMN_JUMP = 15;  // F1 / F2

// The diagram as text, and the work arrays of drawing it.
struct ViewerText {
  unsigned char* text;   // the lines one after the other, without newlines
  size_t used;
  size_t capacity;
  size_t* line_start;    // line i is text[line_start[i] .. line_start[i + 1])
  size_t lines;          // complete lines
  size_t line_capacity;  // entries of line_start
  int16_t* column_width;     // per column: width of the cell drawn last in it
  size_t width_capacity;
  uint8_t* column_vertical;  // that cell's node still has siblings to come
  size_t vertical_capacity;
  bool failed;  // memory ran out while drawing
};
ViewerText vt = {nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr, 0, false};

// Makes room for `need` elements in p (capacity cap), keeping its contents.
template <typename T>
bool grow(T*& p, size_t& cap, size_t need) {
  if (need <= cap) return true;
  size_t n = cap ? cap : 256;
  while (n < need) {
    if (n > SIZE_MAX / 2 / sizeof(T)) return false;
    n *= 2;
  }
  T* q = zeroed<T>(n);
  if (!q) return false;
  if (p && cap) std::memcpy(q, p, cap * sizeof(T));
  give_back(p);
  p = q;
  cap = n;
  return true;
}

void put(unsigned char c) {
  if (vt.failed) return;
  if (!grow(vt.text, vt.capacity, vt.used + 1)) {
    vt.failed = true;
    return;
  }
  vt.text[vt.used++] = c;
}

void put_text(const char* s) {
  while (*s) put(static_cast<unsigned char>(*s++));
}

void put_number(const char* fmt, int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, fmt, n);
  put_text(buf);
}

void blanks(int n) {
  for (int i = 0; i < n; ++i) put(' ');
}

// Characters written so far on the present line.
size_t line_length() { return vt.used - vt.line_start[vt.lines]; }

// Ends the present line; the next one starts where the text ends.
void end_line() {
  if (vt.failed) return;
  if (!grow(vt.line_start, vt.line_capacity, vt.lines + 2)) {
    vt.failed = true;
    return;
  }
  vt.line_start[++vt.lines] = vt.used;
}

// Prefix cells of a new line for the columns left of `col`.
void prefix(int col) {
  for (int k = 0; k < col; ++k) {
    int w = vt.column_width[k];
    if (vt.column_vertical[k]) {
      put(VERTICAL);
      blanks(w - 1);
    } else {
      blanks(w);
    }
  }
}

// Draws node n in column col (as the plain diagram does).  first_on_line:
// the connector is the parent's junction, written already; last: n is the
// last child drawn under its parent.
void draw(int n, int col, bool first_on_line, bool last) {
  if (vt.failed) return;
  const int ntax = matrix.ntax;
  if (n >= ntax && collapsed_flags[n]) {
    draw(tree.desc_first[n], col, first_on_line, false);
    draw(tree.desc_second[n], col, false, last);
    return;
  }
  size_t cell_start;
  if (first_on_line) {
    cell_start = line_length() - 1;
  } else {
    prefix(col);
    cell_start = line_length();
    put(last ? CORNER : TEE);
  }
  vt.column_vertical[col] = last ? 0 : 1;
  put(HORIZONTAL);
  if (n < ntax) {
    if (settings.naked) put(HORIZONTAL);
    else put_number("%i", n);
    put(' ');
    put_text(matrix.taxon_names[n]);
    end_line();
    return;
  }
  if (settings.naked) put(HORIZONTAL);
  else put_number("%2i", n);
  // Later lines align under the cell as it was written, also when a node
  // number takes more than its two places.
  vt.column_width[col] = static_cast<int16_t>(line_length() - cell_start);
  put(JUNCTION);
  draw(tree.desc_first[n], col + 1, true, false);
  draw(tree.desc_second[n], col + 1, false, true);
}

// Draws the current tree from `start` into the buffer; false when memory ran
// out.
bool draw_diagram(int start, CollapsedFlags flags) {
  const int root = tree.root;
  order_children_by_size(root);
  const int outgroup = tree.desc_first[root];
  const int below_root = tree.desc_second[root];
  if (flags == COLLAPSE_FROM_POLY) {
    for (int i = 0; i <= root; ++i) collapsed_flags[i] = 0;
    if (status_flags & collapse_unsupported) {
      mark_unsupported();
      for (int i = matrix.ntax; i < root; ++i) collapsed_flags[i] = branch_unsupported[i] ? 1 : 0;
    }
  }
  collapsed_flags[root] = 0;
  if (outgroup >= matrix.ntax) collapsed_flags[outgroup] = 0;
  collapsed_flags[below_root] = 0;

  vt.failed = false;
  vt.used = 0;
  vt.lines = 0;
  const size_t columns = static_cast<size_t>(matrix.ntax) + 2;
  if (!grow(vt.line_start, vt.line_capacity, 2) || !grow(vt.column_width, vt.width_capacity, columns) ||
      !grow(vt.column_vertical, vt.vertical_capacity, columns))
    return false;
  vt.line_start[0] = 0;
  end_line();  // the empty first line
  if (start == root) {
    put(TOP_CORNER);
    put(HORIZONTAL);
    put(HORIZONTAL);
    put(' ');
    if (!settings.naked) put_number("%i ", outgroup);
    put_text(matrix.taxon_names[outgroup]);
    end_line();
    draw(below_root, 0, false, true);
  } else {
    put_number("%i", start);
    end_line();
    draw(start, 0, false, true);
  }
  return !vt.failed;
}

size_t line_size(size_t i) { return vt.line_start[i + 1] - vt.line_start[i]; }

// The window: its top line (0-based) and left column (1-based).
struct ViewerWindow {
  long long top;
  long long left;
};

// Prints the title and the window, `height` lines of at most `width`
// characters.
void show_window(const char* title, const ViewerWindow& w, long long height, long long width) {
  clear_screen();
  print_text(stdout, "%s\n", title);
  const bool terminal = console_is_terminal();
  long long shown = 0;
  for (long long i = w.top; i < static_cast<long long>(vt.lines) && shown < height; ++i, ++shown) {
    // The last line of a full window ends without a newline on a terminal,
    // so that the screen does not scroll the title away.
    if (shown > 0) print_char('\n', stdout);
    const unsigned char* s = vt.text + vt.line_start[i];
    const long long len = static_cast<long long>(line_size(static_cast<size_t>(i)));
    for (long long k = w.left - 1, n = 0; k < len && n < width; ++k, ++n) {
      if (s[k] >= 0x80) print_glyph(s[k], stdout);
      else print_char(s[k], stdout);
    }
  }
  if (shown > 0 && (!terminal || shown < height)) print_char('\n', stdout);
  std::fflush(stdout);
}

// Reads one key: an ordinary key's code, or 256 plus the scan code of an
// extended key.
int read_viewer_key() {
  int c = key_read();
  if (c == 0) return 256 + key_read();
  return c;
}

}  // namespace

int tree_viewer(const char* title, int start, CollapsedFlags flags) {
  if (!(status_flags & has_current_tree)) return report_error(Err::NoCurrentTree);
  if (start < 0) start = tree.root;
  if (!draw_diagram(start, flags)) {
    report_error(Err::Shown);
    print_text(stdout, "***Not enough memory to use tree-viewer...\n");
    return 0;
  }
  const long long last_line = static_cast<long long>(vt.lines) - 1;
  long long longest = 1;
  for (size_t i = 0; i < vt.lines; ++i)
    if (static_cast<long long>(line_size(i)) > longest) longest = static_cast<long long>(line_size(i));

  const int saved_mute = mute;
  mute = 0;
  view_screen(1);
  ViewerWindow w = {0, 1};
  int result = 0;
  for (;;) {
    int rows, cols;
    screen_size(&rows, &cols);
    const long long height = rows > 2 ? rows - 1 : 1;
    const long long width = cols > 2 ? cols - 1 : 1;
    const long long page = height > 1 ? height - 1 : 1;
    show_window(title, w, height, width);
    const int key = read_viewer_key();
    if (key_was_interrupt()) break;  // a Ctrl-C leaves as Escape does
    bool leave = false;
    switch (key) {
      case 256 + KEY_DOWN: ++w.top; break;
      case 256 + KEY_UP: --w.top; break;
      case 256 + KEY_RIGHT: ++w.left; break;
      case 256 + KEY_LEFT: --w.left; break;
      case 256 + KEY_PGDN: w.top += page; break;
      case 256 + KEY_PGUP: w.top -= page; break;
      case 256 + KEY_F1 + 1: w.left += COLUMN_JUMP; break;
      case 256 + KEY_F1: w.left -= COLUMN_JUMP; break;
      case 256 + KEY_HOME: w = {0, 1}; break;
      case 256 + KEY_END: {
        w.top = last_line + 1 - height;
        const long long end = static_cast<long long>(line_size(static_cast<size_t>(last_line)));
        w.left = end > width - 1 ? 1 + end - (width - 1) : 1;
        break;
      }
      case KEY_ESCAPE: result = 0; leave = true; break;
      case KEY_BACKSPACE:
      case KEY_RUBOUT: result = -1; leave = true; break;
      case KEY_ENTER:
        if (flags != COLLAPSE_AS_GIVEN) {
          result = 1;
          leave = true;
        }
        break;
      default: break;  // any other key shows the same window again
    }
    if (leave) break;
    if (w.top > last_line) w.top = last_line;
    if (w.top < 0) w.top = 0;
    if (w.left > longest) w.left = longest;
    if (w.left < 1) w.left = 1;
  }
  view_screen(0);
  mute = saved_mute;
  return result;
}

int cmd_vplot() {
  const bool had_current = (status_flags & has_current_tree) != 0;
  const int stored = store.ntrees;
  const int total = stored + (had_current ? 1 : 0);
  if (total == 0) return report_error(Err::NoTrees);
  // The current tree waits in the reserve slot, shown after the stored ones.
  if (had_current) park_current_tree();
  int i = 0;
  for (;;) {
    get_tree(i);
    char title[32];
    if (had_current && i == stored) std::snprintf(title, sizeof title, "Current tree");
    else std::snprintf(title, sizeof title, "Tree %i", i);
    const int step = tree_viewer(title);
    if (step == 0) break;
    i += step;
    if (i < 0) i = total - 1;
    if (i >= total) i = 0;
  }
  if (had_current) get_tree(stored);
  note_trees_changed();
  print_text(stdout, "\n");
  return 1;
}
