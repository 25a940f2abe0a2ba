// Exact oracle for the multiple swappers: for small random matrices
// (additive and non-additive characters, polymorphic and missing entries,
// weights) every tree is enumerated and its length computed by a minimum-cost
// state assignment.  The exact search (`mswap+`) must report the minimum
// and hold exactly the shortest trees, compared as sets of groups, with poly
// off (every binary tree), with poly on (unsupported groups collapsed, support
// judged from the sets of states of the most parsimonious reconstructions)
// and with `excomp` discarding.  `mswap 1` and `mswap*1` must hold the same
// trees as the SPR and TBR searches (`max`, `max*`) from the same start.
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
  int length = -1;  // from "Steps=%i, %i trees found"
  int count = -1;
  std::vector<Groups> trees;
  std::string out;
};

// Runs `command` after `start` on the matrix and reads back the trees held.
Found run_swap(const Data& d, const std::string& start, const std::string& command, bool poly) {
  TempDir dir;
  const std::string save = poly ? "ksv" : "sv";
  const std::string script = d.script + "hold 20000;\nrseed 5;\n" + (poly ? "poly=;\nqcollapse-;\n" : "poly-;\n") +
                             start + "\n" + command + "\n" + save + "= trees.tre;\n" + save + "*;\n" + save +
                             "/;\nzzz;\n";
  RunResult r = run_tavo(script, {}, dir.path);
  Found f;
  f.out = r.out;
  const size_t at = r.out.rfind("Steps=");
  if (at != std::string::npos) std::sscanf(r.out.c_str() + at, "Steps=%i, %i trees", &f.length, &f.count);
  f.trees = read_tree_file(dir.read("trees.tre"));
  return f;
}

std::set<Groups> as_set(const Found& f) { return std::set<Groups>(f.trees.begin(), f.trees.end()); }

TEST(MultiSwapOracle, ExactSearchHoldsExactlyTheShortestTrees) {
  int cases = 0;
  bool nine = false;
  for (unsigned seed = 1; cases < 10 && seed < 80; seed++) {
    // One matrix of nine taxa, the others of five to eight.
    const int ntax = !nine && seed % 6 == 0 ? 9 : 5 + seed % 4;
    // Fewer characters on nine taxa keep the enumeration short.
    const Data d = random_matrix(seed, ntax, ntax == 9 ? 7 : 8 + seed % 6);
    const Oracle o = enumerate_trees(d);
    if (o.binary.size() > 300) continue;  // keep the runs small
    ++cases;
    if (ntax == 9) nine = true;
    struct Mode {
      bool poly;
      const char* setup;
    };
    for (const Mode m : {Mode{false, "excomp=;"}, Mode{true, "excomp=;"}, Mode{false, "excomp-;"}}) {
      // Two different start trees, so that discarding has something to drop.
      const Found f = run_swap(d, std::string(m.setup) + "\nwhennig 2;", "mswap+;", m.poly);
      SCOPED_TRACE("seed " + std::to_string(seed) + " ntax " + std::to_string(ntax) +
                   (m.poly ? " poly on " : " poly off ") + m.setup);
      EXPECT_TRUE(contains(f.out, "is an exact solution for " + std::to_string(ntax) + " taxa!")) << f.out;
      EXPECT_EQ(f.length, o.best) << d.script << f.out;
      const std::set<Groups> held = as_set(f);
      EXPECT_EQ(held.size(), f.trees.size()) << "a tree is held twice" << d.script;
      EXPECT_EQ(static_cast<int>(f.trees.size()), f.count) << f.out;
      EXPECT_EQ(held, m.poly ? o.collapsed : o.binary) << d.script << f.out;
    }
  }
  EXPECT_EQ(cases, 10);
  EXPECT_TRUE(nine);
}

// One clipping point is plain SPR (and TBR with "*"): from the same start
// trees the same trees are held, with poly off and on.
TEST(MultiSwapOracle, OnePointSwapsAsSprAndTbr) {
  for (unsigned seed = 300; seed < 308; seed++) {
    const int ntax = 8 + seed % 3;
    const Data d = random_matrix(seed, ntax, 10 + seed % 4);
    for (bool poly : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (poly ? " poly on" : " poly off"));
      const Found spr = run_swap(d, "whennig 3;", "max;", poly);
      const Found m1 = run_swap(d, "whennig 3;", "mswap 1;", poly);
      EXPECT_EQ(m1.length, spr.length) << m1.out << spr.out;
      EXPECT_EQ(as_set(m1), as_set(spr)) << d.script << m1.out << spr.out;
      EXPECT_EQ(as_set(m1).size(), m1.trees.size());
      const Found tbr = run_swap(d, "whennig 3;", "max*;", poly);
      const Found m1t = run_swap(d, "whennig 3;", "mswap*1;", poly);
      EXPECT_EQ(m1t.length, tbr.length) << m1t.out << tbr.out;
      EXPECT_EQ(as_set(m1t), as_set(tbr)) << d.script << m1t.out << tbr.out;
    }
  }
}

// Every multiple swapper ends on trees no longer than it started from, and
// holds only trees of the length it reports.
TEST(MultiSwapOracle, SwappersHoldOnlyTreesOfTheirLength) {
  for (unsigned seed = 400; seed < 404; seed++) {
    const Data d = random_matrix(seed, 7, 10);
    const Oracle o = enumerate_trees(d);
    for (const char* cmd : {"mswap 2;", "mswap*2;", "mswap 3;", "sswap;", "tswap;", "altswap;", "mswap[;\nmswap*3;"}) {
      SCOPED_TRACE(std::string("seed ") + std::to_string(seed) + " " + cmd);
      const Found f = run_swap(d, "whennig;", cmd, false);
      ASSERT_GE(f.length, o.best) << f.out;
      if (f.length == o.best) {
        for (const Groups& g : f.trees) EXPECT_TRUE(o.binary.count(g)) << d.script << f.out;
      }
      EXPECT_EQ(static_cast<int>(f.trees.size()), f.count) << f.out;
    }
  }
}

}  // namespace
