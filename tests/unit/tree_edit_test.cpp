// Tree editing engines: the step differences that swap lists against the
// lengths of the moved trees (by the brute-force oracle), the constrained
// listing against the moves that keep the constraint groups, and the random
// trees and moves of ranswap (valid trees, the same for the same seed).
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "io/settings.h"
#include "length/length.h"
#include "matrix/matrix.h"
#include "oracle.h"
#include "support/constraints.h"
#include "support/tree_edit.h"
#include "test_support.h"
#include "trees/clade_move.h"
#include "trees/tree_store.h"

namespace {

// A random tree of the loaded matrix, in renumbered form.
void random_tree(std::mt19937& rng) {
  const int ntax = matrix.ntax;
  std::vector<int> pool;
  for (int t = 1; t < ntax; t++) pool.push_back(t);
  int next = ntax;
  const int last = join_at_random(pool, pick_in_turn(modulo_draw(rng)), [&](int a, int b) {
    join_nodes(next, a, b);
    return next++;
  });
  tree.root = next;
  join_nodes(tree.root, 0, last);
  tree.anc[tree.root] = static_cast<int16_t>(tree.root + 1);
  renumber_tree();
  status_flags |= has_current_tree;
}

// The weighted length of the current tree over every character, by the
// oracle (the uninformative characters add the same on every tree).
int oracle_total() {
  const OracleTree t = working_oracle_tree();
  int total = 0;
  for (int c = 0; c < matrix.nchar; c++)
    total += chars.weight[c] * oracle_length(t, matrix_column(c), column_additive(c));
  return total;
}

struct SavedTree {
  std::vector<int16_t> anc, first, second;
  SavedTree() {
    const int n = 2 * matrix.ntax;
    anc.assign(tree.anc, tree.anc + n);
    first.assign(tree.desc_first, tree.desc_first + n);
    second.assign(tree.desc_second, tree.desc_second + n);
  }
  bool same() const {
    const int n = 2 * matrix.ntax - 1;
    for (int i = 0; i < n; i++)
      if (tree.anc[i] != anc[i] || (i >= matrix.ntax && (tree.desc_first[i] != first[i] ||
                                                         tree.desc_second[i] != second[i])))
        return false;
    return true;
  }
  void restore() const {
    std::copy(anc.begin(), anc.end(), tree.anc);
    std::copy(first.begin(), first.end(), tree.desc_first);
    std::copy(second.begin(), second.end(), tree.desc_second);
    tree.root = 2 * matrix.ntax - 2;
  }
};

// The clades of the current tree as taxon sets.
std::set<std::vector<char>> clades() { return tree_clades(); }

struct MatrixKind {
  const char* name;
  int nstates, missing_pct, poly_pct;
  bool additive;
};

class StepDifferences : public ::testing::TestWithParam<MatrixKind> {};

// Every clade of random trees: the listed destinations are exactly the
// moves move_clade makes, each difference is the oracle's length of the
// moved tree minus the original, and the tree comes back unchanged.
TEST_P(StepDifferences, EqualTheLengthsOfTheMovedTrees) {
  const MatrixKind kind = GetParam();
  std::mt19937 rng(20261218);
  for (int round = 0; round < 12; round++) {
    const int ntax = 5 + round % 5;
    const int nchar = 7;
    load_cells(random_cells(rng, ntax, nchar, kind.nstates, kind.missing_pct, kind.poly_pct),
               kind.additive ? "aanaana" : "n");
    random_tree(rng);
    const int root = tree.root;
    const int original = oracle_total();
    std::vector<int> diffs(root + 1);
    std::vector<uint8_t> listed(root + 1);
    for (int c = 1; c <= root - 2; c++) {
      const SavedTree before;
      step_differences(c, -1, diffs.data(), listed.data());
      ASSERT_TRUE(before.same()) << "clade " << c;
      for (int d = 1; d < root; d++) {
        const bool moved = move_clade(c, d) != 0;
        ASSERT_EQ(moved, listed[d] != 0) << "clade " << c << " to " << d;
        if (!moved) continue;
        renumber_tree();
        EXPECT_EQ(diffs[d], oracle_total() - original)
            << kind.name << ", round " << round << ": clade " << c << " to " << d;
        before.restore();
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StepDifferences,
                         ::testing::Values(MatrixKind{"nonadditive", 3, 0, 0, false},
                                           MatrixKind{"additive", 4, 0, 0, true},
                                           MatrixKind{"missing", 3, 15, 0, true},
                                           MatrixKind{"polymorphic", 3, 10, 15, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The tree text of the current tree with parentheses only around `groups`
// (and the root), for force.
std::string group_text(int node, const std::vector<char>& groups) {
  if (node < matrix.ntax) return std::to_string(node);
  const std::string inner = group_text(tree.desc_first[node], groups) + " " +
                            group_text(tree.desc_second[node], groups);
  return groups[node] || node == tree.root ? "(" + inner + ")" : inner;
}

// Whether every constraint group is a clade of the current tree.
bool keeps(const std::set<std::vector<char>>& groups) {
  const auto now = clades();
  for (const auto& g : groups)
    if (!now.count(g)) return false;
  return true;
}

// With constraints, swap lists exactly the moves that keep every group.
TEST(StepDifferencesConstrained, ListTheMovesThatKeepTheGroups) {
  std::mt19937 rng(7);
  int kept_moves = 0, broken_moves = 0;
  for (int round = 0; round < 10; round++) {
    const int ntax = 6 + round % 4;
    load_cells(random_cells(rng, ntax, 5, 3, 0, 0), "n");
    random_tree(rng);
    const int root = tree.root;
    std::vector<char> chosen(root + 1, 0);
    std::set<std::vector<char>> groups;
    for (int k = 0; k < 2; k++) {
      const int node = ntax + static_cast<int>(rng() % (ntax - 2));
      chosen[node] = 1;
      groups.insert(clade_taxa(node));
    }
    const std::string text = group_text(root, chosen) + ";\n;\n";
    const SavedTree start;
    ASSERT_EQ(run_handler(cmd_force, "force", text), 1) << text;
    start.restore();
    renumber_tree();
    ASSERT_TRUE(constraint_groups() > 0);
    std::vector<int> diffs(root + 1);
    std::vector<uint8_t> listed(root + 1);
    for (int c = 1; c <= root - 2; c++) {
      const SavedTree before;
      const bool fits = check_monophyly(0) == 1;
      ASSERT_TRUE(fits);
      std::copy(group_node_marks, group_node_marks + root + 1, edit_arrays.group);
      const int top = swap_group_top(c);
      step_differences(c, top, diffs.data(), listed.data());
      ASSERT_TRUE(before.same());
      for (int d = 1; d < root; d++) {
        bool kept = false;
        if (move_clade(c, d)) {
          renumber_tree();
          kept = keeps(groups);
          before.restore();
        }
        EXPECT_EQ(kept, listed[d] != 0) << text << "clade " << c << " to " << d;
        (kept ? kept_moves : broken_moves)++;
      }
    }
  }
  EXPECT_GT(kept_moves, 100);
  EXPECT_GT(broken_moves, 100);
}

// Whether the current tree is a rooted binary tree of every taxon, with the
// outgroup on the root and in renumbered form.
bool valid_tree() {
  const int ntax = matrix.ntax, root = tree.root;
  if (root != 2 * ntax - 2 || tree.anc[0] != root) return false;
  std::vector<int> seen(root + 1, 0);
  for (int i = ntax; i <= root; i++) {
    const int a = tree.desc_first[i], b = tree.desc_second[i];
    if (a < 0 || b < 0 || a >= i || b >= i || a == b) return false;
    if (tree.anc[a] != i || tree.anc[b] != i) return false;
    seen[a]++;
    seen[b]++;
  }
  for (int i = 0; i < root; i++)
    if (seen[i] != 1) return false;
  return true;
}

std::vector<std::vector<uint16_t>> stored_trees(int from) {
  std::vector<std::vector<uint16_t>> trees;
  for (int i = from; i < store.ntrees; i++)
    trees.emplace_back(store.trees[i], store.trees[i] + 2 * matrix.ntax - 1);
  return trees;
}

TEST(RandomTrees, AreValidAndTheSameForTheSameSeed) {
  std::mt19937 rng(3);
  load_cells(random_cells(rng, 9, 4, 3, 0, 0), "n");
  store.maxtrees = 40;
  status_flags |= collapse_unsupported;
  random_seed(55);
  add_random_trees(20);
  ASSERT_EQ(store.ntrees, 20);
  EXPECT_TRUE(status_flags & has_current_tree);
  std::set<std::vector<uint16_t>> distinct;
  for (int i = 0; i < 20; i++) {
    get_tree(i);
    EXPECT_TRUE(valid_tree()) << "tree " << i;
    distinct.insert(stored_trees(i)[0]);
  }
  EXPECT_GT(distinct.size(), 10u);  // 135135 trees of 9 taxa: hardly a repeat
  const auto first = stored_trees(0);
  random_seed(55);
  add_random_trees(20);
  ASSERT_EQ(store.ntrees, 40);
  EXPECT_EQ(stored_trees(20), first);
  // The first new tree is made current; poly is given back.
  EXPECT_TRUE(status_flags & collapse_unsupported);
}

TEST(RandomMoves, KeepAValidTreeAndRepeatWithTheSeed) {
  std::mt19937 rng(4);
  load_cells(random_cells(rng, 8, 4, 3, 0, 0), "n");
  random_tree(rng);
  const SavedTree start;
  const auto initial = clades();
  random_seed(99);
  EXPECT_EQ(random_moves(25), 25);
  EXPECT_TRUE(valid_tree());
  const auto after = clades();
  EXPECT_NE(after, initial);
  start.restore();
  random_seed(99);
  random_moves(25);
  EXPECT_EQ(clades(), after);
}

}  // namespace
