// Loops, conditions and user-variable commands are not built yet: no loop is
// ever running, and the script words say that they are not available.
#include "interp/command_loop.h"
#include "interp/reader.h"
#include "script/variables.h"

bool loop_body_active() { return false; }
bool loop_running() { return false; }
int loop_next_char() { return ';'; }
void loop_unread_char(int) {}
void loop_error_display() {}
void end_all_loops() {
  for (int i = 0; i <= MAX_INPUT_FILES; ++i) inputs.level[i].loop_index = -1;
}
int run_script_word() { return not_available(); }
