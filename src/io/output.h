// Output channels, the error reporter, muting, paging and the small output
// commands.
#pragma once
#include <climits>
#include <cstdio>

struct OutputChannel {
  FILE* output;           // current output stream: stdout (the screen) or the output file
  FILE* output_file;      // the open output file (also while output is on the screen)
  char output_name[PATH_MAX];     // "...." at start, "......." after closing
  FILE* tree_file;
  char tree_file_name[PATH_MAX];  // "...." at start, "....." after closing
};

extern OutputChannel out;
#define screen_stream stdout

extern int mute;          // 0 prints, 1 suppresses, 2 lets an error message through
extern int screen_lines;  // 24 at start
extern int screen_cols;   // 80 at start
extern int page_counter;  // lines printed since the last page break
extern int pending_sections;  // listing sections still to print (diagrams); 0 stops them

// Formatted print; nothing while muted.
void print_text(FILE* stream, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// One character; nothing while muted.
void print_char(int c, FILE* stream);
// Prints a line-drawing glyph given by its code page 437 code (as UTF-8 on
// the screen, or as the plain character `plain` when plain is not 0).
void print_glyph(int cp437, FILE* stream, int plain = 0);
// The error reporter; always returns 0.  Arguments of the messages are taken
// from the word buffer, option_char and `number`: the trees held for codes 4
// and 18, the taxa of the matrix for codes 13 and 22 (largest node
// 2*number-3).  It only reports: a caller whose failure also loses state
// (code 5, no memory for a matrix) forgets that state itself.
int report_error(int code, int number = 0);
// The reset of report_error(0) for a stop the user asked for (procedure],
// "n" to a question): no message, and it counts as no error for the exit
// status.  Always returns 0.
int stop_as_asked();
// Error 2 for a file name of any length: "***Can't open %s" with `name`
// (the word buffer could not hold every name).  Returns 0.
int report_cant_open(const char* name);
// Counts one printed line for paging; 0 when the user asked to stop.
int page_line();
// Writes what is buffered for the output file and the tree file to disk.
void flush_output_files();
// True when the current output is the output file.
bool output_to_file();
// A result line: on the current output and, when that is the output file,
// on the screen too.
void print_result(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// When file `name` exists, asks "NAME exists. Overwrite? " until the answer
// is y or n.  1 when the file may be written (it does not exist, or the
// answer was y), 0 when the answer was n.
int ask_overwrite(const char* name);

int cmd_output();
int cmd_mute();
int cmd_cls();
int cmd_screen();
int cmd_message();
int cmd_view();
