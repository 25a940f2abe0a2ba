// Exact oracle for the replicated searches: for small random matrices
// (additive and non-additive characters, polymorphic and missing entries,
// weights) every tree is enumerated and its length computed by a minimum-cost
// state assignment; `mult*` with enough replications and room must report
// the minimum length and hold exactly the shortest trees, compared as sets of
// groups, with poly off (every binary tree) and with poly on (the trees with
// their unsupported groups collapsed, support judged from the sets of states
// that some most parsimonious reconstruction gives each node).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "exact_search.h"
#include "oracle.h"
#include "test_support.h"

namespace {

using namespace exact_search;

struct Found {
  int length = -1;
  std::vector<Groups> trees;
  std::string out;
};

// Runs a search command on the matrix and reads back the trees it holds.
Found run_search(const Data& d, const std::string& command, bool poly) {
  TempDir dir;
  const std::string save = poly ? "ksv" : "sv";
  const std::string script = d.script + "hold 20000;\nhold/ 5000;\nrseed 5;\n" + (poly ? "poly=;\nqcollapse-;\n" : "poly-;\n") +
                             command + "\n" + save + "= trees.tre;\n" + save + "*;\n" + save + "/;\nzzz;\n";
  RunResult r = run_tavo(script, {}, dir.path);
  Found f;
  f.out = r.out;
  const size_t at = r.out.find(" trees of steps=");
  if (at != std::string::npos) f.length = std::atoi(r.out.c_str() + at + 16);
  f.trees = read_tree_file(dir.read("trees.tre"));
  return f;
}

TEST(SearchOracle, MultHoldsExactlyTheShortestTrees) {
  int cases = 0;
  for (unsigned seed = 1; cases < 10 && seed < 60; seed++) {
    const int ntax = seed % 5 == 0 ? 9 : 6 + seed % 3;
    const Data d = random_matrix(seed, ntax, 9 + seed % 5);
    const Oracle o = enumerate_trees(d);
    if (o.binary.size() > 400) continue;  // keep the runs small
    ++cases;
    for (bool poly : {false, true}) {
      const Found f = run_search(d, "mult*40;", poly);
      SCOPED_TRACE("seed " + std::to_string(seed) + (poly ? " poly on" : " poly off"));
      EXPECT_EQ(f.length, o.best) << d.script << f.out;
      const std::set<Groups> held(f.trees.begin(), f.trees.end());
      EXPECT_EQ(held.size(), f.trees.size()) << "a tree is held twice" << d.script;
      EXPECT_EQ(held, poly ? o.collapsed : o.binary) << d.script << f.out;
    }
  }
  EXPECT_EQ(cases, 10);
}

// SPR replications with room for swapping find the same shortest trees.
TEST(SearchOracle, SprReplicationsReachTheMinimum) {
  for (unsigned seed = 100; seed < 106; seed++) {
    const Data d = random_matrix(seed, 8, 10);
    const Oracle o = enumerate_trees(d);
    const Found f = run_search(d, "mult 40;", false);
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_EQ(f.length, o.best) << d.script << f.out;
    for (const Groups& g : f.trees) EXPECT_TRUE(o.binary.count(g)) << "a held tree is not shortest";
  }
}

// bound with the minimum as its value still ends with the shortest length.
TEST(SearchOracle, BoundAtTheMinimum) {
  for (unsigned seed = 200; seed < 204; seed++) {
    const Data d = random_matrix(seed, 7, 10);
    const Oracle o = enumerate_trees(d);
    const Found f = run_search(d, "bound*10 " + std::to_string(o.best) + ";", false);
    SCOPED_TRACE("seed " + std::to_string(seed));
    EXPECT_TRUE(contains(f.out, "Bound: " + std::to_string(o.best) + "\n")) << f.out;
    EXPECT_EQ(f.length, o.best) << d.script << f.out;
    ASSERT_FALSE(f.trees.empty());
    for (const Groups& g : f.trees) EXPECT_TRUE(o.binary.count(g));
  }
}

}  // namespace
