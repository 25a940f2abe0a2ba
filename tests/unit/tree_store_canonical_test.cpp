// The stored canonical form of trees: renumbering, storing, comparing and
// loading trees, with and without collapsing of unsupported branches, and
// the store's buffer management.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "io/settings.h"
#include "matrix/matrix.h"
#include "held_matrix.h"
#include "length/length.h"
#include "search/search_state.h"
#include "support/consensus.h"
#include "oracle.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

using Cluster = std::vector<char>;  // membership of each taxon
using Clusters = std::set<Cluster>;

// A matrix held by the test (every character informative and non-additive),
// with the tree arrays, the store and the length engine's arrays.
struct Fixture : HeldMatrix {
  explicit Fixture(int ntax, int nchar = 1, int saved_maxtrees = 0) {
    release_tree_arrays();
    release_length_arrays();
    hold_matrix(ntax, nchar, nchar, 1, 1);
    store.maxtrees = saved_maxtrees;
    status_flags = matrix_loaded;
    EXPECT_EQ(allocate_length_arrays(), 1);
    EXPECT_EQ(allocate_tree_arrays(), 1);
  }
  ~Fixture() {
    release_tree_arrays();
    release_length_arrays();
    status_flags = 0;
    tree_buffer_limit = -1;
  }
  // Entries of one character as a string of states, one per taxon.
  void set_char(int c, const char* states) {
    for (int t = 0; t < matrix.ntax; t++) matrix.node_rows[t][c] = static_cast<StateSet>(1 << (states[t] - '0'));
  }
};

int nodes() { return 2 * matrix.ntax - 1; }

// A random tree with taxon 0 beside the root, its internal nodes (the root
// included) numbered in a random order and its children in random order.
void random_tree(std::mt19937& rng) {
  const int ntax = matrix.ntax;
  std::vector<int> numbers(ntax - 1);
  std::iota(numbers.begin(), numbers.end(), ntax);
  std::shuffle(numbers.begin(), numbers.end(), rng);
  std::vector<int> pool;
  for (int t = 1; t < ntax; t++) pool.push_back(t);
  size_t next = 1;
  const int last = join_at_random(pool, pick_in_turn(modulo_draw(rng)), [&](int a, int b) {
    join_nodes(numbers[next], a, b);
    return numbers[next++];
  });
  tree.root = numbers[0];
  if (rng() % 2) join_nodes(tree.root, 0, last); else join_nodes(tree.root, last, 0);
  tree.anc[tree.root] = static_cast<int16_t>(tree.root);
}

// The same tree with the internal nodes numbered anew at random and the
// children of each node in random order.
void relabel(std::mt19937& rng) {
  const int ntax = matrix.ntax;
  std::vector<int> map(nodes());
  std::iota(map.begin(), map.end(), 0);
  std::shuffle(map.begin() + ntax, map.end(), rng);
  std::vector<int16_t> f(nodes()), s(nodes());
  for (int i = ntax; i < nodes(); i++) {
    int a = map[tree.desc_first[i]], b = map[tree.desc_second[i]];
    if (rng() % 2) std::swap(a, b);
    f[map[i]] = static_cast<int16_t>(a);
    s[map[i]] = static_cast<int16_t>(b);
  }
  for (int i = ntax; i < nodes(); i++) join_nodes(i, f[i], s[i]);
  tree.root = map[tree.root];
  tree.anc[tree.root] = static_cast<int16_t>(tree.root);
}

// The renumbering rule written out directly: repeatedly the lowest-numbered
// unnumbered internal node whose children are both numbered.
void renumber_by_scan(std::vector<int16_t>& f, std::vector<int16_t>& s, std::vector<int16_t>& anc) {
  const int ntax = matrix.ntax;
  std::vector<int> num(nodes(), -1);
  for (int t = 0; t < ntax; t++) num[t] = t;
  for (int k = ntax; k < nodes(); k++) {
    for (int i = ntax; i < nodes(); i++) {
      if (num[i] < 0 && num[tree.desc_first[i]] >= 0 && num[tree.desc_second[i]] >= 0) {
        num[i] = k;
        break;
      }
    }
  }
  f.assign(nodes(), 0);
  s.assign(nodes(), 0);
  anc.assign(nodes(), 0);
  for (int i = ntax; i < nodes(); i++) {
    f[num[i]] = static_cast<int16_t>(num[tree.desc_first[i]]);
    s[num[i]] = static_cast<int16_t>(num[tree.desc_second[i]]);
    anc[num[tree.desc_first[i]]] = anc[num[tree.desc_second[i]]] = static_cast<int16_t>(num[i]);
  }
}

