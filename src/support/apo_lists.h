// Apomorphy lists across trees and character diagrams: the synapomorphies
// common to the trees in memory (apo/ and apo-), the apomorphies of each
// node in every tree side by side (apo=), the current tree drawn with the
// characters changing on its branches (apo+) or with those changing on the
// same group in every tree (apo[), the state sets of chosen characters
// drawn on the tree (change[ and change]), and subtree views (node).
//
// A group of the current tree is found in another tree as the node whose
// terminals are exactly the group's taxa; terminals and the node below the
// root (which shares its branch with the outgroup) are the same node in
// every tree.  Every routine leaves the current tree, the trees in memory
// and the constraint list as it found them.
#pragma once

// apo/ and apo-: reads "t" (table layout, then a column width) and a node
// number.  The form is option_char ('-' restricts the listing to the nodes
// that are groups of every tree).
int common_apomorphies();
// apo=: reads a node number; lists each node's apomorphies in the current
// tree and in every tree in memory.
int compare_apomorphies();
// change[ and change]: reads a character number, a character name pattern
// or nothing (all characters) and draws the state sets of each; state_names
// selects the form that shows only the sets that differ from the parent's.
int show_states(int state_names);
// apo+: the current tree labelled with the characters changing on each
// branch.
int plot_changes();
// apo[: reads a node number and draws the strict consensus from it,
// labelled with the characters that change on each consensus branch in
// every tree.
int plot_common_changes();
// The node command: a subtree of the current tree, or with '*' the same
// group in every tree in memory.
int cmd_node();

// Created and released with the matrix (allocate_data/release_data).
int allocate_apo_arrays();
void release_apo_arrays();
