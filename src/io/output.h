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
// The codes of the error reporter, each with its message.  The values are
// the program's error numbers.  `Shown` prints nothing: the caller prints
// its own "***" line right after the call (error_reset is its short form).
enum class Err : int {
  NoCommand = -1,           // "***%s: no command" (the word)
  Shown = 0,                // no message of its own
  EofReadingFile = 1,       // "***EOF reading file"
  CantOpen = 2,             // "***Can't open %s" (the word)
  WrongArgument = 3,        // "***Wrong argument: '%c'" (option_char)
  StoreFull = 4,            // "***%i trees in memory, can't store more"
  DataTooBig = 5,           // "***Data set too big"
  NoCharacters = 6,         // "***Matrix with no characters?"
  TooFewTaxa = 7,           // "***Too few taxa"
  NoCurrentTree = 8,        // "***No current tree"
  WrongCharacter = 9,       // "***Wrong character number:" (caller ends the line)
  WeightAbove100 = 10,      // "***Can't set prior weight more than 100"
  MustReadData = 11,        // "***Must read data"
  TerminalsError = 12,      // "***Error in terminals: " (caller ends the line)
  LargestNode = 13,         // "***Largest node is %i"
  NumberExpected = 14,      // "***Number expected"
  TerminalSteps = 15,       // "***Steps within terminals, max=30"
  Parentheses = 16,         // "***Error in parentheses"
  NoTrees = 17,             // "***No trees in memory"
  OnlyTrees = 18,           // "***Only %i trees in memory"
  Concavity = 19,           // "***Concavity must lie between 1 and 6"
  NoReferenceTree = 20,     // "***No tree defined as reference"
  NoTreesToSwap = 21,       // "***No trees to swap"
  ConstrainableNodes = 22,  // "***Only nodes %i-%i can be constrained"
  NoConstraints = 23,       // "***No constraints defined"
  StarAndSlash = 24,        // "***Can't use both '*' and '/' as arguments"
  NoAbortedMax = 25,        // "***No 'max' search has been aborted"
  SharedFile = 26,          // "***Can't share open files: " (caller ends the line)
  NoCharacterNames = 27,    // "***Character names undefined"
  LoopMemory = 28,          // "***Not enough memory available for looping commands..."
};

// The error reporter: closes the command files, ends the loops, drops the
// rest of the keyboard line, prints the message of `code` and counts one
// error for the exit status.  Always returns 0.  Arguments of the messages
// are taken from the word buffer, option_char and `number`: the trees held
// for StoreFull and OnlyTrees, the taxa of the matrix for LargestNode and
// ConstrainableNodes (largest node 2*number-3).  It only reports: a caller
// whose failure also loses state (DataTooBig) forgets that state itself.
int report_error(Err code, int number = 0);
// report_error(Err::Shown): the reset of an error whose "***" line the
// caller prints right after; it counts as an error for the exit status.
// Always returns 0.
int error_reset();
// The same reset for a stop the user asked for (procedure], "n" to a
// question): no message, and it counts as no error for the exit status.
// Always returns 0.
int stop_as_asked();
// Error 2 for a file name of any length: "***Can't open %s" with `name`
// (the word buffer could not hold every name).  Returns 0.
int report_cant_open(const char* name);
// Counts one printed line for paging; 0 when the user asked to stop.
int page_line();

// Progress lines and prompts that are rewritten in place on the screen.
enum ProgressErase {
  ERASE_STEP_BACK = 0,  // back-step characters (code 8): the next text overwrites
  ERASE_WIPE = 1,       // back-step, blank, back-step: the characters are cleared
};
// Takes the screen cursor back over the last `n` characters printed there.
void erase_progress(int n, ProgressErase how = ERASE_STEP_BACK);
// The keyboard poll of long computations: when the `break` setting lets
// them be interrupted, or polling is forced (an end request, a Ctrl-C that
// gave up the command), and a key is waiting, the key (key_press; a Ctrl-C
// answers "."); otherwise -1, without waiting.
int poll_break_key();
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
