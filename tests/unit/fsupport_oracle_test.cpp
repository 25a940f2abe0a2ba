// fsupport against a brute-force oracle, in process.
//
// On random small matrices (non-additive and additive characters, missing
// entries, weights) every rearrangement fsupport examines is built in full:
// each clipping c = 1 .. root-2 keeps its own rooting and goes to every
// branch of the rest of the tree but its former sister's and taxon 0's.
// Its exact length (minimum-cost oracle, per character) decides both
// acceptance tests; the groups of the tree missing from the rearranged tree
// are what an accepted rearrangement destroys.  After fsupport the
// consensus flags must be exactly the union of those groups, the counts
// those of the accepted rearrangements, and a shorter tree, when one
// exists, must have been taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "interp/program_state.h"
#include "io/output.h"
#include "io/settings.h"
#include "length/length.h"
#include "matrix/matrix.h"
#include "oracle.h"
#include "search/fsupport.h"
#include "search/quick_rearrange.h"
#include "support/consensus.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

constexpr int kStates = 4;

// Random entries: one state each (3 states for non-additive, 4 for
// additive characters), about missing_pct in 100 missing.
std::vector<std::vector<StateSet>> single_state_cells(std::mt19937& rng, int ntax, const std::string& kinds,
                                                      int missing_pct) {
  std::vector<std::vector<StateSet>> cells(ntax, std::vector<StateSet>(kinds.size()));
  for (size_t c = 0; c < kinds.size(); c++) {
    const int nstates = kinds[c] == 'a' ? 4 : 3;
    for (int t = 0; t < ntax; t++) {
      const bool missing = static_cast<int>(rng() % 100) < missing_pct;
      cells[t][c] = missing ? MISSING : static_cast<StateSet>(1u << (rng() % nstates));
    }
  }
  return cells;
}

// A random binary tree as the current tree, renumbered.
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
    if (d1[p] == e) d1[p] = static_cast<int16_t>(v);
    else d2[p] = static_cast<int16_t>(v);
    parent[v] = p;
    link(v, e, t);
    branches.push_back(v);
    branches.push_back(t);
  }
  tree.root = root;
  renumber_tree();
  status_flags |= has_current_tree;
}

