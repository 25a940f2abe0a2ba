// Marks of the groups of the current tree that some rearrangement destroys.
//
// kollswap and fsupport examine rearrangements of the current tree without
// storing them; for each one that counts, the groups of the tree missing
// from the rearranged tree are marked here.  At the end the marks of the
// internal nodes are copied into the consensus flags, so that the consensus
// commands show the tree with those groups collapsed.
#pragma once
#include <cstdint>

struct GroupMarks {
  int16_t* broken;  // per node: 1 some rearrangement destroys its group
  uint8_t* path;    // per node: scratch flags of the path from g to the root
};
extern GroupMarks group_marks;

// Clears every mark and the path scratch.
void clear_group_marks();

// Marks the groups destroyed by moving the subtree clipped at c (parent p,
// former sister s, former grandparent g; the tree is the clipped one, with s
// in p's place under g) to the branch below node n of the remaining tree.
// n is neither s nor taxon 0.  Marked: p unless c is attached within the
// group of s, and every node whose set of terminals gains or loses c.
void mark_moved_groups(int p, int s, int g, int n);

// Marks the groups inside the clipped subtree c that rerooting it at r
// inverts: every node from anc[r] up to c, c excluded (nothing when c is a
// terminal or r hangs directly below c).
void mark_rerooted_groups(int c, int r);

// Copies the marks of the internal nodes ntax .. root-1 into the consensus
// flags; the root and the node below it stay unmarked.
void copy_group_marks_to_consensus();

// Created and released with the matrix (allocate_data / release_data).
int allocate_group_marks();
void release_group_marks();
