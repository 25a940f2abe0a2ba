// `length` and `steps` of trees read with tread agree with an independent
// brute-force minimum: a dynamic programme over the states 0-9 at every node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

constexpr int kInf = 1 << 20;

struct Rng {
  uint32_t s;
  int next(int n) {
    s = s * 1103515245u + 12345u;
    return static_cast<int>((s >> 16) % static_cast<uint32_t>(n));
  }
};

// A rooted binary tree over taxa 0..n-1: node i < n is taxon i, the others
// have two children.
struct Tree {
  std::vector<std::pair<int, int>> kids;  // indexed by node - ntax
  int root = -1;
};

Tree random_tree(int ntax, Rng& rng) {
  Tree t;
  std::vector<int> pool;
  for (int i = 0; i < ntax; ++i) pool.push_back(i);
  while (pool.size() > 1) {
    int a = rng.next(static_cast<int>(pool.size()));
    int x = pool[a];
    pool.erase(pool.begin() + a);
    int b = rng.next(static_cast<int>(pool.size()));
    int y = pool[b];
    pool.erase(pool.begin() + b);
    t.kids.push_back({x, y});
    pool.push_back(ntax + static_cast<int>(t.kids.size()) - 1);
  }
  t.root = pool[0];
  return t;
}

std::string tree_text(const Tree& t, int ntax, int node) {
  if (node < ntax) return std::to_string(node);
  auto [a, b] = t.kids[node - ntax];
  return "(" + tree_text(t, ntax, a) + " " + tree_text(t, ntax, b) + ")";
}

// Minimum steps of one character: leaves cost 0 in their states; an internal
// node in state s pays, for each child, the cheapest child state plus the
// distance (|s-t| ordered, 0/1 unordered).
void node_costs(const Tree& t, int ntax, int node, const std::vector<uint16_t>& entries, bool additive,
                int out[10]) {
  if (node < ntax) {
    for (int s = 0; s < 10; ++s) out[s] = (entries[node] >> s) & 1 ? 0 : kInf;
    return;
  }
  int a[10], b[10];
  node_costs(t, ntax, t.kids[node - ntax].first, entries, additive, a);
  node_costs(t, ntax, t.kids[node - ntax].second, entries, additive, b);
  for (int s = 0; s < 10; ++s) {
    int best_a = kInf, best_b = kInf;
    for (int u = 0; u < 10; ++u) {
      int d = additive ? std::abs(s - u) : (s != u);
      best_a = std::min(best_a, a[u] + d);
      best_b = std::min(best_b, b[u] + d);
    }
    out[s] = std::min(kInf, best_a + best_b);
  }
}

int char_steps(const Tree& t, int ntax, const std::vector<uint16_t>& entries, bool additive) {
  int c[10];
  node_costs(t, ntax, t.root, entries, additive, c);
  return *std::min_element(c, c + 10);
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
  std::vector<Tree> trees;
  for (int i = 0; i < ntrees; ++i) {
    trees.push_back(random_tree(ntax, rng));
    if (i) script += " *\n";
    script += tree_text(trees.back(), ntax, trees.back().root);
  }
  script += ";\nlength*;\nget 0;\nsteps;\nquit;\n";

  RunResult r = run_tavo(script);
  ASSERT_EQ(r.status, 0) << r.out;
  for (int i = 0; i < ntrees; ++i) {
    int total = 0;
    for (int c = 0; c < nchar; ++c) total += char_steps(trees[i], ntax, entries[c], additive[c]);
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
    EXPECT_EQ(printed[c], char_steps(trees[0], ntax, entries[c], additive[c])) << "character " << c;
}

}  // namespace
