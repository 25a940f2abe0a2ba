// The command loop: start-up, the command table, abbreviations, section
// keywords, the after-command steps and the end of the program.
#pragma once

// A handler gets the variant of its table entry: commands that share a
// handler differ only in it (the variant enums are in interp/handlers.h).
using Handler = int (*)(int variant);

struct CommandEntry {
  const char* name;
  Handler handler;  // nullptr: the command is not available yet
  int variant;
  bool timed;
};

extern const CommandEntry CommandTable[];
extern const int CommandTableSize;

extern char last_command[50];
extern int command_done;

// 1 when the word buffer is an accepted abbreviation of name; the word buffer
// then holds the full name.
int is_command(const char* name);
// Runs the handler of `e` with its variant; for a command not available yet
// it prints "***NAME: not available yet" (see not_available).  A handler
// whose standard container could not grow is stopped with a memory error
// (like any other error) instead of ending the program; 0 then.
int run_command(const CommandEntry& e);
// Index in CommandTable of the first entry from `from` on that accepts the
// word buffer (quit only when typed in full), DATA_WORD for the exact word
// "data" (tested between ambiguous and xread), or -1.  On a match the word
// buffer holds the full name (see is_command).
constexpr int DATA_WORD = -2;
int find_command(int from);
// How the run has gone so far, for the exit status.
struct RunStatus {
  int errors_reported;  // error messages shown by report_error (saturates)
  int ended_by_failure;  // the program ends on its own: input ended during a
                         // question, or no memory for a new matrix
};
extern RunStatus run_status;
// Counts one error message shown to the user.
void count_error();
// The exit status: 1 when the program ended on its own because of a
// failure, or when standard input is not a terminal (a batch run) and an
// error was reported; otherwise 0.  Errors typed at a terminal were seen
// and answered by the user there, so they do not make the run fail.
int exit_status();
// Writes the closing lines of an open tree file and exits with exit_status().
[[noreturn]] void end_program();
// As end_program, for an end the user did not ask for (exit status 1).
[[noreturn]] void end_program_on_failure();
// Start-up and the loop; never returns.
[[noreturn]] void run_program(int argc, char** argv);
// Prints one line saying the command in the word buffer is not available
// yet and drops the rest of the command.  The loop calls it for the table
// entries without a handler; handlers call it for options still to come.
int not_available();