// The current tree's child lists, to run fsupport again from the same tree.
struct Snapshot {
  std::vector<int16_t> d1, d2;
  static Snapshot take() {
    return {std::vector<int16_t>(tree.desc_first, tree.desc_first + 2 * matrix.ntax - 1),
            std::vector<int16_t>(tree.desc_second, tree.desc_second + 2 * matrix.ntax - 1)};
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

// Weighted steps of every counting character on an oracle tree.
std::vector<int64_t> char_steps(const OracleTree& t) {
  std::vector<int64_t> steps(matrix.nchar, 0);
  for (int k = 0; k < matrix.nchar; k++)
    if (is_counting(k)) steps[k] = int64_t{chars.weight[k]} * oracle_length(t, matrix_column(k), column_additive(k), kStates);
  return steps;
}

int64_t sum(const std::vector<int64_t>& v) {
  int64_t s = 0;
  for (int64_t x : v) s += x;
  return s;
}

// Taxon masks of the groups below `top` of an oracle tree, per node.
std::vector<uint32_t> group_masks(const OracleTree& t) {
  std::vector<uint32_t> mask(t.first.size(), 0);
  std::vector<int> order{t.root};
  for (size_t i = 0; i < order.size(); i++) {
    const int x = order[i];
    if (x >= t.ntax) {
      order.push_back(t.first[x]);
      order.push_back(t.second[x]);
    }
  }
  for (size_t i = order.size(); i-- > 0;) {
    const int x = order[i];
    mask[x] = x < t.ntax ? 1u << x : mask[t.first[x]] | mask[t.second[x]];
  }
  return mask;
}

// The groups of the current tree, sorted.
std::vector<uint32_t> sorted_groups() {
  std::vector<uint32_t> g = group_masks(working_oracle_tree());
  std::sort(g.begin(), g.end());
  return g;
}

// One examined rearrangement: the clip's total (remaining tree plus
// subtree), the rearranged tree's steps per character, and the nodes of the
// examined tree whose groups it lacks.
struct Rearrangement {
  int64_t l0;
  std::vector<int64_t> steps;
  std::vector<int> lost;
};

struct Neighbourhood {
  std::vector<int64_t> base;  // per character, the examined tree
  int64_t length = 0;
  std::vector<Rearrangement> moves;
  int64_t shortest = 0;  // over all moves
};

// Every rearrangement of the current tree fsupport examines, built in full.
Neighbourhood neighbourhood() {
  const int ntax = matrix.ntax, root = tree.root;
  Neighbourhood out;
  const OracleTree whole = working_oracle_tree();
  out.base = char_steps(whole);
  out.length = sum(out.base);
  out.shortest = out.length;
  const std::vector<uint32_t> before = group_masks(whole);
  std::vector<int> parent(root + 1, -1);
  for (int x = ntax; x <= root; x++) parent[whole.first[x]] = parent[whole.second[x]] = x;

  for (int c = 1; c <= root - 2; c++) {
    const int p = parent[c], g = parent[p];
    const int s = whole.first[p] == c ? whole.second[p] : whole.first[p];
    std::vector<char> inside(root + 1, 0);
    std::vector<int> todo{c};
    while (!todo.empty()) {
      const int x = todo.back();
      todo.pop_back();
      inside[x] = 1;
      if (x >= ntax) {
        todo.push_back(whole.first[x]);
        todo.push_back(whole.second[x]);
      }
    }
    OracleTree rest = whole;
    (rest.first[g] == p ? rest.first[g] : rest.second[g]) = s;
    OracleTree sub = whole;
    sub.root = c;
    const std::vector<int64_t> rest_steps = char_steps(rest), sub_steps = char_steps(sub);
    const int64_t l0 = sum(rest_steps) + sum(sub_steps);
    for (int n = 1; n < root; n++) {
      if (n == p || n == s || inside[n]) continue;
      OracleTree moved = rest;
      const int a = parent[n];  // n's ancestor in the remaining tree (n is not s)
      (moved.first[a] == n ? moved.first[a] : moved.second[a]) = p;
      moved.first[p] = n;
      moved.second[p] = c;
      Rearrangement r{l0, char_steps(moved), {}};
      const std::vector<uint32_t> after = group_masks(moved);
      const std::set<uint32_t> present(after.begin() + ntax, after.end());
      for (int x = ntax; x < root; x++)
        if (!present.count(before[x])) r.lost.push_back(x);
      out.shortest = std::min(out.shortest, sum(r.steps));
      out.moves.push_back(std::move(r));
    }
  }
  return out;
}

// What fsupport must report on a tree with no shorter neighbour, for the
// stored limit x (100 minus the value entered).
struct Expected {
  int optimal = 0, suboptimal = 0;
  std::vector<int> marked;
};

Expected expected_for(const Neighbourhood& nb, int x) {
  Expected e;
  e.marked.assign(2 * matrix.ntax, 0);
  for (const Rearrangement& r : nb.moves) {
    const int64_t total = sum(r.steps);
    const int64_t d = nb.length - r.l0, extra = total - r.l0;
    if (extra > 0 && 100 * d / extra < x) continue;
    if (total > nb.length && x != 0) {
      int64_t saved = 0, added = 0;
      for (size_t k = 0; k < r.steps.size(); k++) {
        if (r.steps[k] < nb.base[k]) saved += nb.base[k] - r.steps[k];
        else added += r.steps[k] - nb.base[k];
      }
      if (saved <= 0 || 100 * saved / added < x) continue;
    }
    ++(total == nb.length ? e.optimal : e.suboptimal);
    for (int node : r.lost) e.marked[node] = 1;
  }
  return e;
}

class FsupportOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    status_flags &= ~collapse_unsupported;
    settings.break_mode = 0;
    settings.report = 0;
    mute = 1;
  }
  void TearDown() override {
    mute = 0;
    reset_program_state();
  }
};

