// Tree diagrams: the current tree drawn as text, one line per terminal, the
// root on the left.  Plain diagrams show node numbers (or nothing under
// `naked`); labelled diagrams write a label on every branch (support values,
// the state set of one character, the characters changing on the branch, or
// the labels of a caller-supplied style).  Trees too wide for the screen
// are cut into sections drawn one after the other.
#pragma once
#include <cstdint>

// Per-node flags (indexed by node number): 1 for an internal node that is
// not drawn; its children hang from its nearest drawn ancestor.
extern int16_t* collapsed_flags;
// Where plot_tree takes the collapsed flags from.
enum CollapsedFlags {
  COLLAPSE_FROM_POLY = 0,  // plot_tree fills them: the unsupported branches under `poly`
  COLLAPSE_AS_GIVEN = 1,   // as the caller (consensus, supports) filled them
};

// Per-node support values, read in LABEL_SUPPORT mode: a value of 0 or more
// prints as "─" and the number, a negative value as ">" and its magnitude,
// SUPPORT_UNKNOWN as "???".  Terminals and the node below the root carry
// no label.
extern int16_t* support_values;
constexpr int16_t SUPPORT_UNKNOWN = 32767;

// How plot_tree labels the branches.
enum LabelMode {
  LABEL_NONE = 0,     // plain diagram with node numbers (or `naked`)
  LABEL_SUPPORT = 1,  // support values from support_values
  LABEL_STYLE = 2,    // labels and limits given by label_style
  LABEL_STATE = 3,    // the state set of character label_char at every node
  LABEL_CHANGES = 4,  // the active characters changing on every branch
  LABEL_COMMON_CHANGES = 5,  // those of them that common_changes lists
};

// The state and character-list modes compare a node's final state sets with
// those of its parent, except that the node below the root is compared with
// the outgroup (the two hang on one branch); the outgroup itself carries no
// list, and in LABEL_STATE its set is always printed, unmarked (also in the
// state-names form, as the reference for the rest).  plot_tree runs both
// passes of the length engine on the current tree before drawing in these
// modes, so the sets are always those of the tree drawn.
//
// A character changes on a branch when its two sets are disjoint, or, with
// `ambiguous` on, when they differ and the node's set is not the missing
// (all-states) set.

// LABEL_STATE: the character shown, and the state-names form: instead of
// every set (marked "*" where the character changes), only the sets that
// differ from the parent's, as "[" set "]".
extern int label_char;
extern int label_state_names;

// LABEL_COMMON_CHANGES: the characters to keep on each branch.  The labels
// are the characters changing on the branch in the current tree for which
// `listed` answers nonzero.  Sections not at the root are headed
// "Node %i" in both character-list modes.  `prepare`, when set, is called once for every
// node that carries a label (the drawn nodes of the plotted part, the
// outgroup excepted) before anything is drawn, with "%4i nodes to do "
// progress on the screen (erased again when the diagram follows on the
// screen); while `break` is on a '.' typed meanwhile ends the
// diagram ("Apo interrupted...") and plot_tree returns 1 with
// diagram_interrupted set.  `prepare` may change the node rows; it must leave
// the current tree as it found it.  A `prepare` result of 0 ends the diagram
// quietly, as an interruption does.
struct CommonChanges {
  int (*prepare)(int node);
  int (*listed)(int node, int ch);
};
extern CommonChanges common_changes;
// 1 after a diagram ended by '.' or by `prepare`; cleared by every plot_tree.
extern int diagram_interrupted;

// A labelled diagram of another report (LABEL_STYLE).
struct LabelStyle {
  // Writes the label of `node` into buf as code page 437 bytes (ASCII, and
  // line-drawing characters such as 0xC4 that become UTF-8 or the plain
  // characters of `txascii`); returns its length, 0 for no label.  Called
  // for the outgroup too (its label goes on the first line).
  int (*label)(int node, unsigned char* buf, int size);
  int column_limit;   // cells along one line on the screen (16 by default)
  int char_limit;     // characters along one line on the screen; 0: none
  int pager_start;    // first value of the pager's line count
  int node_heading;   // sections not at the root begin "Node %i\n" (else "%i\n")
  int plus_junction;  // the junction is '+' in plain characters
};
extern LabelStyle label_style;

// Draws the current tree from node `start` (tree.root for the whole tree;
// a negative value also means the root) on the current output, with the
// branch labels of `labels` and the collapsed flags taken as `flags` says.
// Returns 1; 0 after "***No current tree\n".  The child order of the
// current tree is changed so that the smaller subtree comes first.
int plot_tree(int start, LabelMode labels, CollapsedFlags flags);

// Puts the smaller subtree first below every node from n down (the order the
// diagrams draw in) and gives the number of terminals below n.
int order_children_by_size(int n);

// Created and released together with the matrix (allocate_data/release_data).
int allocate_diagram_arrays();
void release_diagram_arrays();
