// The light SPR of the quick rearrangement, in process:
// - spr_clip_update against a minimum-cost oracle: the length of both parts,
//   the final sets of the remaining tree (the states of each node in some
//   most parsimonious reconstruction), the subtree's root sets, the step
//   bookkeeping, and the restoration afterwards;
// - quick_rearrange leaves a tree that no move of a rooted subtree makes
//   shorter, never lengthens a tree, gives the same tree for the same seed,
//   and on a tree it cannot improve makes exactly root - 2 clippings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "interp/program_state.h"
#include "io/settings.h"
#include "interp/storage.h"
#include "matrix/matrix.h"
#include "length/length.h"
#include "search/quick_rearrange.h"
#include "search/swap_engine.h"
#include "oracle.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {


// Random entries: states 0..nstates-1, some missing, some polymorphic in
// the non-additive characters.
std::vector<std::vector<StateSet>> random_cells(std::mt19937& rng, int ntax, const std::string& kinds,
                                                int missing_pct, int poly_pct) {
  std::vector<std::vector<StateSet>> cells(ntax, std::vector<StateSet>(kinds.size()));
  for (size_t c = 0; c < kinds.size(); c++) {
    const int nstates = kinds[c] == 'a' ? 4 : 3;
    for (int t = 0; t < ntax; t++) {
      const int r = static_cast<int>(rng() % 100);
      StateSet e = static_cast<StateSet>(1u << (rng() % nstates));
      if (r < missing_pct) {
        e = MISSING;
      } else if (kinds[c] == 'n' && r < missing_pct + poly_pct) {
        e |= static_cast<StateSet>(1u << (rng() % nstates));
      }
      cells[t][c] = e;
    }
  }
  return cells;
}

// A random binary tree in the working tree, renumbered.
void random_tree(std::mt19937& rng) {
  const int ntax = matrix.ntax, root = 2 * ntax - 2;
  std::vector<int> parent(2 * ntax - 1, -1);
  int16_t* d1 = tree.desc_first;
  int16_t* d2 = tree.desc_second;
  auto link = [&](int p, int a, int b) {
    d1[p] = static_cast<int16_t>(a);
    d2[p] = static_cast<int16_t>(b);
    parent[a] = parent[b] = p;
  };
  link(root, 0, ntax);
  link(ntax, 1, 2);
  std::vector<int> branches{ntax, 1, 2};
  int next = ntax + 1;
  for (int t = 3; t < ntax; t++) {
    const int e = branches[rng() % branches.size()];
    const int p = parent[e];
    const int v = next++;
    if (d1[p] == e) {
      d1[p] = static_cast<int16_t>(v);
    } else {
      d2[p] = static_cast<int16_t>(v);
    }
    parent[v] = p;
    link(v, e, t);
    branches.push_back(v);
    branches.push_back(t);
  }
  tree.root = root;
  renumber_tree();
  status_flags |= has_current_tree;
}

// Minimum-cost assignments over states 0..9 on the tree below `top` as the
// working arrays describe it.
struct Dp {
  StateCosts down, up;
};

Dp solve(int top, int c) {
  const OracleTree t = working_oracle_tree(top);
  Dp dp;
  dp.down = oracle_down(t, matrix_column(c), column_additive(c));
  dp.up = oracle_up(t, dp.down, column_additive(c));
  return dp;
}

int dp_length(const Dp& dp, int top) { return *std::min_element(dp.down[top].begin(), dp.down[top].end()); }

class QuickRearrange : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    status_flags &= ~collapse_unsupported;  // poly off: no branch collapsed
    settings.break_mode = 0;
  }
  void TearDown() override { reset_program_state(); }
};

