// Monophyly constraints: the list of groups declared with `force`, the test
// of the current tree against them, and the `mono` report.
#pragma once

// Number of groups in the list of constraints (0 when none).
int constraint_groups();
// Whether the taxon belongs to some group of the list (the outgroup never
// does).
bool taxon_constrained(int taxon);

// Tests every group against the current tree.  report 1 prints each group
// with its verdict (the `mono` form); report 0 is silent and stops at the
// first group that is not monophyletic.  Each group found monophyletic is
// marked on the node of the current tree that carries it (see
// group_node_marks).  Returns 1 when every group is monophyletic (no
// groups: 1), else 0.
int check_monophyly(int report);

// Per node of the current tree, set by check_monophyly: 1 on the smallest
// node holding all taxa of a monophyletic group.
extern unsigned char* group_node_marks;

// Rebuilds the list of constraints from node_marks of the current tree (the
// root always counting as marked).
void constraints_from_marks();
// Per internal node of the current tree: selects the nodes that become
// groups in constraints_from_marks.
extern unsigned char* node_marks;

// Fills node_constrained of the length engine for the current tree: the
// nodes carrying a monophyletic constraint group are marked, all others
// cleared.
void mark_constrained_nodes();

// The `mono` report for the current tree (called by the report driver).
bool report_monophyly();

// Created and released with the matrix.
int allocate_constraint_arrays();
void release_constraint_arrays();

int cmd_force();
