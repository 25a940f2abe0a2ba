// Tree filters: best (shortest, within suboptimal, constrained, relative
// fit, fewest specified changes), unique, and sorting of the stored trees.
#pragma once

// Keeps the best trees exactly as `best` without option does (with the
// monophyly constraints required when `constrained` is 1), printing what
// `best` prints.  Returns the best length over the counting characters
// (without uninformative_steps), or -1 when no tree is left.
int filter_trees(int constrained);

// Values the stored trees and sorts them by increasing value (stable).
// interactive 1: the `sort` command (messages, tree 0 made current);
// interactive 2: the `sort*` command (relative mode), likewise;
// 0: silent, plain mode; -1: silent, relative mode.
// Returns 0 when there are no trees (reported only when interactive) or the
// sort was interrupted, 1 otherwise.
int sort_trees(int interactive);

// Value kept with stored tree i by the last sort: extra steps over the
// shortest tree in memory, or the relative fit difference (0-100) in
// relative mode.  Kept just past the tree's last node entry.
int tree_value(int i);
// Largest value found by the last sort (100 in relative mode), and the
// largest extra steps over the shortest tree it found in either mode.
extern int largest_tree_value;
extern int largest_extra_steps;

// Created and released with the matrix.
int allocate_filter_arrays();
void release_filter_arrays();

int cmd_best(int variant);  // best and unique: BestVariant (io/command_variants.h)
int cmd_sort();