// The current tree is a valid tree in renumbered form.
void expect_renumbered() {
  const int ntax = matrix.ntax, root = 2 * ntax - 2;
  ASSERT_EQ(tree.root, root);
  std::vector<int> seen(nodes(), 0);
  for (int i = ntax; i <= root; i++) {
    for (int c : {tree.desc_first[i], tree.desc_second[i]}) {
      ASSERT_LT(c, i);
      ASSERT_GE(c, 0);
      ASSERT_EQ(tree.anc[c], i);
      seen[c]++;
    }
  }
  for (int i = 0; i < root; i++) ASSERT_EQ(seen[i], 1) << "node " << i;
  EXPECT_EQ(tree.anc[0], root);
}

std::vector<uint16_t> stored(int n) {
  return std::vector<uint16_t>(store.trees[n], store.trees[n] + 2 * matrix.ntax - 2);
}

TEST(TreeStoreCanonical, RenumberFollowsTheLowestReadyNodeRule) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 300; trial++) {
    Fixture fx(4 + trial % 27);
    random_tree(rng);
    Clusters before = tree_clades();
    std::vector<int16_t> f, s, anc;
    renumber_by_scan(f, s, anc);
    renumber_tree();
    expect_renumbered();
    for (int i = matrix.ntax; i < nodes(); i++) {
      ASSERT_EQ(tree.desc_first[i], f[i]) << "trial " << trial;
      ASSERT_EQ(tree.desc_second[i], s[i]) << "trial " << trial;
    }
    EXPECT_EQ(tree_clades(), before);
    EXPECT_EQ(tree.root, nodes() - 1);
    EXPECT_EQ(tree.desc_first[tree.root] == 0 || tree.desc_second[tree.root] == 0, true);
  }
}

TEST(TreeStoreCanonical, RenumberedOrSwappedTreesStoreAsTheSameArray) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 200; trial++) {
    Fixture fx(4 + trial % 20);
    random_tree(rng);
    Clusters shape = tree_clades();
    ASSERT_EQ(put_tree(0), 1);
    const std::vector<uint16_t> first = stored(0);
    // Canonical numbering: taxon 0 beside the root, every parent internal,
    // no bits 14 or 15 with poly off.
    EXPECT_EQ(first[0], nodes() - 1);
    for (int i = 0; i < nodes() - 1; i++) {
      EXPECT_EQ(first[i] & 0xC000, 0);
      EXPECT_GE(first[i], matrix.ntax);
    }
    for (int k = 1; k < 4; k++) {
      if (k == 3) renumber_tree(); else relabel(rng);
      ASSERT_EQ(tree_clades(), shape);
      ASSERT_EQ(put_tree(0), 1);
      ASSERT_EQ(stored(k), first) << "trial " << trial << " variant " << k;
      EXPECT_EQ(same_tree(0, k), 1);
    }
    EXPECT_EQ(store.ntrees, 4);
  }
}

TEST(TreeStoreCanonical, SameTreeMatchesTheClusterSets) {
  // Five taxa: 15 possible trees, so random pairs are often equal.
  std::mt19937 rng(8);
  Fixture fx(5);
  std::vector<Clusters> shapes;
  for (int k = 0; k < 40; k++) {
    random_tree(rng);
    shapes.push_back(tree_clades());
    ASSERT_EQ(put_tree(0), 1);
  }
  int equal_pairs = 0;
  for (int a = 0; a < 40; a++)
    for (int b = 0; b < 40; b++) {
      int want = shapes[a] == shapes[b] ? 1 : 0;
      equal_pairs += want;
      ASSERT_EQ(same_tree(a, b), want) << a << " " << b;
      ASSERT_EQ(stored(a) == stored(b), want == 1);
    }
  EXPECT_GT(equal_pairs, 40);
}

