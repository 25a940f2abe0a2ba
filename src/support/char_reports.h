// Character reports on the current tree: length, fit and consistency
// indices, steps per character, comparison with a reference tree, state
// reconstructions, apomorphy lists and the counting of chosen state changes.
// Every routine works on the tree loaded as the current tree and prints to
// the current output stream (out.output) unless noted.
#pragma once
#include <cstdint>
#include <cstdio>
#include "matrix/matrix.h"

// Arguments of report_changes besides a character number.
constexpr int CHANGE_ALL = -1;      // every character
constexpr int CHANGE_BY_NAME = -2;  // characters whose names begin with the text in `word`

// The change definition made by the last change command (read by trans and
// best).  The per-character arrays are created with the matrix.
struct ChangeDefinition {
  uint8_t* selection;  // per character: 0 not chosen, 1 chosen, 2 chosen but
                       // the typed state names do not exist for it
  StateSet* from;      // per character: states counted from
  StateSet* to;        // per character: states counted to
  int8_t from_mode;    // 1 equal (default), 0 includes ('+'), -1 excludes ('-')
  int8_t to_mode;
};
extern ChangeDefinition change_def;

// Stores the steps of the current tree as the reference (command `ref`).
int set_reference();
// "length=%i": weighted steps of every active character.
int report_length();
// "Fit=%i (C=%i; Ci=%i; R=%i)" over the informative characters.
int report_fit();
// Table of steps and extra steps of every character.
int report_steps();
// Comparison of the current tree's steps with the reference tree's.
int compare_with_ref();
// State reconstructions of character ch, or CHANGE_ALL, or CHANGE_BY_NAME.
int report_changes(int ch);
// Apomorphies of node (-1 all nodes 1..root-1, 0 the node below the root,
// otherwise that node).  With print 0 only the unsupported flags
// (branch_unsupported) are computed.  heading_printed: the caller has
// printed its own heading for a single node.
int list_apomorphies(int node, int print, int heading_printed);
// Counts (and with print lists) the branches of the current tree where
// character ch changes from a set matching (from, from_mode) to one matching
// (to, to_mode).  Uses the final sets already in node_rows.
int count_changes(int ch, StateSet from, StateSet to, int from_mode, int to_mode, int print);
// The change command.  The form is option_char: '/' counts and lists, '='
// counts and prints the total, '-' only defines the change (trans, best).
// For `change*/` and `change*=` the caller consumes the '/' or '=' after the
// '*' and puts it into option_char before the call.  all_trees: count over
// every stored tree.  Returns the total of changes, 0 for the '-' form, or -2
// when the command text could not be read (after reporting).
int change_command(int all_trees);

// The name of character c (the text before its first ';' is the name
// proper), or null when it has none.
const char* character_name(int c);
// Prints character c's name proper on f (c must have a name).
void print_character_name(FILE* f, int c);
// True when character c has a name that begins with `pattern` (letter case
// ignored, '?' matching any character, '_' standing for a blank).
bool character_name_matches(int c, const char* pattern);

// Created and released together with the matrix (allocate_data/release_data).
int allocate_change_arrays();
void release_change_arrays();
