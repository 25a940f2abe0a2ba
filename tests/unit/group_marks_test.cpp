// The marks of groups destroyed by a rearrangement (group_marks, and the
// extra rule of kollswap's walk in mark_candidate_groups) against an
// explicit comparison of groups: on random trees, every clipping, every
// rooting of the clipped subtree and every insertion branch is rebuilt here
// as an unrooted graph, rooted again, and its groups (sets of terminals)
// compared with those of the tree.  The nodes marked must be exactly the
// groups missing from the rearranged tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "io/settings.h"
#include "matrix/matrix.h"
#include "search/group_marks.h"
#include "search/union_construct.h"
#include "support/consensus.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

// A random binary tree over ntax taxa with taxon 0 beside the root, in the
// working tree, renumbered in post-order.
void random_tree(std::mt19937& rng, int ntax) {
  const int root = 2 * ntax - 2;
  std::vector<int> pool;
  for (int x = 1; x < ntax; x++) pool.push_back(x);
  int next = ntax;
  while (pool.size() > 1) {
    const size_t i = rng() % pool.size();
    size_t j = rng() % (pool.size() - 1);
    if (j >= i) j++;
    const int a = pool[i], b = pool[j];
    const int v = next++;
    join_nodes(v, a, b);
    pool.erase(pool.begin() + static_cast<long>(std::max(i, j)));
    pool.erase(pool.begin() + static_cast<long>(std::min(i, j)));
    pool.push_back(v);
  }
  join_nodes(root, 0, pool[0]);
  tree.root = root;
  tree.anc[root] = static_cast<int16_t>(root);
  renumber_tree();
  tree.anc[tree.root] = static_cast<int16_t>(tree.root);
  status_flags |= has_current_tree;
}

using Graph = std::vector<std::set<int>>;

void link(Graph& g, int a, int b) {
  g[a].insert(b);
  g[b].insert(a);
}
void unlink(Graph& g, int a, int b) {
  g[a].erase(b);
  g[b].erase(a);
}

// Terminal sets of every node below `top` in the graph rooted at `top`.
std::set<uint32_t> groups_of(const Graph& g, int top, int ntax) {
  std::set<uint32_t> out;
  std::vector<uint32_t> below(g.size(), 0);
  std::vector<int> order, parent(g.size(), -1), stack{top};
  parent[top] = top;
  while (!stack.empty()) {
    const int v = stack.back();
    stack.pop_back();
    order.push_back(v);
    for (int w : g[v])
      if (parent[w] < 0) {
        parent[w] = v;
        stack.push_back(w);
      }
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const int v = *it;
    if (v < ntax) below[v] |= 1u << v;
    if (v != top) below[parent[v]] |= below[v];
    if (v >= ntax) out.insert(below[v]);
  }
  return out;
}

std::vector<uint32_t> node_groups(int ntax) {
  std::vector<uint32_t> below(2 * ntax, 0);
  for (int x = 0; x < ntax; x++)
    for (int v = tree.anc[x];; v = tree.anc[v]) {
      below[v] |= 1u << x;
      if (v == tree.root) break;
    }
  return below;
}

// The reroot points of the subtree of c, as tbr_search takes them.
std::vector<int> reroot_points(int c, int ntax) {
  if (c < ntax) return {c};
  std::vector<int> out, stack{tree.desc_second[c], tree.desc_first[c]};
  while (!stack.empty()) {
    const int v = stack.back();
    stack.pop_back();
    if (v != tree.desc_first[c]) out.push_back(v);
    if (v >= ntax) {
      stack.push_back(tree.desc_second[v]);
      stack.push_back(tree.desc_first[v]);
    }
  }
  return out;
}

TEST(GroupMarks, MarkedNodesAreExactlyTheGroupsARearrangementDestroys) {
  std::mt19937 rng(31);
  long long checked = 0;
  for (int round = 0; round < 14; round++) {
    const int ntax = 6 + round % 7;
    ASSERT_NO_FATAL_FAILURE(load_cells(std::vector<std::vector<StateSet>>(ntax, {1}), ""));
    random_tree(rng, ntax);
    const int root = tree.root;
    const std::vector<uint32_t> before = node_groups(ntax);
    Graph whole(2 * ntax - 1);
    for (int v = 0; v < root; v++) link(whole, v, tree.anc[v]);
    int16_t* anc = tree.anc;
    int16_t* d1 = tree.desc_first;
    int16_t* d2 = tree.desc_second;
    for (int c = 1; c < root; c++) {
      const bool p_root = anc[c] == root;
      const std::vector<int> points = reroot_points(c, ntax);
      // Cut c out as the swappers do.
      Graph cut = whole;
      CutClade k{c, anc[c], 0, 0, 0};
      unlink(cut, c, k.p);
      if (!p_root) {
        k = cut_clade(c);
        unlink(cut, k.p, k.s);
        unlink(cut, k.p, k.g);
        link(cut, k.s, k.g);
      } else {
        unlink(cut, k.p, 0);
      }
      const int p = k.p, s = k.s, g = k.g;
      std::vector<int> targets;
      if (p_root) targets.push_back(0);
      for (int n = 1; n < root && !p_root; n++) {
        bool inside = false;  // in the clipped subtree, or p
        for (int v = n; v != root; v = anc[v])
          if (v == c || v == p) {
            inside = true;
            break;
          }
        if (!inside) targets.push_back(n);
      }
      for (int r : points) {
        Graph sub = cut;
        if (c >= ntax && anc[r] != c) {
          unlink(sub, c, d1[c]);
          unlink(sub, c, d2[c]);
          link(sub, d1[c], d2[c]);
          unlink(sub, r, anc[r]);
          link(sub, c, r);
          link(sub, c, anc[r]);
        }
        for (int n : targets) {
          Graph after = sub;
          if (p_root) {
            link(after, p, 0);
          } else {
            unlink(after, n, anc[n]);
            link(after, n, p);
            link(after, p, anc[n]);
          }
          link(after, p, c);
          const std::set<uint32_t> kept = groups_of(after, root, ntax);
          clear_group_marks();
          mark_candidate_groups(c, r, p, s, g, n);
          for (int j = ntax; j < root; j++) {
            const bool lost = !kept.count(before[j]);
            ASSERT_EQ(group_marks.broken[j] != 0, lost)
                << "taxa " << ntax << " c " << c << " r " << r << " n " << n << " node " << j;
          }
          checked++;
        }
      }
      if (!p_root) put_clade_back(k);
    }
    ASSERT_EQ(node_groups(ntax), before) << "the tree is put back";
    // The copy into the consensus flags leaves the root and the node below
    // it alone.
    for (int j = 0; j <= root; j++) group_marks.broken[j] = 1;
    copy_group_marks_to_consensus();
    const int below = d1[root] == 0 ? d2[root] : d1[root];
    EXPECT_EQ(consensus_flags[root], 0);
    EXPECT_EQ(consensus_flags[below], 0);
    for (int j = ntax; j < root; j++) {
      if (j == below) continue;
      EXPECT_EQ(consensus_flags[j], 1) << j;
    }
  }
  EXPECT_GT(checked, 3000);
}

}  // namespace
