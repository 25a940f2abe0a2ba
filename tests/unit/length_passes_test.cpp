// The whole-tree passes of the length engine against independent oracles:
// a brute-force minimum-cost assignment of states 0-9 (dynamic programming
// over the tree) for the steps, the preliminary sets at the root and the
// sets of states that some most parsimonious assignment gives each node.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "io/settings.h"
#include "matrix/matrix.h"
#include "held_matrix.h"
#include "oracle.h"
#include "length/length.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

// A matrix and a working tree held by the test itself.
struct Fixture : HeldMatrix {
  Fixture(int ntax, int nchar) {
    release_length_arrays();
    hold_matrix(ntax, nchar, nchar + 3, 0, 0);  // rows need not be packed
    hold_tree();
    EXPECT_EQ(allocate_length_arrays(), 1);
  }
  ~Fixture() { release_length_arrays(); }
};

// Least cost of the subtree of each node with the node in each state.
StateCosts inside_costs(int c) { return oracle_down(working_oracle_tree(), matrix_column(c), column_additive(c)); }

StateSet random_interval(std::mt19937& rng, int nstates) {
  int lo = rng() % nstates, hi = rng() % nstates;
  if (lo > hi) std::swap(lo, hi);
  return static_cast<StateSet>(((2u << hi) - 1) & ~((1u << lo) - 1));
}

// Random entries: single states mostly, some polymorphic sets (intervals
// for additive characters, where the set rules are exact), some missing.
void random_matrix(std::mt19937& rng, bool any_additive) {
  for (int c = 0; c < matrix.nchar; c++) {
    bool additive = any_additive && rng() % 2;
    int nstates = 2 + rng() % 8;
    chars.flags[c] = static_cast<uint16_t>((additive ? 0 : nonadditive) | (rng() % 5 ? informative : 0) |
                                           (rng() % 7 ? 0 : inactive));
    chars.weight[c] = static_cast<int16_t>(rng() % 4);
    for (int t = 0; t < matrix.ntax; t++) {
      int kind = rng() % 10;
      StateSet s;
      if (kind == 0) s = MISSING;
      else if (kind == 1) s = additive ? random_interval(rng, nstates)
                                       : static_cast<StateSet>((rng() % ((1u << nstates) - 1)) + 1);
      else s = static_cast<StateSet>(1u << (rng() % nstates));
      matrix.node_rows[t][c] = s;
    }
  }
}

TEST(LengthPasses, StepsAndSetsMatchBruteForce) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 60; trial++) {
    int ntax = 4 + trial % 9;
    int nchar = 1 + rng() % 40;
    Fixture f(ntax, nchar);
    random_matrix(rng, trial % 3 != 0);
    random_postorder_tree(rng);
    optimize(1);
    int expected_length = 0;
    std::vector<StateSet> root_prelim(nchar);
    for (int c = 0; c < nchar; c++) {
      auto in = inside_costs(c);
      int best = *std::min_element(in[tree.root].begin(), in[tree.root].end());
      ASSERT_EQ(chars.tree_steps[c], best) << "trial " << trial << " char " << c;
      ASSERT_EQ(matrix.node_rows[tree.root][c], cheapest_states(in[tree.root])) << "trial " << trial;
      if (chars.flags[c] & informative) expected_length += best * chars.weight[c];
      root_prelim[c] = matrix.node_rows[tree.root][c];
    }
    ASSERT_EQ(tree_length(), expected_length) << "trial " << trial;
    optimize(2);
    for (int c = 0; c < nchar; c++) {
      auto in = inside_costs(c);
      auto out = oracle_up(working_oracle_tree(), in, column_additive(c));
      ASSERT_EQ(matrix.node_rows[tree.root][c], root_prelim[c]);
      for (int v = ntax; v < tree.root; v++)
        ASSERT_EQ(matrix.node_rows[v][c], mpr_states(in, out, v))
            << "trial " << trial << " char " << c << " node " << v;
    }
  }
}

