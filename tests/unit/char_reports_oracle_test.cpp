// `length` and `steps` of trees read with tread agree with an independent
// brute-force minimum: a dynamic programme over the states 0-9 at every node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "oracle.h"
#include "test_support.h"

namespace {

struct Rng {
  uint32_t s;
  int next(int n) {
    s = s * 1103515245u + 12345u;
    return static_cast<int>((s >> 16) % static_cast<uint32_t>(n));
  }
};

// A random rooted binary tree over taxa 0..ntax-1, internal nodes numbered
// from ntax on in the order they are made.
OracleTree random_tree(int ntax, Rng& rng) {
  OracleTree t;
  t.ntax = ntax;
  t.first.assign(2 * ntax - 1, -1);
  t.second.assign(2 * ntax - 1, -1);
  std::vector<int> pool;
  for (int i = 0; i < ntax; ++i) pool.push_back(i);
  int next = ntax;
  auto draw = [&rng](size_t n) { return static_cast<size_t>(rng.next(static_cast<int>(n))); };
  t.root = join_at_random(pool, pick_in_turn(draw), [&](int x, int y) {
    t.first[next] = x;
    t.second[next] = y;
    return next++;
  });
  return t;
}

std::string tree_text(const OracleTree& t, int node) {
  if (node < t.ntax) return std::to_string(node);
  return "(" + tree_text(t, t.first[node]) + " " + tree_text(t, t.second[node]) + ")";
}

// Minimum steps of one character, by the oracle over states 0-9.
int char_steps(const OracleTree& t, const std::vector<uint16_t>& entries, bool additive) {
  return oracle_length(t, std::vector<StateSet>(entries.begin(), entries.end()), additive);
}

TEST(CharReportsOracle, LengthAndStepsMatchBruteForce) {
  const int ntax = 7, nchar = 12, ntrees = 12;
  Rng rng{20240611u};
  // entries[c][t]; a character with a two-state entry is read as unordered.
  std::vector<std::vector<uint16_t>> entries(nchar, std::vector<uint16_t>(ntax));
  std::vector<bool> additive(nchar, true);
  std::vector<std::string> rows(ntax);
  for (int t = 0; t < ntax; ++t) rows[t] = "t" + std::to_string(t) + " ";
  for (int c = 0; c < nchar; ++c) {
    int states = 2 + c % 4;  // up to states 0..4
    for (int t = 0; t < ntax; ++t) {
      int r = rng.next(10);
      if (r == 0) {
        entries[c][t] = 0x3FF;
        rows[t] += "?";
      } else if (r == 1 && c % 3 == 1) {
        int s = rng.next(states - 1);
        entries[c][t] = static_cast<uint16_t>(3u << s);
        rows[t] += "[" + std::to_string(s) + std::to_string(s + 1) + "]";
        additive[c] = false;
      } else {
        int s = rng.next(states);
        entries[c][t] = static_cast<uint16_t>(1u << s);
        rows[t] += std::to_string(s);
      }
    }
  }
  std::string script = "xread " + std::to_string(nchar) + " " + std::to_string(ntax);
  for (auto& row : rows) script += "\n" + row;
  script += ";\ntread ";
  std::vector<OracleTree> trees;
  for (int i = 0; i < ntrees; ++i) {
    trees.push_back(random_tree(ntax, rng));
    if (i) script += " *\n";
    script += tree_text(trees.back(), trees.back().root);
  }
  script += ";\nlength*;\nget 0;\nsteps;\nquit;\n";

  RunResult r = run_tavo(script);
  ASSERT_EQ(r.status, 0) << r.out;
  for (int i = 0; i < ntrees; ++i) {
    int total = 0;
    for (int c = 0; c < nchar; ++c) total += char_steps(trees[i], entries[c], additive[c]);
    std::string line = "Tree " + std::to_string(i) + ", length=" + std::to_string(total) + "\n";
    EXPECT_TRUE(contains(r.out, line)) << "missing: " << line << r.out;
  }
  // The steps table of tree 0, cell by cell.
  size_t at = r.out.find("Char/steps(extra steps)");
  ASSERT_NE(at, std::string::npos) << r.out;
  std::string table = r.out.substr(at);
  std::regex cell("([0-9]+)\\(([0-9]+)\\)");
  std::vector<int> printed;
  for (std::sregex_iterator it(table.begin(), table.end(), cell), end; it != end; ++it)
    printed.push_back(std::stoi((*it)[1]));
  ASSERT_GE(printed.size(), static_cast<size_t>(nchar)) << table;
  for (int c = 0; c < nchar; ++c)
    EXPECT_EQ(printed[c], char_steps(trees[0], entries[c], additive[c])) << "character " << c;
}

}  // namespace
