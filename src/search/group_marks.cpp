#include "search/group_marks.h"

#include <cstring>

#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "support/consensus.h"
#include "trees/tree_store.h"

GroupMarks group_marks = {nullptr, nullptr};

namespace {

size_t node_count() { return 2 * static_cast<size_t>(matrix.ntax) + 2; }

void mark(int node) { group_marks.broken[node] = 1; }

}  // namespace

void clear_group_marks() {
  if (!group_marks.broken) return;
  std::memset(group_marks.broken, 0, node_count() * sizeof(int16_t));
  std::memset(group_marks.path, 0, node_count());
}

void mark_moved_groups(int p, int s, int g, int n) {
  const int16_t* anc = tree.anc;
  const int root = tree.root;
  if (n == g || anc[n] == g) {
    mark(p);
    return;
  }
  uint8_t* path = group_marks.path;
  // Flag g and its ancestors up to the root.
  for (int x = g;; x = anc[x]) {
    path[x] = 1;
    if (x == root || anc[x] == x) break;
  }
  if (!path[n]) {
    // n lies off the path: every node from anc[n] up to the first flagged
    // node L gains c; p is lost unless the climb passed s (c then stays
    // within the group of s, which p's group becomes).
    bool passed_s = false;
    int x = anc[n];
    while (!path[x]) {
      if (x == s) passed_s = true;
      mark(x);
      x = anc[x];
    }
    const int last = x;
    if (!passed_s) mark(p);
    for (int y = g; y != last; y = anc[y]) mark(y);
  } else {
    // n is an ancestor of g: the nodes from g up to below n lose c.
    mark(p);
    mark(g);
    for (int y = g; anc[y] != n && y != root; y = anc[y]) mark(anc[y]);
  }
  for (int x = g;; x = anc[x]) {
    path[x] = 0;
    if (x == root || anc[x] == x) break;
  }
}

void mark_rerooted_groups(int c, int r) {
  if (c < matrix.ntax) return;
  const int16_t* anc = tree.anc;
  for (int x = anc[r]; x != c; x = anc[x]) mark(x);
}

void copy_group_marks_to_consensus() {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  for (int i = ntax; i < root; ++i) consensus_flags[i] = group_marks.broken[i] ? 1 : 0;
  consensus_flags[root] = 0;
  // The group of every taxon but the outgroup is in every tree.
  const int below = tree.desc_first[root] == 0 ? tree.desc_second[root] : tree.desc_first[root];
  if (below >= ntax) consensus_flags[below] = 0;
}

int allocate_group_marks() {
  release_group_marks();
  group_marks.broken = zeroed<int16_t>(node_count());
  group_marks.path = zeroed<uint8_t>(node_count());
  if (!group_marks.broken || !group_marks.path) {
    release_group_marks();
    return 0;
  }
  return 1;
}

void release_group_marks() {
  give_back(group_marks.broken);
  give_back(group_marks.path);
}
