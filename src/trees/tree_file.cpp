// The tree file: opening, one tree per call of write_tree, closing.
#include "trees/tree_file.h"

#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "trees/tree_store.h"

int trees_saved = 0;
int save_names = 0;

// Which taxa can be written by name (see check_names), made with the matrix.
TreeFileNames tree_file_names;

int allocate_tree_file_arrays() {
  release_tree_file_arrays();
  const size_t n = static_cast<size_t>(matrix.ntax);
  tree_file_names.seen = zeroed<char>(n * sizeof matrix.taxon_names[0]);
  tree_file_names.usable = zeroed<char>(n);
  return tree_file_names.seen && tree_file_names.usable;
}

void release_tree_file_arrays() {
  give_back(tree_file_names.seen);
  give_back(tree_file_names.usable);
  tree_file_names.valid = false;
}

namespace {

// Lifts muting for the lifetime of the object: the tree file, its header,
// separators and closing lines are written even while output is muted.
struct Unmuted {
  int saved = mute;
  Unmuted() { mute = 0; }
  ~Unmuted() { mute = saved; }
};

// Which taxa can be written by name: the tree reader must take the name
// back as the same taxon.  A name is read as the first taxon whose name
// begins with it, ends at a blank, "(", ")", ";" or "*", is a number when
// it starts with a digit, and stands for several taxa when it ends in "..";
// quotes and "%" have meanings of their own in command files.  Taxa whose
// names fail any of this are written by number.  The answers are kept for
// as long as the taxon names stay the same (tree_file_names, made with the
// matrix).

bool same_start(const char* name, const char* text) {
  for (; *text; ++name, ++text)
    if (!*name || std::tolower(static_cast<unsigned char>(*name)) != std::tolower(static_cast<unsigned char>(*text)))
      return false;
  return true;
}

void check_names() {
  const int n = matrix.ntax;
  const char* block = reinterpret_cast<const char*>(matrix.taxon_names);
  const size_t bytes = static_cast<size_t>(n) * sizeof matrix.taxon_names[0];
  TreeFileNames& names = tree_file_names;
  if (!names.seen || !names.usable) return;
  if (names.valid && std::memcmp(names.seen, block, bytes) == 0) return;
  std::memcpy(names.seen, block, bytes);
  names.valid = true;
  for (int t = 0; t < n; ++t) {
    const char* name = matrix.taxon_names[t];
    size_t len = std::strlen(name);
    bool ok = len > 0 && !std::isdigit(static_cast<unsigned char>(name[0])) &&
              !(len >= 2 && name[len - 1] == '.' && name[len - 2] == '.');
    for (const char* p = name; ok && *p; ++p)
      if (std::isspace(static_cast<unsigned char>(*p)) || std::strchr("();*'\"%", *p)) ok = false;
    for (int e = 0; ok && e < t; ++e)
      if (same_start(matrix.taxon_names[e], name)) ok = false;
    names.usable[t] = ok;
  }
}

bool collapsed(int v) {
  if (v < matrix.ntax || v >= tree.root - 1) return false;
  return collapse_marks.unsupported && collapse_marks.unsupported[v];
}

// One group: its members in increasing node number, inside parentheses
// unless the group's branch is collapsed.
void write_group(FILE* stream, int v) {
  bool paren = !collapsed(v);
  if (paren) print_char('(', stream);
  int a = tree.desc_first[v], b = tree.desc_second[v];
  if (a > b) std::swap(a, b);
  for (int c : {a, b}) {
    if (c < matrix.ntax) write_taxon(stream, c);
    else write_group(stream, c);
  }
  if (paren) print_char(')', stream);
}

}  // namespace

void write_taxon(FILE* stream, int taxon) {
  if (save_names) check_names();
  if (save_names && tree_file_names.usable && tree_file_names.usable[taxon]) print_text(stream, "%s ", matrix.taxon_names[taxon]);
  else print_text(stream, "%i ", taxon);
}

void write_tree_text(FILE* stream) { write_group(stream, tree.root); }

void set_save_names(int on) {
  save_names = on ? 1 : 0;
  print_text(stdout, "Trees will be saved using taxon %s...\n", on ? "names" : "numbers");
}

int open_tree_file(int mode) {
  Unmuted unmuted;
  if (status_flags & tree_file_open) {
    if (mode == 0) return 1;
    error_reset();
    print_text(stdout, "***'=' or '+' used only to open files...\n");
    return 0;
  }
  set_prompt("Tsave file: ");
  char name[FILE_NAME_MAX + 1];
  int got = read_file_name(name);
  if (got < 0) return 0;
  if (got == 0) {
    error_reset();
    print_text(stdout, "***Give filename...\n");
    return 0;
  }
  if (!check_file_free(name)) return 0;
  if (mode == 0 && !ask_overwrite(name)) return stop_as_asked();
  FILE* f = std::fopen(name, mode == '+' ? "a" : "w");
  if (!f) {
    error_reset();
    print_text(stdout, "***Can't create tree file %s\n", name);
    return 0;
  }
  print_text(stdout, "Opening %s\n", name);
  out.tree_file = f;
  std::snprintf(out.tree_file_name, sizeof out.tree_file_name, "%s", name);
  status_flags |= tree_file_open;
  trees_saved = 0;
  print_text(f, "tread\n'trees from TAVO'\n");
  return 1;
}

int close_tree_file() {
  if (!(status_flags & tree_file_open)) return 0;
  if (out.tree_file) {
    Unmuted unmuted;
    print_text(out.tree_file, ";\nproc-;\n");
    if (out.tree_file != stdout) std::fclose(out.tree_file);
    else std::fflush(stdout);
  }
  out.tree_file = nullptr;
  status_flags &= ~tree_file_open;
  print_text(stdout, "%i trees saved to %s...\n", trees_saved, out.tree_file_name);
  std::strcpy(out.tree_file_name, ".....");
  return 1;
}

int write_tree(TreeMarks marks) {
  Unmuted unmuted;
  if (!(status_flags & tree_file_open)) {
    int mode = (option_char == '=' || option_char == '+') ? option_char : 0;
    if (!open_tree_file(mode)) return 0;
    if (mode) return 0;
  }
  FILE* f = out.tree_file;
  if (trees_saved) print_text(f, "*\n");
  if (marks == MARKS_FROM_POLY && collapse_marks.unsupported) {
    std::memset(collapse_marks.unsupported, 0, sizeof(int16_t) * (2 * matrix.ntax - 1));
    if ((status_flags & collapse_unsupported) && collapse_marks.mark) collapse_marks.mark();
  }
  write_tree_text(f);
  if (f == stdout) std::fflush(stdout);
  ++trees_saved;
  return 1;
}
