// User variables and the loop bodies as the reader sees them.  Loops are
// not built yet: no loop is ever running.
#include "io/variables.h"

#include <cstdlib>
#include <cstring>

#include "io/reader.h"
#include "platform/alloc.h"

int32_t user_vars[NUM_USER_VARS];
char* user_var_names[NUM_USER_VARS];
int inform = 0;

void clear_user_vars() {
  for (int i = 0; i < NUM_USER_VARS; ++i) {
    user_vars[i] = 0;
    give_back(user_var_names[i]);
  }
}

int find_user_var(const char* name) {
  for (int i = 0; i < NUM_USER_VARS; ++i)
    if (user_var_names[i] && std::strcmp(user_var_names[i], name) == 0) return i;
  return -1;
}

bool loop_body_active() { return false; }
bool loop_running() { return false; }
int loop_next_char() { return ';'; }
void loop_unread_char(int) {}
void loop_error_display() {}
void end_all_loops() {
  for (int i = 0; i <= MAX_INPUT_FILES; ++i) inputs.level[i].loop_index = -1;
}