// The passes over rows must give exactly what the single-character rules
// give, also for sets the oracle above does not cover (additive characters
// with gaps in their polymorphic sets).
TEST(LengthPasses, RowPassesFollowTheCharacterRules) {
  std::mt19937 rng(777);
  for (int trial = 0; trial < 40; trial++) {
    int ntax = 4 + rng() % 20;
    int nchar = 1 + rng() % 70;
    Fixture f(ntax, nchar);
    random_postorder_tree(rng);
    for (int c = 0; c < nchar; c++) {
      chars.flags[c] = static_cast<uint16_t>((rng() % 3 ? 0 : nonadditive) | informative);
      for (int t = 0; t < ntax; t++) {
        StateSet s = static_cast<StateSet>(rng() % 4 ? 1u << (rng() % 10) : 1 + rng() % 0x3FF);
        matrix.node_rows[t][c] = s;
      }
    }
    std::vector<std::vector<StateSet>> want(matrix.nodes, std::vector<StateSet>(nchar));
    std::vector<int> steps(nchar, 0);
    for (int v = 0; v < matrix.nodes; v++)
      for (int c = 0; c < nchar; c++) {
        bool additive = !(chars.flags[c] & nonadditive);
        want[v][c] = v < ntax ? matrix.node_rows[v][c]
                              : down_rule(want[tree.desc_first[v]][c], want[tree.desc_second[v]][c], additive, &steps[c]);
      }
    optimize(1);
    for (int c = 0; c < nchar; c++) {
      ASSERT_EQ(chars.tree_steps[c], steps[c]);
      for (int v = ntax; v < matrix.nodes; v++) ASSERT_EQ(matrix.node_rows[v][c], want[v][c]);
    }
    for (int v = tree.root - 1; v >= ntax; v--)
      for (int c = 0; c < nchar; c++)
        want[v][c] = up_rule(want[tree.anc[v]][c], want[v][c], want[tree.desc_first[v]][c],
                             want[tree.desc_second[v]][c], !(chars.flags[c] & nonadditive));
    optimize(3);
    for (int v = ntax; v < matrix.nodes; v++)
      for (int c = 0; c < nchar; c++) ASSERT_EQ(matrix.node_rows[v][c], want[v][c]) << v << " " << c;
    // optimize_selected recomputes just the marked characters.
    for (int c = 0; c < nchar; c++) char_mark[c] = c % 2;
    for (int v = ntax; v < matrix.nodes; v++)
      for (int c = 0; c < nchar; c++) matrix.node_rows[v][c] = 0;
    optimize_selected();
    for (int v = ntax; v < matrix.nodes; v++)
      for (int c = 0; c < nchar; c++) ASSERT_EQ(matrix.node_rows[v][c], c % 2 ? want[v][c] : 0);
  }
}

// The literal scan of the additive rule against its closed form used by the
// row passes, for every pair of non-empty sets.
TEST(LengthPasses, AdditiveUnionForEveryPairOfSets) {
  Fixture f(4, 1023);
  join_nodes(4, 1, 2);
  join_nodes(5, 3, 4);
  join_nodes(6, 0, 5);
  tree.root = 6;
  for (int c = 0; c < 1023; c++) {
    chars.flags[c] = informative;
    matrix.node_rows[0][c] = matrix.node_rows[3][c] = MISSING;
  }
  for (int a = 1; a <= 0x3FF; a++) {
    for (int c = 0; c < 1023; c++) {
      matrix.node_rows[1][c] = static_cast<StateSet>(a);
      matrix.node_rows[2][c] = static_cast<StateSet>(c + 1);
    }
    optimize(1);
    for (int c = 0; c < 1023; c++) {
      int steps = 0;
      StateSet want = down_rule(static_cast<StateSet>(a), static_cast<StateSet>(c + 1), true, &steps);
      if (matrix.node_rows[4][c] != want || chars.tree_steps[c] != steps)
        FAIL() << "sets " << a << " and " << c + 1;
    }
  }
}

TEST(LengthPasses, EdgeCases) {
  Fixture f(4, 3);
  join_nodes(4, 1, 2);
  join_nodes(5, 3, 4);
  join_nodes(6, 0, 5);
  tree.root = 6;
  // character 0: non-additive {0},{1}; character 1: additive {1},{4};
  // character 2: a missing entry against anything.
  chars.flags[1] = informative;
  const StateSet entries[4][3] = {{1, 2, 8}, {1, 2, MISSING}, {2, 16, 8}, {1, 2, 8}};
  for (int t = 0; t < 4; t++)
    for (int c = 0; c < 3; c++) matrix.node_rows[t][c] = entries[t][c];
  chars.weight[1] = 2;
  EXPECT_EQ(tree_length(), 1 + 2 * 3);
  EXPECT_EQ(chars.tree_steps[2], 0);
  EXPECT_EQ(matrix.node_rows[4][0], 0x3);
  EXPECT_EQ(matrix.node_rows[4][1], 0x1E);
  EXPECT_EQ(matrix.node_rows[4][2], 8);
  EXPECT_EQ(chars.tree_steps[0], 1);
  EXPECT_EQ(chars.tree_steps[1], 3);
  // Missing entries never add a step.
  for (StateSet s = 1; s <= MISSING; s++) {
    int steps = 0;
    down_rule(s, MISSING, true, &steps);
    down_rule(MISSING, s, false, &steps);
    ASSERT_EQ(steps, 0);
  }
}

