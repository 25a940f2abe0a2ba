// Loops, conditions and user-variable commands are not built yet: the
// script words say that they are not available.
#include "io/session.h"
#include "script/script_words.h"

int run_script_word() { return not_available(); }
