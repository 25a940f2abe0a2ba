// Console layer: keys, screen clearing and clocks.
//
// When standard input is a terminal, keys are read unbuffered and without
// echo; arrow and function keys are decoded to their scan codes (see below).
// When standard input is not a terminal, key_waiting() always answers "no
// key" and key_read() takes the next character that the input reader would
// deliver (a pushed-back character first), so that a script can answer the
// program's questions.  End of input during a key wait ends the program the
// way end of keyboard input does, but with exit status 1 (the question went
// unanswered).
#pragma once
#include <cstdint>

// Scan codes for extended keys: key_read() returns 0 first, then one of these
// on the next call (the DOS convention the viewer and the tree editor use).
enum : int {
  KEY_UP = 72,
  KEY_DOWN = 80,
  KEY_LEFT = 75,
  KEY_RIGHT = 77,
  KEY_HOME = 71,
  KEY_END = 79,
  KEY_PGUP = 73,
  KEY_PGDN = 81,
  KEY_INSERT = 82,
  KEY_DELETE = 83,
  KEY_F1 = 59,  // F1..F10 are 59..68
};

// Sets the terminal up (when standard input is one) and arranges that it is
// given back in its normal mode at exit, on fatal signals and while the
// program is stopped (Ctrl-Z).
void console_init();
// Gives the terminal back in its normal mode.  Safe to call more than once.
void console_restore();
// Key reads and key tests leave the terminal in key mode (so that polling
// during a search is cheap); the keyboard line reader calls this first.
void console_line_mode();
// True when standard input is a terminal.
bool console_is_terminal();

// Waits for one key, without echo.  Returns the key's code (0..255), or
// ends the program at end of input.
int key_read();
// Waits for one key press, for the questions and waits that take any key:
// as key_read(), except that an extended key counts as one press (its 0 is
// returned and its scan code dropped, so it cannot answer the next wait).
int key_press();
// 1 when a key is waiting (terminal only), else 0.
int key_waiting();
// Source of characters for key waits on piped input; installed by the input
// reader so that pushed-back characters come first.  Returns -1 at end.
using KeySource = int (*)();
void console_set_key_source(KeySource src);
// Called when a key wait meets end of input.
using KeyEofHandler = void (*)();
void console_set_eof_handler(KeyEofHandler h);

// Clears the screen with the terminal's escape sequence (nothing when
// standard output is not a terminal).
void clear_screen();

// Calendar clock in whole seconds.
int64_t clock_seconds();
// Process clock in milliseconds.
int64_t clock_ms();