TEST(LengthPasses, NonCountingCharactersAreFreeAfterInsertionAndSwapPreparation) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 10; trial++) {
    Fixture f(9, 37);
    random_matrix(rng, true);
    random_postorder_tree(rng);
    int len = tree_length();
    std::vector<int16_t> steps(chars.tree_steps, chars.tree_steps + 37);
    for (int prep = 0; prep < 2; prep++) {
      int result = prep ? (prepare_swap(), base_length) : optimize_for_insertion();
      ASSERT_EQ(result, len);
      for (int v = matrix.ntax; v <= tree.root; v++)
        for (int c = 0; c < 37; c++) {
          if (!(chars.flags[c] & informative)) {
            ASSERT_EQ(matrix.node_rows[v][c], MISSING);
          }
          if (prep) {
            ASSERT_EQ(ref_finals[v][c], matrix.node_rows[v][c]);
          }
        }
    }
    // The swap preparation keeps the preliminary sets, the charged costs and
    // the steps of the tree.
    EXPECT_EQ(tree.anc[tree.root], tree.root);
    std::vector<StateSet> prelim(37);
    int charged = 0;
    optimize(1);
    for (int v = matrix.ntax; v <= tree.root; v++)
      for (int c = 0; c < 37; c++) {
        ASSERT_EQ(prelim_sets[v][c], matrix.node_rows[v][c]);
        if (chars.flags[c] & informative) charged += node_cost[v][c];
      }
    for (int t = 0; t < matrix.ntax; t++) EXPECT_EQ(prelim_sets[t], matrix.node_rows[t]);
    EXPECT_EQ(charged, len);
    for (int c = 0; c < 37; c++) EXPECT_EQ(base_steps[c], (chars.flags[c] & informative) ? steps[c] : 0);
  }
}

// Branches of (0,(1,(2,(3,(4,5))))) for characters that change on given
// branches.  Nodes: 6=(4,5) 7=(3,6) 8=(2,7) 9=(1,8) 10=root.
TEST(LengthPasses, UnsupportedBranchesAndClasses) {
  Fixture f(6, 3);
  join_nodes(6, 4, 5);
  join_nodes(7, 3, 6);
  join_nodes(8, 2, 7);
  join_nodes(9, 1, 8);
  join_nodes(10, 0, 9);
  tree.root = 10;
  // 0: {4,5} differ from the rest: a change on the branch below node 6.
  // 1: taxa 3,4,5 = {1}, taxon 2 = {0,1}, taxa 0,1 = {0}: the final sets
  //    are {1} at 6 and 7, {0,1} at 8 and {0} at 9, so the branches below
  //    7 and 8 change only ambiguously.
  // 2: not counting; it changes everywhere.
  const StateSet entries[6][3] = {{1, 1, 1}, {1, 1, 2}, {1, 3, 1}, {1, 2, 2}, {2, 2, 1}, {2, 2, 2}};
  for (int t = 0; t < 6; t++)
    for (int c = 0; c < 3; c++) matrix.node_rows[t][c] = entries[t][c];
  chars.flags[2] = nonadditive;
  struct Case {
    int ambiguous, qcollapse;
    int16_t unsupported[3];  // nodes 6, 7, 8
    int16_t cls[3];
  } cases[] = {
      {0, 0, {0, 1, 1}, {2, 0, 0}},
      {0, 1, {0, 1, 1}, {2, 1, 1}},
      {1, 0, {0, 0, 0}, {2, 2, 2}},
  };
  for (const Case& k : cases) {
    settings.ambiguous = k.ambiguous;
    settings.qcollapse = k.qcollapse;
    mark_unsupported(false);
    classify_branches();
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(branch_unsupported[6 + i], k.unsupported[i]) << "node " << 6 + i;
      EXPECT_EQ(branch_class[6 + i], k.cls[i]) << "node " << 6 + i;
    }
    EXPECT_EQ(branch_class[10], 2);
  }
  settings.ambiguous = 0;
  settings.qcollapse = 0;
}

}  // namespace
