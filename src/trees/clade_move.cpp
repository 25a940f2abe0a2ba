// Clade moves on the current tree.
#include "trees/clade_move.h"

#include "matrix/matrix.h"
#include "trees/tree_store.h"

namespace {

int sister_of(int n) {
  int p = tree.anc[n];
  return tree.desc_first[p] == n ? tree.desc_second[p] : tree.desc_first[p];
}

// True when node b lies inside the clade of a (or is a).  The walk also ends
// at a node that is its own parent (a detached clade's parent).
bool inside(int b, int a) {
  const int root = tree.root;
  const int nodes = 2 * matrix.ntax - 1;
  int n = b;
  for (int steps = 0; steps <= nodes; ++steps) {
    if (n == a) return true;
    if (n == root || n < 0 || n >= nodes) return false;
    int up = tree.anc[n];
    if (up == n) return false;
    n = up;
  }
  return false;
}

// A node that may be moved or receive a clade: a node of the tree other
// than the root.
bool movable_node(int n) { return n >= 0 && n < 2 * matrix.ntax - 2 && n != tree.root; }

void replace_children(int node, int first, int second) {
  tree.desc_first[node] = static_cast<int16_t>(first);
  tree.desc_second[node] = static_cast<int16_t>(second);
}

}  // namespace

int move_clade(int a, int b) {
  const int top = 2 * matrix.ntax - 2;
  if (!movable_node(a) || !movable_node(b)) return 0;
  if (b == tree.anc[a]) return 0;
  if (a == 0 || b == 0) return 0;
  if (inside(b, a)) return 0;
  if (b == sister_of(a)) return 0;
  if (tree.anc[a] == top) return 0;

  const int p = tree.anc[a];
  const int g = tree.anc[p];
  const int s = sister_of(a);
  const int t = sister_of(p);
  const int h = tree.anc[b];
  // When b is p's sister, s takes p's place beside it.
  const int u = b == t ? s : sister_of(b);

  replace_children(g, s, t);
  replace_children(h, u, p);
  replace_children(p, a, b);
  tree.anc[b] = static_cast<int16_t>(p);
  tree.anc[p] = static_cast<int16_t>(h);
  tree.anc[s] = static_cast<int16_t>(g);
  note_trees_changed();
  return 1;
}

int reroot_clade(int y, int x) {
  const int ntax = matrix.ntax;
  // The root's clade is the whole tree, whose rooting beside taxon 0 is fixed.
  if (x < ntax || x >= 2 * ntax - 1 || x == tree.root) return 0;
  if (y < 0 || y >= 2 * ntax - 1 || y == x || !inside(y, x)) return 0;
  const int a1 = tree.anc[y];
  if (a1 == x) return 0;

  // Walk up the path y, a1, ..., ak, x, turning each path node around.
  int below_sister = sister_of(y);
  int cur = a1;
  int up = tree.anc[cur];
  while (up != x) {
    // anc[cur] has been turned around already; up is cur's former parent.
    const int cur_sister = tree.desc_first[up] == cur ? tree.desc_second[up] : tree.desc_first[up];
    const int next_up = tree.anc[up];
    replace_children(cur, up, below_sister);
    tree.anc[up] = static_cast<int16_t>(cur);
    below_sister = cur_sister;
    cur = up;
    up = next_up;
  }
  // cur is ak, the child of x on the path; o is x's other child.
  const int o = tree.desc_first[x] == cur ? tree.desc_second[x] : tree.desc_first[x];
  replace_children(cur, below_sister, o);
  tree.anc[o] = static_cast<int16_t>(cur);
  tree.anc[below_sister] = static_cast<int16_t>(cur);
  replace_children(x, a1, y);
  tree.anc[a1] = static_cast<int16_t>(x);
  tree.anc[y] = static_cast<int16_t>(x);
  note_trees_changed();
  return 1;
}

int move_rerooted_clade(int x, int y, int z) {
  const int ntax = matrix.ntax;
  const int nodes = 2 * ntax - 1;
  if (!movable_node(x) || !movable_node(z)) return 0;
  if (z == tree.anc[x]) return 0;
  if (x == 0) return 0;
  if (z == 0 && x != tree.root - 1) return 0;
  if (inside(z, x)) return 0;
  if (y < 0 || y >= nodes) return 0;
  if (x < ntax && y != x) return 0;
  if (x >= ntax && (y == x ? false : !inside(y, x))) return 0;
  // Without a real rerooting the clade would come back to the same place.
  if ((y == x || tree.anc[y] == x) && z == sister_of(x)) return 0;

  const int p = tree.anc[x];
  if (p == tree.root) {
    // The clade is the whole ingroup: the remaining tree is taxon 0 alone.
    replace_children(p, x, x);
    tree.anc[p] = static_cast<int16_t>(p);
    tree.anc[0] = 0;
    replace_children(0, 0, 0);
  } else {
    const int s = sister_of(x);
    const int g = tree.anc[p];
    const int t = sister_of(p);
    tree.anc[p] = static_cast<int16_t>(p);
    tree.anc[s] = static_cast<int16_t>(g);
    replace_children(p, x, x);
    replace_children(g, s, t);
  }
  if (y != x) reroot_clade(y, x);

  const int q = tree.anc[z];
  const int u = sister_of(z);
  replace_children(q, p, u);
  replace_children(p, z, x);
  tree.anc[z] = static_cast<int16_t>(p);
  tree.anc[p] = static_cast<int16_t>(q);
  if (p == tree.root) tree.anc[p] = static_cast<int16_t>(p + 1);
  note_trees_changed();
  return 1;
}
