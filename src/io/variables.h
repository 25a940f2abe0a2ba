// User variables, and the loops of command files as the reader and the
// error reporter see them: the stack of running loops, each with its body
// text and the text of its current turn, which the reader reads in place of
// the input.  The script words (script/script_words.h) start and stop the
// loops through the routines below.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int NUM_USER_VARS = 50;

extern int32_t user_vars[NUM_USER_VARS];
extern char* user_var_names[NUM_USER_VARS];  // null when unnamed

// The naming form of `var`: "+" names the variable after the last one named.
struct VariableNaming {
  int last_named;  // -1 before any variable was named
};
extern VariableNaming var_naming;

// Sets every variable to 0 without a name, and ends every loop (giving back
// the loop buffers).
void clear_user_vars();
// Number of the variable with this name (lower case), or -1.
int find_user_var(const char* name);

// `inform`: 0 quiet, 1 command names echoed inside loop bodies and the
// loops' progress lines, 2 conditions traced too.
extern int inform;

// At most this many loops run at once.
constexpr int MAX_LOOPS = 9;
// A turn's text may be this many characters longer than the body.
constexpr size_t LOOP_TURN_GROWTH = 28;

// One running loop.  The counter and the bounds are kept in 64 bits so that
// a step added to a counter near the ends of the int range cannot wrap.
struct Loop {
  int64_t counter;   // the loop variable
  int64_t step;      // +1, -1 or +-N
  int64_t end;       // end bound, exclusive: TO + 1 for a positive step, TO - 1 for a negative one
  char* body;        // the body text, without its final "stop"
  size_t body_len;
  char* turn;        // the current turn's text: the body with the counters written in
  size_t turn_len;
  size_t turn_cap;   // body_len + 30
  size_t pos;        // read position in `turn`; turn_len + 1 once the closing ";" was read
};

struct LoopStack {
  int active;        // the innermost loop's turn text is the source of input
  int level;         // the innermost loop, 0..8, or -1 when none runs
  Loop loop[MAX_LOOPS];
  uint32_t resets;   // counts end_all_loops: lets a command see that an error reset happened
};
extern LoopStack loops;

// Tells whether an error reset happened since the object was made: the
// reset ends every loop and closes the command files, and the command that
// meets it stops at once.
struct ResetWatch {
  uint32_t at = loops.resets;
  bool fired() const { return loops.resets != at; }
};

// True while characters come from a loop body being repeated.
bool loop_body_active();
// True while any loop is running.
bool loop_running();
// Next character of the loop body (only while loop_body_active()); ";" once
// the turn's text is used up.
int loop_next_char();
// Pushes a character back onto the loop body.
void loop_unread_char(int c);
// Called by the reader before it takes a character: when the current
// turn's text has been read to its end, the next turn starts (or the loop
// ends, and reading goes on where the loop's text came from).
void loop_settle();
// The error display of a running loop: iteration values and the text near
// the error.  Prints nothing when no loop body is being read.
void loop_error_display();
// Ends all loops and sets the loop index of every input level to -1.
void end_all_loops();

// Starts a loop at the next level with its body (allocated with the helpers
// of platform/alloc.h; the loop owns it from here on, also on failure) and
// runs its first turn.  0 after an error was reported.
int start_loop(int64_t from, int64_t step, int64_t end, char* body, size_t body_len);
// Ends the current turn of the innermost loop and starts the next one, or
// ends the loop.
void next_turn();
// Ends the innermost loop; reading goes on after its "stop" in the text
// that held it.
void end_innermost_loop();

// The input levels and the loops.  A command file entered from a loop body
// saves the level's loop state (loop_save_level before the move); the
// levels left behind above level lv drop the loops begun in them
// (loop_leave_levels_above), and the level reached gets its saved loop
// state back (loop_restore_level).
void loop_save_level(int lv);
void loop_leave_levels_above(int lv);
void loop_restore_level(int lv);