TEST(TreeStoreCanonical, GetTreeGivesTheRenumberedForm) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 100; trial++) {
    Fixture fx(4 + trial % 15);
    std::vector<Clusters> shapes;
    for (int k = 0; k < 5; k++) {
      random_tree(rng);
      shapes.push_back(tree_clades());
      ASSERT_EQ(put_tree(0), 1);
    }
    status_flags &= ~has_current_tree;
    for (int k : {3, 0, 4}) {
      ASSERT_EQ(get_tree(k), 1);
      EXPECT_TRUE(status_flags & has_current_tree);
      expect_renumbered();
      EXPECT_EQ(tree.anc[tree.root], tree.root + 1);
      EXPECT_EQ(tree_clades(), shapes[k]);
      // Loading is a fixed point: storing the loaded tree and loading it
      // again gives the same arrays.
      std::vector<int16_t> f(tree.desc_first, tree.desc_first + nodes());
      ASSERT_EQ(put_tree(0), 1);
      EXPECT_EQ(stored(store.ntrees - 1), stored(k));
      ASSERT_EQ(get_tree(store.ntrees - 1), 1);
      EXPECT_EQ(std::vector<int16_t>(tree.desc_first, tree.desc_first + nodes()), f);
      store.ntrees--;
    }
  }
}

// Six taxa; character 0 groups 1 2 3 and character 1 groups 4 5, so that
// inside (1 2 3) no branch is supported.
struct PolyFixture : Fixture {
  PolyFixture() : Fixture(6, 2) {
    set_char(0, "011100");
    set_char(1, "000011");
  }
  // root(0, X), X = (A, (4 5)), A = first resolution of 1 2 3
  void build(int which) {
    const int n = matrix.ntax;
    join_nodes(n + 4, 4, 5);
    if (which == 0) {
      join_nodes(n, 2, 3);
      join_nodes(n + 1, 1, n);
    } else if (which == 1) {
      join_nodes(n, 1, 2);
      join_nodes(n + 1, n, 3);
    } else {
      // 3 joins (4 5): the group 1 2 3 is broken.
      join_nodes(n, 3, n + 4);
      join_nodes(n + 1, 1, 2);
      join_nodes(n + 2, n + 1, n);
      join_nodes(n + 3, 0, n + 2);
      tree.root = n + 3;
      return;
    }
    join_nodes(n + 2, n + 1, n + 4);
    join_nodes(n + 3, 0, n + 2);
    tree.root = n + 3;
  }
};

TEST(TreeStoreCanonical, PolyMakesTreesDifferingInsideAnUnsupportedRegionEqual) {
  PolyFixture fx;
  settings.ambiguous = 0;
  status_flags |= collapse_unsupported;
  for (int which = 0; which < 3; which++) {
    fx.build(which);
    renumber_tree();
    ASSERT_EQ(put_tree(0), 1);
  }
  // One collapsed node in each of the first two trees, numbered at the top
  // of the internal range; the third tree has a different supported shape.
  for (int k = 0; k < 2; k++) {
    int collapsed = 0;
    for (int i = 0; i < nodes() - 1; i++)
      if (store.trees[k][i] & COLLAPSED_BIT) {
        collapsed++;
        EXPECT_EQ(i, 2 * matrix.ntax - 3);
      }
    EXPECT_EQ(collapsed, 1) << "tree " << k;
  }
  EXPECT_EQ(same_tree(0, 1), 1);
  EXPECT_EQ(same_tree(1, 0), 1);
  EXPECT_EQ(same_tree(0, 2), 0);
  EXPECT_EQ(same_tree(2, 1), 0);
  // The current tree stays dichotomous: loading keeps the full resolution.
  ASSERT_EQ(get_tree(1), 1);
  Clusters loaded = tree_clades();
  fx.build(1);
  renumber_tree();
  EXPECT_EQ(loaded, tree_clades());

  status_flags &= ~collapse_unsupported;
  EXPECT_EQ(same_tree(0, 1), 0);
  store.ntrees = 0;
  for (int which = 0; which < 2; which++) {
    fx.build(which);
    renumber_tree();
    ASSERT_EQ(put_tree(0), 1);
    for (int i = 0; i < nodes() - 1; i++) EXPECT_EQ(store.trees[which][i] & COLLAPSED_BIT, 0);
  }
  EXPECT_EQ(same_tree(0, 1), 0);
}

