// The interval optimisation of the continuous character against an
// independent computation: on random trees with random values and ranges
// (many of them equal), the length is the least sum of |x(parent) - x(child)|
// over every assignment of values to the internal nodes, a taxon's value
// free within its range.  The least sum is found by dynamic programming over
// the candidate values (the ends of the taxa's ranges, where an optimal
// assignment can always be found, the cost being piecewise linear with its
// bends there).  The same programme, run from every node, gives the values
// of each node that belong to some optimal assignment: they must be the
// node's final interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "support/continuous_map.h"

namespace {

struct RandomTree {
  int ntax = 0;
  int root = 0;
  std::vector<int16_t> anc, first, second;
};

// A random rooted binary tree: taxon 0 hangs from the root, the others are
// added one by one on a random branch of the root's other side.  Internal
// nodes are numbered as they are made, from ntax on (so not always below
// their parents: the passes must follow the tree, not the numbers).
RandomTree random_tree(int ntax, std::mt19937& rng) {
  RandomTree t;
  t.ntax = ntax;
  const int nodes = 2 * ntax - 1;
  t.anc.assign(nodes, -1);
  t.first.assign(nodes, -1);
  t.second.assign(nodes, -1);
  int next = ntax;
  auto join = [&](int n, int a, int b) {
    if (rng() % 2) std::swap(a, b);
    t.first[n] = static_cast<int16_t>(a);
    t.second[n] = static_cast<int16_t>(b);
    t.anc[a] = t.anc[b] = static_cast<int16_t>(n);
  };
  const int top = next++;
  const int below = next++;
  join(below, 1, 2);
  t.first[top] = 0;
  t.second[top] = static_cast<int16_t>(below);
  t.anc[0] = t.anc[below] = static_cast<int16_t>(top);
  t.root = top;
  std::vector<int> side = {below, 1, 2};  // nodes on the root's other side
  for (int taxon = 3; taxon < ntax; ++taxon) {
    const int at = side[rng() % side.size()];
    const int parent = t.anc[at];
    const int n = next++;
    if (t.first[parent] == at) t.first[parent] = static_cast<int16_t>(n);
    else t.second[parent] = static_cast<int16_t>(n);
    t.anc[n] = static_cast<int16_t>(parent);
    join(n, at, taxon);
    side.push_back(n);
    side.push_back(taxon);
  }
  return t;
}

// Values in quarters from 0 to 10, so that every sum is exact in single
// precision; few distinct values, so that ties and touching ranges are
// common.  About a third of the taxa get a range.
std::vector<ContInterval> random_values(int ntax, int nodes, std::mt19937& rng) {
  std::vector<ContInterval> v(nodes, ContInterval{0, 0});
  const int spread = 1 + static_cast<int>(rng() % 40);
  for (int t = 0; t < ntax; ++t) {
    float a = static_cast<float>(rng() % (spread + 1)) / 4.0f;
    float b = a;
    if (rng() % 3 == 0) b = static_cast<float>(rng() % (spread + 1)) / 4.0f;
    v[t] = {std::min(a, b), std::max(a, b)};
  }
  return v;
}

double dist(double x, const ContInterval& r) {
  if (x < r.min) return r.min - x;
  if (x > r.max) return x - r.max;
  return 0;
}

// The dynamic programme over the candidate values.
struct Oracle {
  const RandomTree& t;
  const std::vector<ContInterval>& values;
  std::vector<double> cand;
  // below[n][i]: least cost of n's subtree with n at cand[i] (internal n).
  std::vector<std::vector<double>> below, above;

  Oracle(const RandomTree& tree, const std::vector<ContInterval>& v) : t(tree), values(v) {
    for (int i = 0; i < t.ntax; ++i) {
      cand.push_back(v[i].min);
      cand.push_back(v[i].max);
    }
    std::sort(cand.begin(), cand.end());
    cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
    below.assign(2 * t.ntax - 1, {});
    above.assign(2 * t.ntax - 1, {});
    down(t.root);
    above[t.root].assign(cand.size(), 0.0);
    up(t.root);
  }

  // Cost of the branch to child c and below it, with its parent at x.
  double through(int c, double x) const {
    if (c < t.ntax) return dist(x, values[c]);
    double best = std::numeric_limits<double>::infinity();
    for (size_t j = 0; j < cand.size(); ++j) best = std::min(best, below[c][j] + std::abs(x - cand[j]));
    return best;
  }

