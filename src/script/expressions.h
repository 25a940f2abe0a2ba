// Expressions of command files: a single term, which is a number, a set of
// states in braces, or an expression word that reads the state of the
// analysis (ntax, length_of[...], states_of[...], ...).  `set` combines two
// of them with one operator and `if` compares two.
#pragma once

// Set at the start of every evaluation, cleared when it fails; callers test
// it after each evaluation.
extern int expr_ok;
// A copy of the word being evaluated, for the error lines.  After an
// evaluation it holds the outermost word (the one a caller's own message
// names), not the words of its arguments.
extern char expr_word[50];
// Set while the node arguments of states_of, ancestor and common_node are
// read: a word that is no expression word may then be a taxon name.
extern int in_bracket;

// Reads one expression from the input and gives its value; a failed
// evaluation clears expr_ok and gives 0 (-1 for ancestor and for
// length_of/fit_of/homo_of of best or worst with no tree stored).
//
// Reading starts at the next character, as for read_number: a character
// left in current_char counts as consumed.  Afterwards current_char is a
// blank and the character that ended the expression, unless it was a
// blank, is the next one read (so skip_blanks() or read_char() sees it).
// A word that is no expression word prints "***'WORD' is unrecognized..."
// (nothing for "tree") without calling the error reporter; every other
// failure has reported its error.
int eval_term();

// The error of an expression (code 0 to 6): "***Error reading value for
// 'WORD':", the error reset, then the line of the code.  Clears expr_ok and
// gives 0.
int value_error(int code);