TEST(TreeStoreCanonical, ConstrainedNodesAreNeverCollapsed) {
  PolyFixture fx;
  status_flags |= collapse_unsupported;
  fx.build(0);
  renumber_tree();
  // The unsupported node is the parent of taxa 2 and 3.
  int node = tree.anc[2];
  ASSERT_EQ(tree.anc[3], node);
  status_flags |= constraints_in_force;
  node_constrained[node] = 1;
  ASSERT_EQ(put_tree(0), 1);
  for (int i = 0; i < nodes() - 1; i++) EXPECT_EQ(store.trees[0][i] & COLLAPSED_BIT, 0);
  // During a search the marks are kept; outside a search and without
  // constraints in force they are cleared.
  status_flags &= ~constraints_in_force;
  searching = 1;
  ASSERT_EQ(put_tree(0), 1);
  searching = 0;
  EXPECT_EQ(node_constrained[node], 1);
  EXPECT_EQ(stored(1), stored(0));
  store.ntrees = 1;
  ASSERT_EQ(put_tree(0), 1);
  EXPECT_EQ(node_constrained[node], 0);
  EXPECT_EQ(same_tree(0, 1), 0);  // compared with poly on: collapse marks differ
  int collapsed = 0;
  for (int i = 0; i < nodes() - 1; i++) collapsed += (store.trees[1][i] & COLLAPSED_BIT) != 0;
  EXPECT_EQ(collapsed, 1);
  status_flags &= ~collapse_unsupported;
}

// Under poly, same_tree equals the comparison of the clusters of supported
// branches, on random trees over a random matrix; renumbered or relabelled
// copies still store identically.
TEST(TreeStoreCanonical, PolySameTreeMatchesSupportedClusters) {
  std::mt19937 rng(21);
  int total_equal = 0;
  for (int round = 0; round < 6; round++) {
    Fixture fx(6 + round % 3, 3);
    for (int c = 0; c < matrix.nchar; c++)
      for (int t = 0; t < matrix.ntax; t++) matrix.node_rows[t][c] = static_cast<StateSet>(1 << (rng() % 2));
    settings.ambiguous = round % 2;
    status_flags |= collapse_unsupported;
    std::vector<Clusters> supported;
    for (int k = 0; k < 30; k++) {
      random_tree(rng);
      renumber_tree();
      ASSERT_EQ(put_tree(0), 1);
      Clusters s;
      for (int i = matrix.ntax; i < nodes(); i++)
        if (i >= tree.root - 1 || !branch_unsupported[i]) s.insert(clade_taxa(i));
      supported.push_back(s);
      relabel(rng);
      renumber_tree();
      ASSERT_EQ(put_tree(0), 1);
      ASSERT_EQ(stored(store.ntrees - 1), stored(store.ntrees - 2));
      store.ntrees--;
    }
    int equal_pairs = 0;
    for (int a = 0; a < 30; a++)
      for (int b = 0; b < 30; b++) {
        int want = supported[a] == supported[b] ? 1 : 0;
        equal_pairs += want && a != b;
        ASSERT_EQ(same_tree(a, b), want) << "round " << round << ": " << a << " " << b;
      }
    total_equal += equal_pairs;
    status_flags &= ~collapse_unsupported;
  }
  EXPECT_GT(total_equal, 20);
}

TEST(TreeStore, CreationSizes) {
  {
    Fixture fx(5);
    EXPECT_EQ(store.nbuffers, 1001);
    EXPECT_EQ(store.capacity, 1000);
    EXPECT_EQ(store.maxtrees, 50);
    EXPECT_EQ(store.ntrees, 0);
  }
  {
    store.max_start_trees = 20;
    Fixture fx(5, 1, 10);  // hold 10 before the matrix
    EXPECT_EQ(store.nbuffers, 11);
    EXPECT_EQ(store.capacity, 10);
    EXPECT_EQ(store.maxtrees, 10);
    EXPECT_EQ(store.max_start_trees, 10);
  }
  EXPECT_EQ(store.capacity, NO_MATRIX_CAPACITY);
  EXPECT_EQ(store.maxtrees, 0);
  EXPECT_EQ(store.ntrees, 0);
  store.max_start_trees = 20;
  {
    // Memory runs out after 30 buffers: the last two obtained are given back.
    tree_buffer_limit = 30;
    Fixture fx(5);
    EXPECT_EQ(store.nbuffers, 28);
    EXPECT_EQ(store.capacity, 27);
    EXPECT_EQ(store.maxtrees, 27);
    EXPECT_EQ(store.max_start_trees, 20);
  }
}

