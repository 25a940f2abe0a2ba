// The command loop: start-up, the command table, abbreviations, section
// keywords, the after-command steps and the end of the program.
#pragma once
#include "io/session.h"

using Handler = int (*)();

struct CommandEntry {
  const char* name;
  Handler handler;
  bool timed;
};

extern const CommandEntry CommandTable[];
extern const int CommandTableSize;

extern int command_done;

// Index in CommandTable of the first entry from `from` on that accepts the
// word buffer (quit only when typed in full), DATA_WORD for the exact word
// "data" (tested between ambiguous and xread), or -1.  On a match the word
// buffer holds the full name (see is_command).
constexpr int DATA_WORD = -2;
int find_command(int from);
// Start-up and the loop; never returns.
[[noreturn]] void run_program(int argc, char** argv);
