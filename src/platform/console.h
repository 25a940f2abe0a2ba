// Console layer: keys, screen clearing and clocks.
//
// When standard input is a terminal, keys are read unbuffered and without
// echo; arrow and function keys are decoded to their scan codes (see below).
// When standard input is not a terminal, key_waiting() answers "no key"
// (unless a signal is pending, below) and key_read() takes the next
// character that the input reader would deliver (a pushed-back character
// first), so that a script can answer the program's questions.  End of
// input during a key wait ends the program the way end of keyboard input
// does, but with exit status 1 (the question went unanswered).
//
// Ctrl-C (SIGINT) is the interruption key: while one is pending the key test
// answers "a key is waiting" and the key read answers "." once, so every
// search that polls the keyboard stops as it does for a typed full stop.
// SIGTERM and SIGHUP, and a second Ctrl-C while the first one is still
// pending, ask the program to end: the key test reports them so that a
// running search stops, and the program then ends the way `zzz` does.
#pragma once
#include <csignal>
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

// What the signal handlers leave for ordinary code.  The handlers only set
// these fields; everything else happens outside them.
struct ConsoleSignals {
  volatile sig_atomic_t interrupt_pending;  // a Ctrl-C nobody has taken yet
  volatile sig_atomic_t interrupts_seen;    // Ctrl-C presses so far (wraps)
  volatile sig_atomic_t end_signal;         // SIGTERM, SIGHUP or SIGINT (a second Ctrl-C): end the program
};
extern ConsoleSignals console_signals;

// 1 when a Ctrl-C is pending (not yet taken by a key read).
int interrupt_pending();
// Takes a pending Ctrl-C; 1 when there was one.
int take_interrupt();
// 1 when the program was asked to end (SIGTERM, SIGHUP, a second Ctrl-C).
int end_requested();
// 1 when searches must poll the keyboard even with `break` off: the program
// was asked to end, or a Ctrl-C gave up the command being read (so that the
// command cannot go on to run a search with part of its arguments).
int polls_forced();
// Called between commands: a Ctrl-C still pending or answered during the
// command that ended is forgotten.
void console_command_done();
// Marks the command being read as given up by a Ctrl-C (1): searches poll
// and the next key read answers "." once; 0 clears the mark when the next
// command starts.
void console_force_polls(int on);
// 1 when the last key read answered a Ctrl-C or an end request rather than a
// typed key.
int key_was_interrupt();
// Called when a key read meets an end request for the second time (the
// first time it answers "." so that the running search can stop first).
using KeyEndHandler = void (*)();
void console_set_end_handler(KeyEndHandler h);
// Calls the end handler when the program was asked to end.
void end_if_requested();

// Sets the terminal up (when standard input is one) and arranges that it is
// given back in its normal mode at exit, on fatal signals and while the
// program is stopped (Ctrl-Z).  Installs the handlers of SIGINT, SIGTERM and
// SIGHUP (also when standard input is not a terminal; a signal that was
// ignored when the program started, as under nohup, stays ignored).  They
// interrupt a blocking read (no automatic restart).
void console_init();
// Gives the terminal back in its normal mode.  Safe to call more than once.
void console_restore();
// Key reads and key tests leave the terminal in key mode (so that polling
// during a search is cheap); the keyboard line reader calls this first.
void console_line_mode();
// True when standard input is a terminal.
bool console_is_terminal();

// Waits for one key, without echo.  Returns the key's code (0..255), or
// ends the program at end of input.  A pending Ctrl-C, also one that arrives
// during the wait, answers "."; an end request answers "." once and then
// ends the program through the end handler.
int key_read();
// Waits for one key press, for the questions and waits that take any key:
// as key_read(), except that an extended key counts as one press (its 0 is
// returned and its scan code dropped, so it cannot answer the next wait).
int key_press();
// 1 when a key is waiting (terminal only), or a Ctrl-C or an end request is
// pending (also when standard input is not a terminal), else 0.
int key_waiting();
// Source of characters for key waits on piped input; installed by the input
// reader so that pushed-back characters come first.  Returns -1 at end, or
// KEY_SOURCE_INTERRUPTED when a signal broke off the read.
constexpr int KEY_SOURCE_INTERRUPTED = -3;
using KeySource = int (*)();
void console_set_key_source(KeySource src);
// Called when a key wait meets end of input.
using KeyEofHandler = void (*)();
void console_set_eof_handler(KeyEofHandler h);

// Clears the screen with the terminal's escape sequence (nothing when
// standard output is not a terminal).
void clear_screen();

// The size of the terminal that standard output shows, or 25 rows of 80
// columns when it is no terminal (or does not say).
void screen_size(int* rows, int* cols);
// 1: a full-screen view takes a screen of the terminal's own (the terminal's
// alternate screen); 0: the ordinary screen comes back as it was before.
// Nothing when standard output is no terminal.  console_restore and the
// fatal signals give the ordinary screen back too.
void view_screen(int on);

// Calendar clock in whole seconds.
int64_t clock_seconds();
// Process clock in milliseconds.
int64_t clock_ms();
