// What the run has shown and how it ends: the count of error messages, the
// exit status and the end of the program; command names as typed.
#pragma once

// The last command's name as typed in full (for timing lines and the
// output file's echo).
extern char last_command[50];
// Copies at most 49 characters of src into dst, in capitals when upper.
void copy_command_name(char* dst, const char* src, bool upper);
// 1 when the word buffer is an accepted abbreviation of name; the word buffer
// then holds the full name.
int is_command(const char* name);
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
// Prints one line saying the command is not available yet and drops the rest
// of the command.  Handlers of features still to come return through it.
int not_available();