TEST_F(QuickRearrange, ClipUpdateMatchesTheMinimumCostOracleAndRestores) {
  std::mt19937 rng(11);
  for (int round = 0; round < 6; round++) {
    const int ntax = 6 + round;
    const std::string kinds = round % 2 ? "nnannannaannnnan" : "annnnnanannannnn";
    std::vector<int> weights(kinds.size());
    for (int& w : weights) w = 1 + static_cast<int>(rng() % 3);
    load_cells(random_cells(rng, ntax, kinds, 12, 12), kinds, weights);
    random_tree(rng);
    prepare_swap();
    fill_observed_states();
    const int nchar = matrix.nchar, root = tree.root;
    for (int k = 0; k < nchar; k++) char_base[k] = static_cast<int16_t>(chars.weight[k] * chars.tree_steps[k]);
    // Snapshot of the prepared sets.
    std::vector<std::vector<StateSet>> finals(root + 1), prelims(root + 1);
    for (int i = 0; i <= root; i++) {
      finals[i].assign(matrix.node_rows[i], matrix.node_rows[i] + nchar);
      prelims[i].assign(prelim_sets[i], prelim_sets[i] + nchar);
    }
    const int full_length = base_length;

    for (int c = 1; c <= root - 2; c++) {
      SCOPED_TRACE("round " + std::to_string(round) + " clipping " + std::to_string(c));
      int16_t* anc = tree.anc;
      int16_t* d1 = tree.desc_first;
      int16_t* d2 = tree.desc_second;
      const int p = anc[c], g = anc[p];
      const int s = d1[p] == c ? d2[p] : d1[p];
      const int t = d1[g] == p ? d2[g] : d1[g];
      const int16_t old_g1 = d1[g], old_g2 = d2[g], old_p1 = d1[p], old_p2 = d2[p];
      anc[p] = static_cast<int16_t>(p);
      anc[s] = static_cast<int16_t>(g);
      d1[p] = d2[p] = static_cast<int16_t>(c);
      d1[g] = static_cast<int16_t>(s);
      d2[g] = static_cast<int16_t>(t);
      const int l0 = spr_clip_update(c, s);

      int expected = 0, saving = 0;
      for (int k = 0; k < nchar; k++) {
        if (!is_counting(k)) continue;
        const int w = chars.weight[k];
        const Dp rest = solve(root, k);
        const Dp sub = solve(c, k);
        const bool skipped = matrix.node_rows[c][k] == observed_states[k];
        const int part = skipped ? chars.tree_steps[k] : dp_length(rest, root) + dp_length(sub, c);
        expected += w * part;
        saving += w * (chars.tree_steps[k] - part);
        EXPECT_EQ(char_after_clip[k], w * part) << "char " << k;
        if (c >= ntax) {
          EXPECT_EQ(matrix.node_rows[c][k], cheapest_states(sub.down[c])) << "char " << k;
        }
        if (skipped) continue;
        std::vector<int> stack{root};
        while (!stack.empty()) {
          const int x = stack.back();
          stack.pop_back();
          if (x < ntax) continue;
          EXPECT_EQ(matrix.node_rows[x][k], mpr_states(rest.down, rest.up, x)) << "char " << k << " node " << x;
          stack.push_back(d1[x]);
          stack.push_back(d2[x]);
        }
      }
      EXPECT_EQ(l0, expected);
      EXPECT_EQ(clip_saving, saving);
      EXPECT_EQ(full_length - l0, saving);

      // Put back and restore: the prepared sets return.
      d1[g] = old_g1;
      d2[g] = old_g2;
      d1[p] = old_p1;
      d2[p] = old_p2;
      anc[p] = static_cast<int16_t>(g);
      anc[s] = static_cast<int16_t>(p);
      restore_clip_finals();
      for (int i = ntax; i <= root; i++) {
        ASSERT_TRUE(std::equal(finals[i].begin(), finals[i].end(), matrix.node_rows[i])) << "node " << i;
        ASSERT_TRUE(std::equal(prelims[i].begin(), prelims[i].end(), prelim_sets[i])) << "node " << i;
      }
      for (int i = 0; i <= root; i++) ASSERT_EQ(touched[i], 0);
    }
  }
}