  void down(int n) {
    if (n < t.ntax) return;
    down(t.first[n]);
    down(t.second[n]);
    below[n].resize(cand.size());
    for (size_t i = 0; i < cand.size(); ++i)
      below[n][i] = through(t.first[n], cand[i]) + through(t.second[n], cand[i]);
  }

  // above[c][j]: least cost of everything outside c's subtree, with c at
  // cand[j].
  void up(int n) {
    if (n < t.ntax) return;
    for (int side = 0; side < 2; ++side) {
      const int c = side ? t.second[n] : t.first[n];
      const int sibling = side ? t.first[n] : t.second[n];
      if (c < t.ntax) continue;
      above[c].assign(cand.size(), std::numeric_limits<double>::infinity());
      for (size_t i = 0; i < cand.size(); ++i) {
        const double rest = above[n][i] + through(sibling, cand[i]);
        for (size_t j = 0; j < cand.size(); ++j)
          above[c][j] = std::min(above[c][j], rest + std::abs(cand[i] - cand[j]));
      }
      up(c);
    }
  }

  double length() const { return *std::min_element(below[t.root].begin(), below[t.root].end()); }

  // The candidate values of node n that belong to an optimal assignment.
  ContInterval optimal_values(int n) const {
    const double best = length();
    ContInterval r = {std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
    for (size_t i = 0; i < cand.size(); ++i) {
      if (below[n][i] + above[n][i] > best) continue;
      r.min = std::min(r.min, static_cast<float>(cand[i]));
      r.max = std::max(r.max, static_cast<float>(cand[i]));
    }
    return r;
  }
};

TEST(IntervalOptimisation, LengthsAndIntervalsOfRandomTreesMatchTheOracle) {
  std::mt19937 rng(20261218);
  for (int trial = 0; trial < 3000; ++trial) {
    const int ntax = 4 + static_cast<int>(rng() % 11);
    const RandomTree t = random_tree(ntax, rng);
    std::vector<ContInterval> table = random_values(ntax, 2 * ntax - 1, rng);
    const std::vector<ContInterval> taxa = table;
    const float length = optimize_intervals(t.anc.data(), t.first.data(), t.second.data(), t.root, ntax, table.data());
    const Oracle oracle(t, taxa);
    ASSERT_EQ(static_cast<double>(length), oracle.length()) << "trial " << trial;
    for (int n = 0; n < ntax; ++n) {
      ASSERT_EQ(table[n].min, taxa[n].min) << "trial " << trial << ": taxon " << n << " changed";
      ASSERT_EQ(table[n].max, taxa[n].max) << "trial " << trial << ": taxon " << n << " changed";
    }
    for (int n = ntax; n < 2 * ntax - 1; ++n) {
      const ContInterval want = oracle.optimal_values(n);
      ASSERT_LE(table[n].min, table[n].max) << "trial " << trial << ", node " << n;
      ASSERT_EQ(table[n].min, want.min) << "trial " << trial << ", node " << n;
      ASSERT_EQ(table[n].max, want.max) << "trial " << trial << ", node " << n;
    }
  }
}

// The worked example: values 1, 2, 4 and 8 on ((0,(1,(2,3)))).  Node (2,3)
// has the gap [4, 8] (4 steps), the node above it [2, 4] (2 more), the root
// [1, 2] (1 more); from the root up, the node above (2,3) settles at 2 and
// (2,3) at 4.
TEST(IntervalOptimisation, WorkedExample) {
  //           0   1   2   3   4   5   6
  int16_t anc[] = {6, 5, 4, 4, 5, 6, -1};
  int16_t first[] = {-1, -1, -1, -1, 2, 1, 0};
  int16_t second[] = {-1, -1, -1, -1, 3, 4, 5};
  ContInterval table[7] = {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {}, {}, {}};
  EXPECT_EQ(optimize_intervals(anc, first, second, 6, 4, table), 7.0f);
  EXPECT_EQ(table[6].min, 1.0f);
  EXPECT_EQ(table[6].max, 2.0f);
  EXPECT_EQ(table[5].min, 2.0f);
  EXPECT_EQ(table[5].max, 2.0f);
  EXPECT_EQ(table[4].min, 4.0f);
  EXPECT_EQ(table[4].max, 4.0f);
}

}  // namespace
