// The script words of command files.
#pragma once

// Script words (if, ifnot, var, set, loop, endloop, continue, setloop, end,
// inform, changetree, else), matched as whole words.  is_script_word tells
// whether the word buffer is one; run_script_word runs it (the word buffer
// holds it), without the steps that follow other commands.  Returns 1, or 0
// after an error was reported.
bool is_script_word(const char* w);
int run_script_word();