// The working tree's descendant arrays, to compare trees and to undo moves.
struct Snapshot {
  std::vector<int16_t> d1, d2;
  static Snapshot take() {
    Snapshot s;
    s.d1.assign(tree.desc_first, tree.desc_first + 2 * matrix.ntax - 1);
    s.d2.assign(tree.desc_second, tree.desc_second + 2 * matrix.ntax - 1);
    return s;
  }
  // The groups of the tree as taxon masks (the order of descendants aside).
  std::vector<uint64_t> groups() const {
    const int ntax = matrix.ntax;
    std::vector<uint64_t> mask(2 * ntax - 1, 0), out;
    for (int i = 0; i < ntax; i++) mask[i] = 1ull << i;
    for (int i = ntax; i < 2 * ntax - 1; i++) {
      mask[i] = mask[d1[i]] | mask[d2[i]];
      out.push_back(mask[i]);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  void put() const {
    for (int i = matrix.ntax; i < 2 * matrix.ntax - 1; i++) {
      tree.desc_first[i] = d1[i];
      tree.desc_second[i] = d2[i];
      tree.anc[d1[i]] = static_cast<int16_t>(i);
      tree.anc[d2[i]] = static_cast<int16_t>(i);
    }
    tree.root = 2 * matrix.ntax - 2;
    tree.anc[tree.root] = static_cast<int16_t>(tree.root + 1);
  }
};

// The shortest tree reachable from the working tree by moving one rooted
// subtree (clippings 1 .. root-2, every branch of the rest below the root but
// taxon 0's), by full length calculations.
int best_single_move() {
  const Snapshot start = Snapshot::take();
  const int ntax = matrix.ntax, root = tree.root;
  int best = tree_length();
  for (int c = 1; c <= root - 2; c++) {
    start.put();
    // Branches of the rest of the tree.
    std::vector<int> in_subtree(2 * ntax, 0);
    std::function<void(int)> mark = [&](int x) {
      in_subtree[x] = 1;
      if (x >= ntax) {
        mark(tree.desc_first[x]);
        mark(tree.desc_second[x]);
      }
    };
    mark(c);
    const int p = tree.anc[c];
    for (int n = 1; n < root; n++) {
      start.put();
      if (in_subtree[n] || n == p) continue;
      int16_t* d1 = tree.desc_first;
      int16_t* d2 = tree.desc_second;
      int16_t* anc = tree.anc;
      const int g = anc[p];
      const int s = d1[p] == c ? d2[p] : d1[p];
      // Cut c with p out, then put p on the branch of n.
      if (d1[g] == p) {
        d1[g] = static_cast<int16_t>(s);
      } else {
        d2[g] = static_cast<int16_t>(s);
      }
      anc[s] = static_cast<int16_t>(g);
      const int a = anc[n];
      if (d1[a] == n) {
        d1[a] = static_cast<int16_t>(p);
      } else {
        d2[a] = static_cast<int16_t>(p);
      }
      d1[p] = static_cast<int16_t>(n);
      d2[p] = static_cast<int16_t>(c);
      anc[p] = static_cast<int16_t>(a);
      anc[n] = static_cast<int16_t>(p);
      renumber_tree();
      best = std::min(best, tree_length());
    }
  }
  start.put();
  return best;
}

TEST_F(QuickRearrange, LeavesNoShorterSingleMoveAndNeverLengthens) {
  std::mt19937 rng(5);
  for (int round = 0; round < 12; round++) {
    const int ntax = 6 + round % 6;
    const std::string kinds = "nnnnnnnnnnnnnn";
    std::vector<int> weights(kinds.size());
    for (int& w : weights) w = 1 + static_cast<int>(rng() % 3);
    // Single states and missing entries: the join test prices exactly.
    load_cells(random_cells(rng, ntax, kinds, 10, 0), kinds, weights);
    random_tree(rng);
    const int before = tree_length();
    settings.rseed = 1 + round;
    quick_rearrange();
    const int after = tree_length();
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_LE(after, before);
    EXPECT_EQ(best_single_move(), after);
    EXPECT_EQ(base_length, after) << "the tree is left prepared";
  }
}

TEST_F(QuickRearrange, SameSeedSameTreeAndRootMinusTwoClippingsWithoutImprovement) {
  std::mt19937 rng(23);
  const std::string kinds = "nnannannannnannn";
  std::vector<int> weights(kinds.size(), 1);
  load_cells(random_cells(rng, 12, kinds, 10, 10), kinds, weights);
  random_tree(rng);
  const Snapshot start = Snapshot::take();
  settings.rseed = 77;
  quick_rearrange();
  const Snapshot first = Snapshot::take();
  start.put();
  quick_rearrange();
  const Snapshot second = Snapshot::take();
  EXPECT_EQ(first.d1, second.d1);
  EXPECT_EQ(first.d2, second.d2);
  EXPECT_NE(start.groups(), first.groups()) << "the random tree should have been improved";

  // On its own result nothing improves: root - 2 clippings, one draw each,
  // and the tree comes back as it was.
  quick_rearrange();
  const Snapshot third = Snapshot::take();
  EXPECT_EQ(first.groups(), third.groups());
  random_seed(77);
  for (int i = 0; i < tree.root - 2; i++) random_draw();
  const uint32_t expected = random_state();
  quick_rearrange();
  EXPECT_EQ(random_state(), expected);
  const Snapshot fourth = Snapshot::take();
  EXPECT_EQ(first.groups(), fourth.groups());
}

}  // namespace
