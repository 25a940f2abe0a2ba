// The tree text reader and the `tread` command.
//
// Tree text: nested groups in parentheses whose members (taxon numbers,
// taxon names or their abbreviations, "name.." for every taxon whose name
// begins with "name", or further groups) are separated by blanks.  A tree
// ends with "*" (another tree follows) or ";".  Taxa not named go to the
// outermost group; groups of more than two members are resolved as a chain;
// every tree is re-rooted so that taxon 0 hangs from the root.
#pragma once

// Reads one tree from the input into the current tree, starting with
// current_char (blanks are skipped first).  Returns 1 with has_current_tree
// set, leaving current_char at the ";" or "*" that ended the tree.  After an
// error (reported) returns 0, clears has_current_tree and leaves the
// placeholder comb in the tree arrays.
// With constraint_mode set, reading stops once every group is closed and
// every unplaced taxon has joined the outermost group: tree.anc then holds,
// for each taxon and group, its enclosing group (the outermost group is
// node ntax; groups are numbered ntax+1 ... in the order they were opened)
// and the number of the last group node is returned (ntax when the text
// had no inner group).  Polytomies are not resolved and nothing is
// renumbered in that mode.
int read_tree(int constraint_mode);

// Fills the current tree's arrays with the comb (0 (1 (2 ... (n-2 n-1))))
// in renumbered form, without marking it as a current tree.
void placeholder_tree();

// The handler of `tread` is declared in trees/commands.h.
