// The program's start-up state in one routine: start-up runs it before the
// banner, and in-process tests run it to begin each case from a fresh
// program.
#pragma once

// Puts every program-wide record back to its start-up value: the matrix and
// everything sized by it are released, the tree store emptied, command
// files and the output and tree files closed, the input at the keyboard
// with no argument line, output on the screen, settings, status flags,
// user variables and loops, the run's status, the change counters, the
// consensus cache and the report and search switches as at start-up.  The
// console (keys and signals) is left as it is.
void reset_program_state();
