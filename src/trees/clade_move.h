// Elementary edits of the current tree: moving a clade, rerooting a clade,
// and moving a clade after rerooting it.  The tree is left in the numbering
// the edit produces; callers renumber it (renumber_tree) afterwards.
#pragma once

// Moves node a (with its clade) to be the sister of node b.  1 when moved,
// 0 when the move is not allowed (nothing changes).
int move_clade(int a, int b);
// Inside the clade of internal node x, moves the clade's root to the branch
// above node y (a node below x).  1 when the tree changed, 0 otherwise.
int reroot_clade(int y, int x);
// Detaches clade x, reroots it on y (y == x: no rerooting) and attaches it
// as the sister of node z.  1 when moved, 0 when not allowed.
int move_rerooted_clade(int x, int y, int z);
