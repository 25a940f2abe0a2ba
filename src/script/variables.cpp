/*
 * Keeps user variables in two parallel arrays, value and optional name under one index, and
 * recognises script words.
 */
#include "script/variables.h"

#include <cstdlib>
#include <cstring>

#include "interp/command_loop.h"
#include "interp/reader.h"
#include "platform/alloc.h"

int32_t user_vars[NUM_USER_VARS];
char* user_var_names[NUM_USER_VARS];
int inform = 0;

void clear_user_vars() {
  for (int i = 0; i < NUM_USER_VARS; ++i) {
    user_vars[i] = 0;
    // Names are heap blocks; give_back also nulls the slot, so a second clearing frees nothing
    // twice.
    give_back(user_var_names[i]);
  }
}

int find_user_var(const char* name) {
  // Unnamed slots are null and must not reach strcmp; among duplicate names the lowest index wins.
  for (int i = 0; i < NUM_USER_VARS; ++i)
    if (user_var_names[i] && std::strcmp(user_var_names[i], name) == 0) return i;
  return -1;
}

bool is_script_word(const char* w) {
  static const char* const words[] = {"if",     "ifnot", "var",    "set",        "loop",
                                      "endloop", "continue", "setloop", "end", "inform",
                                      "changetree", "else"};
  // Case counts and prefixes fail: "Loop" and "endl" both give false.
  for (const char* s : words)
    if (std::strcmp(w, s) == 0) return true;
  return false;
}
