// The tree viewer: the current tree drawn whole into a text buffer (double
// line characters, no width limit) and shown full-screen, a window of it at
// a time, scrolled with the cursor keys.  vplot browses the stored trees
// with it, vnelsen shows the strict consensus.
#pragma once
#include "support/diagrams.h"

// Shows the current tree under `title`, drawn from node `start` (a negative
// value: the root), with the collapsed flags taken as `flags` says
// (COLLAPSE_AS_GIVEN for the consensus: Enter is then ignored).  Keys:
// Up/Down one line, Left/Right one column, Page Up/Page Down 23 lines (one
// less than the window), F1/F2 15 columns, Home the start, End the end of
// the last line.  Returns 0 for Escape (and a Ctrl-C), -1 for Backspace,
// 1 for Enter; 0 after "***No current tree" or when memory for the text
// ran out.  Other keys redraw the window.
int tree_viewer(const char* title, int start = -1, CollapsedFlags flags = COLLAPSE_FROM_POLY);

// vplot: the stored trees one by one (and the current tree after them).
int cmd_vplot();
