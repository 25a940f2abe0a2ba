// The reading steps the expression words share: brackets, arguments and
// the errors that name the word being evaluated.  Internal to the
// expressions (expressions.cpp, expression_words.cpp).
#pragma once

// Evaluates expression word `name` (its arguments follow in the input).
// False when `name` is no expression word (nothing has been read then);
// otherwise *value is the word's value and expr_ok tells whether it failed.
bool eval_expression_word(const char* name, int* value);

// The next character that is not a blank, consumed; -1 when the input
// ended (the reader has reported it).
int next_nonblank_char();
// Gives back the character just read so that it is read again, leaving a
// blank in current_char.
void read_again(int c);
// The next character that is not a blank, left to be read again; -1 when
// the input ended.
int peek_nonblank();
// After a number or a closing bracket: the character that follows is
// consumed when it is a blank, otherwise read again by what reads next.
void settle_end_char();

// The error of word `name`: value_error(code) with expr_word naming it.
int word_error(const char* name, int code);

// The count of errors reported so far, to tell whether an inner step has
// reported its own (then the word says nothing more).
int errors_so_far();
// Ends a word whose inner step failed: when the step reported no error of
// its own, value_error(code) for `name`.  Gives 0; expr_ok is cleared.
int inner_failure(const char* name, int code, int errors_before);

// "[" must come next (blanks before it are skipped); else code 0.  1 when
// it was read.
int open_bracket(const char* name);
// "]" must come next (blanks before it are skipped); else code 0.  After
// it the end-character rule applies.  1 when it was read.
int close_bracket(const char* name);

// An expression argument (E).  With `node_name`, a word that is no
// expression word may be a taxon name (in_bracket).  On failure expr_ok is
// clear: the caller passes it to inner_failure or gives up.
int expression_argument(bool node_name);
// A plain number argument (N, read_number).  -1 when none was given, with
// the character pushed back; *failed set when read_number reported an
// error (a variable number out of range).
int number_argument(bool* failed);
