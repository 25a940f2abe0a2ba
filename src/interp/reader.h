// The input reader: one character at a time from the program arguments, the
// keyboard, command files, loop bodies and expansion texts; the routines that
// read words, options and numbers; and the stack of command files.
#pragma once
#include <cstdio>

constexpr int MAX_INPUT_FILES = 5;
constexpr int MAX_RUN_ARGS = 9;

extern int current_char;       // last character read (0..255)
extern char word[50];          // word buffer, also scratch text for handlers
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
  char input_name[64];    // "screen" for the keyboard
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

// Starts a text to be read in place of the input (a blank follows its end).
void start_expansion(const char* text);
// Stops any expansion text.
void stop_expansion();
// Drops characters up to and including the ";" that ends the command.
void skip_to_semicolon();

// Handler of `procedure`, `do` and `run` (also used for `procedure-` by the
// per-command pause and for automatic .run files: pass the word to use).
int cmd_procedure();
int open_command_file(const char* command_word, bool automatic);
// Moves down one level, leaving the file open (as "procedure-"), and says
// which source is read now.
void leave_command_file();
void step_down_level();
// Closes every command file and makes the keyboard active (error reset).
void close_all_command_files();
