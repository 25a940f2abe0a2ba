// strict_consensus called in-process: the estimated-tree mode used by
// kollswap (stored trees carry marks of broken groups, the reference tree's
// own unsupported branches are not flagged, the title of the diagram), the
// ordinary mode on the same trees for contrast, and the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "interp/storage.h"
#include "matrix/matrix.h"
#include "support/consensus.h"
#include "support/diagrams.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

// Eight taxa, one character without change: every branch is unsupported.
void load_flat_matrix() {
  if (status_flags & matrix_loaded) release_data();
  matrix.ntax = 8;
  matrix.nchar = 1;
  matrix.nodes = 15;
  ASSERT_EQ(allocate_data(), 1);
  for (int t = 0; t < 8; ++t) {
    std::snprintf(matrix.taxon_names[t], 33, "Taxon_%d", t);
    matrix.node_rows[t][0] = 1;
  }
  chars.weight[0] = 1;
  chars.flags[0] = 0;
  status_flags |= matrix_loaded;
  compute_char_stats();
  store.maxtrees = store.capacity;
}

// (0 ((1 2) ((3 4) (5 (6 7))))) as the current tree.
void set_reference_tree() {
  join_nodes(8, 1, 2);
  join_nodes(9, 3, 4);
  join_nodes(10, 6, 7);
  join_nodes(11, 5, 10);
  join_nodes(12, 9, 11);
  join_nodes(13, 8, 12);
  join_nodes(14, 0, 13);
  tree.root = 14;
  tree.anc[14] = 15;
  renumber_tree();
  status_flags |= has_current_tree;
}

// Marks, in stored tree i, the group that joins taxa a and b (their parent)
// as broken, the way kollswap writes its marks.
void mark_pair(int i, int a) {
  uint16_t* s = store.trees[i];
  s[s[a] & STORED_NODE_MASK] |= COLLAPSED_BIT;
}

// The taxa below each node of the current tree, as a bit mask.
std::map<int, unsigned> node_clusters() {
  std::map<int, unsigned> m;
  for (int t = 0; t < matrix.ntax; ++t)
    for (int x = tree.anc[t];; x = tree.anc[x]) {
      m[x] |= 1u << t;
      if (x == tree.root) break;
    }
  return m;
}

// Taxon masks of the groups of the current tree that are in the consensus
// (the root and the node below it left out).
std::vector<unsigned> consensus_groups() {
  std::vector<unsigned> g;
  const int below = tree.desc_first[tree.root] == 0 ? tree.desc_second[tree.root] : tree.desc_first[tree.root];
  for (auto [node, mask] : node_clusters()) {
    if (node == tree.root || node == below) continue;
    EXPECT_EQ(collapsed_flags[node], consensus_flags[node]) << node;
    if (!consensus_flags[node]) g.push_back(mask);
  }
  std::sort(g.begin(), g.end());
  return g;
}

unsigned taxa(std::initializer_list<int> l) {
  unsigned m = 0;
  for (int t : l) m |= 1u << t;
  return m;
}

// Three copies of the reference tree: the second with (6 7) marked broken,
// the third with (1 2).
void store_marked_trees() {
  load_flat_matrix();
  status_flags &= ~collapse_unsupported;
  set_reference_tree();
  for (int i = 0; i < 3; ++i) put_tree(0);
  mark_pair(1, 6);
  mark_pair(2, 1);
  status_flags |= collapse_unsupported;
  settings.trees_collapsed = 1;
  set_consensus_cache(0);
  get_tree(0);
}

TEST(ConsensusEngine, EstimatedTreeModeKeepsTheGroupsNoTreeMarks) {
  store_marked_trees();
  set_estimated_tree_mode(tree.root);
  EXPECT_EQ(strict_consensus(0), 1);
  end_estimated_tree_mode();
  EXPECT_EQ(consensus_groups(),
            (std::vector<unsigned>{taxa({3, 4}), taxa({5, 6, 7}), taxa({3, 4, 5, 6, 7})}));
  EXPECT_EQ(consensus_cache_state(), 2);
  release_data();
}

TEST(ConsensusEngine, OrdinaryModeAlsoDropsTheReferencesUnsupportedBranches) {
  store_marked_trees();
  EXPECT_EQ(strict_consensus(0), 1);
  // No character changes anywhere: no group of the reference is supported.
  EXPECT_EQ(consensus_groups(), std::vector<unsigned>{});
  // While the cache is valid its flags are used as they are (here one is
  // changed by hand to tell them apart from a new computation).
  EXPECT_EQ(consensus_cache_state(), 2);
  consensus_flags[tree.anc[6]] = 0;
  EXPECT_EQ(strict_consensus(0), 1);
  EXPECT_EQ(consensus_groups(), std::vector<unsigned>{taxa({6, 7})});
  // Storing a tree invalidates it.
  put_tree(0);
  EXPECT_EQ(strict_consensus(0), 1);
  EXPECT_EQ(consensus_groups(), std::vector<unsigned>{});
  release_data();
}

TEST(ConsensusEngine, EstimatedTreeTitle) {
  store_marked_trees();
  feed_input(";");
  FILE* shown = std::tmpfile();
  out.output = shown;
  std::strcpy(word, "nelsen");
  set_estimated_tree_mode(tree.root);
  EXPECT_EQ(strict_consensus(1), 1);
  end_estimated_tree_mode();
  out.output = stdout;
  std::string text = read_back(shown);
  EXPECT_EQ(text.rfind("Estimated tree:\n\n", 0), 0u) << text;
  EXPECT_EQ(text.find("Strict consensus"), std::string::npos);
  // (1 2) is broken in one tree: taxa 1 and 2 hang from the node below the root.
  EXPECT_NE(text.find("Taxon_1"), std::string::npos);
  release_data();
}

}  // namespace