TEST(TreeStore, ResizeKeepsTheReserveSlot) {
  std::mt19937 rng(1);
  Fixture fx(6);
  EXPECT_EQ(resize_store(1000), 1);  // the capacity: only maxtrees changes
  EXPECT_EQ(store.maxtrees, 1000);
  EXPECT_EQ(store.nbuffers, 1001);
  for (int k = 0; k < 8; k++) {
    random_tree(rng);
    put_tree(0);
  }
  std::vector<uint16_t> third = stored(3);
  resize_store(5);
  EXPECT_EQ(store.nbuffers, 7);
  EXPECT_EQ(store.capacity, 5);
  EXPECT_EQ(store.maxtrees, 5);
  EXPECT_EQ(store.max_start_trees, 5);
  resize_store(2000);
  EXPECT_EQ(store.nbuffers, 2002);
  EXPECT_EQ(store.capacity, 2000);
  EXPECT_EQ(stored(3), third);
  for (int i = 0; i < store.nbuffers; i++) ASSERT_NE(store.trees[i], nullptr);
  // Memory runs out while growing: the store keeps what it obtained.
  tree_buffer_limit = 2500;
  resize_store(3000);
  EXPECT_EQ(store.nbuffers, 2500);
  EXPECT_EQ(store.capacity, 2498);
  EXPECT_EQ(store.maxtrees, 2498);
  tree_buffer_limit = -1;
}

TEST(TreeStore, HugeHoldStopsAtTheMemoryBudget) {
  // hold 2000000000 must not ask the system for the whole amount: past the
  // budget the store behaves as if memory had run out.
  Fixture fx(4);
  const size_t saved = tree_store_budget;
  tree_store_budget = 100000;  // 2272 buffers of 4 taxa (8 + 20 + 16 bytes each)
  EXPECT_EQ(resize_store(2000000000), 1);
  EXPECT_EQ(store.nbuffers, 2272);
  EXPECT_EQ(store.capacity, 2270);
  EXPECT_EQ(store.maxtrees, 2270);
  tree_store_budget = saved;
}

TEST(TreeStore, DeleteMovesLaterTreesDown) {
  std::mt19937 rng(4);
  Fixture fx(7);
  std::vector<std::vector<uint16_t>> arrays;
  for (int k = 0; k < 5; k++) {
    random_tree(rng);
    put_tree(0);
    arrays.push_back(stored(k));
  }
  resume_tree = 3;
  set_consensus_cache(2);
  ASSERT_EQ(delete_tree(1), 1);
  EXPECT_EQ(store.ntrees, 4);
  EXPECT_EQ(stored(0), arrays[0]);
  EXPECT_EQ(stored(1), arrays[2]);
  EXPECT_EQ(stored(3), arrays[4]);
  EXPECT_EQ(resume_tree, -1);
  EXPECT_EQ(consensus_cache_state(), 0);
  resume_tree = 1;
  ASSERT_EQ(delete_tree(3), 1);
  EXPECT_EQ(resume_tree, 1);
  EXPECT_EQ(store.ntrees, 3);
  resume_tree = -1;
}

TEST(TreeStore, ParkSaveAndRestore) {
  std::mt19937 rng(9);
  Fixture fx(9);
  for (int k = 0; k < 3; k++) {
    random_tree(rng);
    put_tree(0);
  }
  random_tree(rng);
  renumber_tree();
  status_flags |= has_current_tree;
  Clusters current = tree_clades();
  std::vector<int16_t> f(tree.desc_first, tree.desc_first + nodes());
  std::vector<int16_t> s(tree.desc_second, tree.desc_second + nodes());
  park_current_tree();
  EXPECT_EQ(store.ntrees, 3);
  save_tree();
  ASSERT_EQ(get_tree(0), 1);
  restore_tree();
  expect_renumbered();
  EXPECT_EQ(std::vector<int16_t>(tree.desc_first + matrix.ntax, tree.desc_first + nodes()),
            std::vector<int16_t>(f.begin() + matrix.ntax, f.end()));
  EXPECT_EQ(std::vector<int16_t>(tree.desc_second + matrix.ntax, tree.desc_second + nodes()),
            std::vector<int16_t>(s.begin() + matrix.ntax, s.end()));
  ASSERT_EQ(get_tree(1), 1);
  ASSERT_EQ(get_tree(store.ntrees), 1);  // the parked tree
  EXPECT_EQ(tree_clades(), current);
}

}  // namespace