TEST_F(FsupportOracle, MarksAndCountsAreThoseOfTheAcceptedRearrangements) {
  std::mt19937 rng(2027);
  int shorter_cases = 0, suboptimal_seen = 0, optimal_seen = 0;
  for (int round = 0; round < 28; round++) {
    const int ntax = 6 + round % 4;
    std::string kinds;
    const int nchar = 8 + static_cast<int>(rng() % 6);
    for (int k = 0; k < nchar; k++) kinds += round % 3 == 0 ? 'n' : (rng() % 3 == 0 ? 'a' : 'n');
    std::vector<int> weights(nchar);
    for (int& w : weights) {
      const int r = static_cast<int>(rng() % 12);
      w = r == 0 ? 100 : r == 1 ? 0 : 1 + r % 3;
    }
    load_cells(single_state_cells(rng, ntax, kinds, round % 2 ? 15 : 0), kinds, weights);
    random_tree(rng);
    const Snapshot start = Snapshot::take();
    const Neighbourhood first = neighbourhood();
    const bool shorter = first.shortest < first.length;
    shorter_cases += shorter;
    Snapshot examined;
    Neighbourhood nb;

    for (int x : {100, 33, 50, 0}) {
      SCOPED_TRACE("round " + std::to_string(round) + " x " + std::to_string(x));
      start.put();
      fcf_threshold = x;
      ASSERT_EQ(fsupport_consensus(), 1);
      // The tree reached does not depend on the limit: its neighbourhood is
      // built again only when the tree differs from the last one.
      const Snapshot reached = Snapshot::take();
      if (reached.d1 != examined.d1 || reached.d2 != examined.d2) {
        examined = reached;
        nb = neighbourhood();
      }
      EXPECT_EQ(fsupport_run.best, nb.length);
      EXPECT_EQ(tree_length(), nb.length) << "the tree reported on is the current one";
      EXPECT_EQ(nb.shortest, nb.length) << "no shorter neighbour is left";
      if (shorter) {
        EXPECT_GT(fsupport_run.restarts, 0);
        EXPECT_LT(nb.length, first.length);
      } else {
        EXPECT_EQ(fsupport_run.restarts, 0);
        const Snapshot now = Snapshot::take();
        start.put();
        const std::vector<uint32_t> groups_before = sorted_groups();
        now.put();
        EXPECT_EQ(sorted_groups(), groups_before) << "the tree examined is given back";
      }
      const Expected e = expected_for(nb, x);
      EXPECT_EQ(fsupport_run.optimal, e.optimal);
      EXPECT_EQ(fsupport_run.suboptimal, e.suboptimal);
      for (int node = ntax; node < tree.root; node++) EXPECT_EQ(consensus_flags[node], e.marked[node]) << "node " << node;
      EXPECT_EQ(consensus_flags[tree.root], 0);
      EXPECT_EQ(consensus_cache_state(), 1);
      if (x == 100) {
        EXPECT_EQ(fsupport_run.suboptimal, 0);
      }
      optimal_seen += fsupport_run.optimal > 0;
      suboptimal_seen += fsupport_run.suboptimal > 0;
    }
  }
  // The table of random cases must reach every branch of the tests.
  EXPECT_GT(shorter_cases, 3);
  EXPECT_GT(optimal_seen, 10);
  EXPECT_GT(suboptimal_seen, 10);
}

}  // namespace

// The marks, counts and the tree reached by fsupport on a matrix whose
// columns all come R times, with weight 100, must be those of the matrix
// itself: both tests compare ratios, which scale.  Column 0 (taxa 1 and 2
// in state 9 of an additive character) comes 25000 times, so that a
// clipping of the group of 1 and 2 saves 100 * 25000 * 9 steps, a hundred
// times which no longer fits 32 bits.
TEST_F(FsupportOracle, HeavyWeightsScaleTheLengthsAndNothingElse) {
  const int ntax = 8;
  auto column = [&](int c, int t) -> StateSet {
    if (c == 0) return static_cast<StateSet>(t == 1 || t == 2 ? 1u << 9 : 1u);
    return static_cast<StateSet>(t == 3 || t == 4 ? 2u : 1u);
  };
  struct Result {
    int best, optimal, suboptimal;
    std::vector<int16_t> flags;
    std::vector<uint32_t> groups;
  };
  auto run = [&](int copies0, int copies1, int w0, int w1, int x) {
    std::vector<std::vector<StateSet>> cells(ntax);
    std::string kinds;
    std::vector<int> weights;
    for (int c = 0; c < copies0 + copies1; c++) {
      const int col = c < copies0 ? 0 : 1;
      kinds += col == 0 ? 'a' : 'n';
      weights.push_back(col == 0 ? w0 : w1);
      for (int t = 0; t < ntax; t++) cells[t].push_back(column(col, t));
    }
    load_cells(cells, kinds, weights);
    set_tree("(0 (1 (3 (5 (2 (4 (6 7)))))))");
    fcf_threshold = x;
    EXPECT_EQ(fsupport_consensus(), 1);
    return Result{fsupport_run.best, fsupport_run.optimal, fsupport_run.suboptimal,
                  std::vector<int16_t>(consensus_flags, consensus_flags + tree.root + 1), sorted_groups()};
  };
  for (int x : {100, 33, 0}) {
    SCOPED_TRACE("x " + std::to_string(x));
    const Result small = run(1, 1, 5, 1, x);
    const Result heavy = run(25000, 5000, 100, 100, x);
    EXPECT_GT(small.optimal, 0);
    EXPECT_EQ(int64_t{heavy.best}, int64_t{small.best} * 500000);
    EXPECT_EQ(heavy.optimal, small.optimal);
    EXPECT_EQ(heavy.suboptimal, small.suboptimal);
    EXPECT_EQ(heavy.flags, small.flags);
    EXPECT_EQ(heavy.groups, small.groups);
  }
}
