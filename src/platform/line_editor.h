// The keyboard line editor: when standard input is a terminal, a command
// line is typed with editing keys (left, right, delete, Home, End ...) and a
// history that Up and Down walk through, kept between runs in the file
// ~/.tavo_history (none when HOME is not set; a history that cannot be
// written is simply not kept).  The editing itself is libedit's, in its
// Emacs key set; a user's ~/.editrc applies.
//
// A terminal without cursor control (TERM unset, empty or "dumb") reads its
// lines the plain way, without the editor.
//
// Only keyboard lines go through the editor: key waits and key reads stay
// with the console layer, and piped input never reaches it.
#pragma once

enum LineEditResult {
  LINE_EDITED,       // a line was typed and ended with Enter
  LINE_ENDED,        // end of input (Ctrl-D on an empty line)
  LINE_BROKEN_OFF,   // a signal broke off the line: a Ctrl-C (echoed as ^C)
                     // or a request to end the program; what was typed is gone
  LINE_NO_EDITOR,    // no editor (not a terminal, or it could not be set up)
};

// True when lines are read through the editor: standard input is a terminal
// with cursor control and the editor could be set up (tried once, at the first call).
bool line_editor_ready();

// Shows `prompt` and reads one line.  On LINE_EDITED, *text and *length give
// the line without its line end; the text stays valid until the next call.
// Lines that hold more than blanks are added to the history and the history
// file is rewritten.  The terminal is expected in its normal (line) mode and
// is left in it.
LineEditResult line_editor_read(const char* prompt, const char** text, int* length);
