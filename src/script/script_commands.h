// The handlers of the script words and the reading helpers they share.
#pragma once
#include <cstdint>

#include "io/variables.h"

// Reads characters (starting with the next one) up to the first that is
// not a blank, tab or newline.  Returns it, or -1 when the input ended (an
// error reset has happened).
int next_nonblank();
// Gives a character read by next_nonblank back to the input, so that the
// next reading routine (eval_term, read_number) starts with it.
void give_back_char(int c);

int cmd_var();
int cmd_set();
int cmd_if(bool negated);
int cmd_else();
int cmd_loop();
int cmd_endloop();
int cmd_continue();
int cmd_setloop();
int cmd_inform();
int cmd_changetree();
// Skips input up to the matching `else` or `end`.  0 after an error.
int skip_block();
