// The command loop: start-up, the command table, abbreviations, section
// keywords, the after-command steps and the end of the program.
#pragma once
#include "io/session.h"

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

extern int command_done;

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
// Start-up and the loop; never returns.
[[noreturn]] void run_program(int argc, char** argv);
