// The user variables.
#include "io/variables.h"

#include <cstring>

#include "platform/alloc.h"

// Keeps the user variables as parallel arrays of values and names sharing one index, and ends all
// loops when they are cleared.
int32_t user_vars[NUM_USER_VARS];
char* user_var_names[NUM_USER_VARS];
VariableNaming var_naming = {-1};
int inform = 0;

void clear_user_vars() {
  for (int i = 0; i < NUM_USER_VARS; ++i) {
    user_vars[i] = 0;
    give_back(user_var_names[i]);
  }
  var_naming.last_named = -1;
  end_all_loops();
}

// Unnamed slots are skipped; the lowest matching index wins.
int find_user_var(const char* name) {
  for (int i = 0; i < NUM_USER_VARS; ++i)
    if (user_var_names[i] && std::strcmp(user_var_names[i], name) == 0) return i;
  return -1;
}
