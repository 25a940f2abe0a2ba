// The tree report driver shared by tplot, sv, ksv, fit, length, steps, cmp,
// change, apo and mono: it reads the command's option, chooses the current
// tree or every stored tree, prints a heading per tree, pages the screen and
// runs the per-tree routine of the command.
#pragma once

// Runs one report command of the given ReportKind (io/command_variants.h),
// reading its option and arguments from the input; `command` is its name
// (for the prompt).
void report_trees(int kind, const char* command);

// Runs the per-tree routine of `kind` on the current tree.  `argument` is
// the character argument of change (a number, CHANGE_ALL or CHANGE_BY_NAME)
// and 0 otherwise.  False only when sv could not write the tree.
bool report_one_tree(int kind, int argument);
