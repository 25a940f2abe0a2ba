// The tree file: a command file that starts with `tread` and holds the
// trees saved by sv/ksv (and by the consensus and support commands).
//
// Layout: "tread\n'trees from TAVO'\n", then the trees separated by "*\n",
// then ";\nproc-;\n" when closed by sv/ (end_program writes ";\nproc/;\n").
// The stream and its name are out.tree_file / out.tree_file_name; the
// status bit tree_file_open says whether it is open.
#pragma once
#include <cstdio>

// Trees written since the file was opened.
extern int trees_saved;
// Write taxa by name (1) instead of by number (0); kept across files.
extern int save_names;

// Which taxa can be written by name, worked out again whenever the taxon
// names differ from the copy in `seen`.  Sized by the matrix: made by
// allocate_tree_file_arrays and given back by release_tree_file_arrays
// (entries of the storage table).
struct TreeFileNames {
  char* seen = nullptr;    // the taxon-name block the answers belong to
  char* usable = nullptr;  // per taxon: 1 when its name reads back as itself
  bool valid = false;      // `seen` holds a copy
};
extern TreeFileNames tree_file_names;
int allocate_tree_file_arrays();
void release_tree_file_arrays();
// Which groups write_tree writes without their own parentheses.
enum TreeMarks {
  MARKS_FROM_POLY = 0,  // the unsupported branches of the tree under `poly` (none when off)
  MARKS_AS_GIVEN = 1,   // branch_unsupported as the caller filled it (consensus, supports)
};

// Writes the current tree to the tree file, opening the file first when it
// is not open (reading the file name from the input; option_char '=' means
// overwrite without asking and '+' append, and with either of them the file
// is only opened: 0 is returned).  Output muting does not apply.  Returns 1
// when a tree was written, 0 otherwise (an error has been reported).
int write_tree(TreeMarks marks);

// sv[ / sv]: trees are written with taxon names (on) or numbers (off);
// prints "Trees will be saved using taxon names/numbers...".
void set_save_names(int on);

// Opens the tree file, reading its name from the input (prompt
// "Tsave file: ").  mode '=' overwrites without asking, '+' appends, 0 asks
// before overwriting an existing file.  Returns 1 when the file is open
// afterwards, 0 after a reported error.  With '=' or '+' while a tree file
// is already open it reports "***'=' or '+' used only to open files..."
// itself and returns 0; with mode 0 and the file open it just returns 1.
int open_tree_file(int mode);

// sv/: writes ";\nproc-;\n", closes the file and prints
// "%i trees saved to %s...".  Returns 0 (and does nothing) when no tree
// file was open, 1 otherwise.
int close_tree_file();

// Writes one taxon as the tree file does: "%i " or, with save_names, "%s ".
void write_taxon(FILE* stream, int taxon);
// Writes the tree text of the current tree (from the root) to `stream`,
// with the groups marked in branch_unsupported written without their own
// parentheses.  write_tree uses it for the tree file.
void write_tree_text(FILE* stream);
