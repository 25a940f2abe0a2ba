// User variables and the hooks through which the reader and the error
// reporter see the loops of command files (the loops themselves are run by
// the script words, script/script_words.h).
#pragma once
#include <cstdint>

constexpr int NUM_USER_VARS = 50;

extern int32_t user_vars[NUM_USER_VARS];
extern char* user_var_names[NUM_USER_VARS];  // null when unnamed

// Sets every variable to 0 without a name, and clears the loop buffers.
void clear_user_vars();
// Number of the variable with this name (lower case), or -1.
int find_user_var(const char* name);

// `inform`: command names are echoed inside loop bodies only when not 0.
extern int inform;

// True while characters come from a loop body being repeated.
bool loop_body_active();
// True while any loop is running.
bool loop_running();
// Next character of the loop body (only while loop_body_active()).
int loop_next_char();
// Pushes a character back onto the loop body.
void loop_unread_char(int c);
// The error display of a running loop: iteration values and the text near
// the error.  Prints nothing when no loop body is being read.
void loop_error_display();
// Ends all loops and sets the loop index of every input level to -1.
void end_all_loops();
