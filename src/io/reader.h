// The input reader: one character at a time from the program arguments, the
// keyboard, command files, loop bodies and expansion texts; the routines that
// read words, options and numbers; and the stack of command files.
#pragma once
#include <climits>
#include <cstdio>

constexpr int MAX_INPUT_FILES = 5;
constexpr int MAX_RUN_ARGS = 9;
// The longest file name the system takes, in characters; a buffer for a
// file name holds FILE_NAME_MAX + 1 bytes.
constexpr int FILE_NAME_MAX = PATH_MAX - 1;

extern int current_char;       // last character read (0..255)
extern char word[50];          // word buffer, also scratch text for handlers
extern char word_as_typed[50]; // the last word of read_word with its case as read
extern int option_char;        // option character read by read_option, or 0
extern char prompt[80];        // printed at the start of each new keyboard line
extern int at_command_start;   // a digit or parenthesis ends the word being read
extern int keep_case;          // when clear, input is folded to lower case
extern int quotes_literal;     // when set, ' and " have no special meaning

struct InputLevel {
  FILE* stream;          // level 0: the keyboard (stdin)
  char* name;            // file name, allocated to fit
  char* args[MAX_RUN_ARGS + 1];  // run arguments 1..9
  int arg_count;         // number of arguments plus 1; 0 when not opened by run
  int loop_state;        // a loop body was being read when the level was left
  int loop_index;        // innermost loop begun at this level, -1 for none
};

struct InputStack {
  FILE* input;            // the active stream
  int input_level;        // 0..5
  int open_files;         // 0..5
  InputLevel level[MAX_INPUT_FILES + 1];
  const char* input_name; // "screen" for the keyboard, else the active level's name
  int saved_char;         // the keyboard's current_char while a file is active
  int auto_run;           // try unknown words as WORD.run files
};

extern InputStack inputs;

// A Ctrl-C at a keyboard prompt gave up the command being read: until the
// command loop starts the next command, every read answers the end of the
// command (read_char returns 0 with current_char ";"), up to a bound after
// which a reader that keeps retrying reads the keyboard again.
struct KeyboardInterrupt {
  int line_dropped;
  int answers;  // reads answered since the line was dropped
};
extern KeyboardInterrupt keyboard_interrupt;
// Called by the command loop before it reads a command: forgets a dropped
// line and starts the new one at a fresh prompt.
void start_new_command_line();

// Takes the program's arguments as the first input line.
void set_program_args(int argc, char** argv);

int read_char();
void unread_char(int c);
int read_word();
int read_option();
// The option of a command that reads a file name after it: as read_option,
// except that "/" or "." directly followed by a character that is not a
// blank, ";" or one of - + [ ] * = $ begins the name instead (it is given
// back and option_char is 0), so that "proc /tmp/x" and "proc ../x" name
// files while "proc/;" and "proc/ ;" stay options.  The character given
// back keeps its case and a double quote its meaning of starting a name.
// Returns 0 when the input ended (an error has been reported), else 1.
int read_file_option();
// Reads a file name into `name` (room for FILE_NAME_MAX + 1 bytes): blanks
// are skipped; a name in double quotes is everything up to the closing
// quote, taken literally; any other name runs up to a blank or ";" with its
// case kept.  Returns 1 when a name was read, 0 when the command ended
// before one (the ";" is consumed) or the name was "", and -1 after an
// error was reported: the input ended, a quote was not closed, or the name
// is longer than FILE_NAME_MAX.
int read_file_name(char* name);
// While an object of this type lives, input is read as it is for a file
// name: case kept (given back at the end), and the double quote stands for
// itself.  Apostrophes around a variable's name and %1..%9 still expand,
// without the blank that normally follows the value, and an apostrophe
// text that names no variable keeps its case.
struct FileNameInput {
  FileNameInput();
  ~FileNameInput();
  FileNameInput(const FileNameInput&) = delete;
  FileNameInput& operator=(const FileNameInput&) = delete;
  int saved_keep_case;
};
int read_number();
void skip_blanks();
void set_prompt(const char* text);
int same_text(const char* a, const char* b);
int check_not_written(const char* name);
int check_file_free(const char* name);

// Opens a file for reading; a directory does not count as a readable
// file.  Null when it cannot be opened.
FILE* open_for_reading(const char* name);

// True while input comes from the keyboard (level 0).
bool reading_keyboard();

// True while the command being read comes from the program's arguments or
// from an expansion text: commands that run other commands on a text of
// their own refuse to run from there.
bool reading_command_line();

// Starts a text to be read in place of the input (a blank follows its end).
void start_expansion(const char* text);
// Stops any expansion text.
void stop_expansion();
// Drops characters up to and including the ";" that ends the command.
void skip_to_semicolon();

// Handler of `do`, `procedure` and `run` (ProcedureVariant, interp/handlers.h).
int cmd_procedure(int variant);
// What cmd_procedure does for the command named `command_word` (also used
// for automatic .run files: pass the file's name with `automatic`).
int open_command_file(const char* command_word, bool automatic);
// Moves down one level, leaving the file open (as "procedure-"), and says
// which source is read now.
void leave_command_file();
void step_down_level();
// Closes every command file and makes the keyboard active (error reset).
void close_all_command_files();
