// The apomorphy lists across trees (apo/ and apo=) agree with an independent
// reconstruction: for every character whose most parsimonious
// reconstruction is unique on a tree (oracle_down/oracle_up, states at every
// node a single state), the branches where it changes are those where the
// states at the two ends differ; the synapomorphies common to the trees are
// the intersection of those lists over the trees that hold the group, and
// the rest of their union are the changes of some trees.  Groups are matched
// by their taxa; the program's node numbers are read from its own `node`
// diagrams.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "oracle.h"
#include "test_support.h"

namespace {

constexpr int kTaxa = 7;
constexpr int kChars = 16;
constexpr int kStates = 3;

struct Case {
  OracleTree tree;
  std::vector<int> parent;
  std::vector<unsigned> mask;  // taxa at or below each node
};

Case random_case(std::mt19937& rng) {
  Case k;
  OracleTree& t = k.tree;
  t.ntax = kTaxa;
  t.first.assign(2 * kTaxa - 1, -1);
  t.second.assign(2 * kTaxa - 1, -1);
  std::vector<int> pool;
  for (int i = 1; i < kTaxa; ++i) pool.push_back(i);
  int next = kTaxa;
  auto join = [&](int x, int y) {
    t.first[next] = x;
    t.second[next] = y;
    return next++;
  };
  auto draw = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  int ingroup = join_at_random(pool, pick_in_turn(draw), join);
  t.root = join(0, ingroup);
  k.parent.assign(2 * kTaxa - 1, -1);
  k.mask.assign(2 * kTaxa - 1, 0);
  for (int x = 0; x < kTaxa; ++x) k.mask[x] = 1u << x;
  for (int x = kTaxa; x <= t.root; ++x) {
    k.parent[t.first[x]] = k.parent[t.second[x]] = x;
    k.mask[x] = k.mask[t.first[x]] | k.mask[t.second[x]];
  }
  return k;
}

std::string text(const OracleTree& t, int x) {
  if (x < t.ntax) return std::to_string(x);
  return "(" + text(t, t.first[x]) + " " + text(t, t.second[x]) + ")";
}

// The node of tree k whose branch a node with taxa `mask` stands for: the
// node below the root stands for taxon 0 as well (one branch).
int node_with(const Case& k, unsigned mask) {
  if (mask == 1u) mask = k.mask[k.tree.root] & ~1u;
  for (int x = 0; x < k.tree.root; ++x)
    if (k.mask[x] == mask) return x;
  return -1;
}
int partner(const Case& k, int x) {
  int p = k.parent[x];
  return p == k.tree.root ? 0 : p;
}

// Per character: the unique reconstruction (state per node), or empty when
// some node other than the root has more than one most parsimonious state.
std::vector<int> unique_states(const Case& k, const std::vector<StateSet>& leaves) {
  StateCosts down = oracle_down(k.tree, leaves, true, kStates);
  StateCosts up = oracle_up(k.tree, down, true, kStates);
  std::vector<int> s(2 * kTaxa - 1, -1);
  for (int x = 0; x < k.tree.root; ++x) {
    StateSet m = mpr_states(down, up, x);
    if (std::popcount(static_cast<unsigned>(m)) != 1) return {};
    s[x] = std::countr_zero(static_cast<unsigned>(m));
  }
  return s;
}

// The program's node number of each group of the current tree, from the
// diagrams of `node N`: the taxa named in each.
std::map<unsigned, int> groups_by_node(const std::string& out, int first, int last) {
  std::map<unsigned, int> m;
  std::regex name("t([0-9]+)$");
  size_t at = 0;
  for (int n = first; n <= last; ++n) {
    at = out.find(">---node", at);
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) break;
    size_t end = out.find(">---", at + 4);
    std::istringstream block(out.substr(at, end - at));
    unsigned mask = 0;
    for (std::string line; std::getline(block, line);) {
      std::smatch g;
      if (std::regex_search(line, g, name)) mask |= 1u << std::stoi(g[1]);
    }
    m[mask] = n;
    at = end;
  }
  return m;
}

// One heading's lists: "In all trees" and "In some trees" characters, or
// (apo=) the lines of each tree.
struct Listed {
  std::set<int> all, some;
  bool non_monophyletic = false;
  std::map<std::string, std::map<int, std::string>> per_tree;  // tree -> char -> "A --> B"
};

std::map<std::string, Listed> parse(const std::string& section) {
  std::map<std::string, Listed> r;
  std::istringstream in(section);
  std::regex heading("^(t[0-9]+|Node [0-9]+ of Current Tree)$");
  std::regex change("^     char ([0-9]+): (.*)$");
  std::regex tree_line("^   (Current tree|Tree [0-9]+):(.*)$");
  std::string current, part, tree;
  for (std::string line; std::getline(in, line);) {
    std::smatch g;
    if (std::regex_match(line, g, heading)) {
      current = g[1];
      part.clear();
      tree.clear();
    } else if (line == "  In all trees:" || line == "  In some trees:") {
      part = line;
    } else if (line == "     non-monophyletic!") {
      r[current].non_monophyletic = true;
    } else if (std::regex_match(line, g, tree_line)) {
      tree = g[1];
      r[current].per_tree[tree];
      std::string rest = g[2];
      std::smatch h;
      std::string as_line = rest;
      if (std::regex_match(as_line, h, change)) r[current].per_tree[tree][std::stoi(h[1])] = h[2];
    } else if (std::regex_match(line, g, change)) {
      int c = std::stoi(g[1]);
      if (!tree.empty()) r[current].per_tree[tree][c] = g[2];
      else if (part == "  In all trees:") r[current].all.insert(c);
      else r[current].some.insert(c);
    }
  }
  return r;
}

std::string heading_of(int x, const std::map<unsigned, int>& numbers, const Case& k) {
  if (x < kTaxa) return "t" + std::to_string(x);
  return "Node " + std::to_string(numbers.at(k.mask[x])) + " of Current Tree";
}

TEST(ApoListsOracle, CommonAndComparedListsMatchReconstructions) {
  std::mt19937 rng(86421u);
  for (int round = 0; round < 10; ++round) {
    std::vector<std::string> rows = random_digit_rows(rng, kTaxa, kChars, kStates);
    std::vector<Case> trees;
    for (int i = 0; i < 3; ++i) trees.push_back(random_case(rng));
    std::string script = "xread " + std::to_string(kChars) + " " + std::to_string(kTaxa);
    for (int t = 0; t < kTaxa; ++t) script += "\nt" + std::to_string(t) + " " + rows[t];
    script += ";\ntread ";
    for (int i = 0; i < 3; ++i) script += (i ? " * " : "") + text(trees[i].tree, trees[i].tree.root);
    script += ";\npoly-;\nget 0;\n";
    for (int n = kTaxa; n <= 2 * kTaxa - 3; ++n) script += "node " + std::to_string(n) + ";\n";
    script += "apo/;\napo=;\nquit;\n";
    RunResult r = run_tavo(script);
    ASSERT_EQ(r.status, 0) << r.out;
    std::map<unsigned, int> numbers = groups_by_node(r.out, kTaxa, 2 * kTaxa - 3);
    size_t common_at = r.out.find(">---apo");
    size_t compare_at = r.out.find(">---apo", common_at + 4);
    ASSERT_NE(compare_at, std::string::npos) << r.out;
    auto common = parse(r.out.substr(common_at, compare_at - common_at));
    auto compared = parse(r.out.substr(compare_at));

    // Reconstructions per tree and character.
    std::vector<std::vector<std::vector<int>>> states(3);
    std::vector<bool> unambiguous(kChars, true);
    for (int c = 0; c < kChars; ++c) {
      std::vector<StateSet> leaves;
      for (int t = 0; t < kTaxa; ++t) leaves.push_back(static_cast<StateSet>(1u << (rows[t][c] - '0')));
      for (int i = 0; i < 3; ++i) {
        states[i].push_back(unique_states(trees[i], leaves));
        if (states[i][c].empty()) unambiguous[c] = false;
      }
    }
    const Case& cur = trees[0];
    int checked = 0;
    for (int x = 1; x < cur.tree.root; ++x) {
      const std::string h = heading_of(x, numbers, cur);
      std::set<int> all, some;
      bool monophyletic = true;
      for (int i = 0; i < 3; ++i)
        if (node_with(trees[i], cur.mask[x]) < 0) monophyletic = false;
      for (int c = 0; c < kChars; ++c) {
        if (!unambiguous[c]) continue;
        int in = 0;
        for (int i = 0; i < 3; ++i) {
          int m = node_with(trees[i], cur.mask[x]);
          if (m < 0) continue;
          in += states[i][c][m] != states[i][c][partner(trees[i], m)];
        }
        if (in == 3) all.insert(c);
        else if (in > 0) some.insert(c);
      }
      std::set<int> got_all, got_some;
      for (int c : common[h].all)
        if (unambiguous[c]) got_all.insert(c);
      for (int c : common[h].some)
        if (unambiguous[c]) got_some.insert(c);
      EXPECT_EQ(got_all, all) << "round " << round << ", " << h << "\n" << r.out;
      EXPECT_EQ(got_some, some) << "round " << round << ", " << h;
      EXPECT_EQ(common[h].non_monophyletic, !monophyletic) << "round " << round << ", " << h;
      checked += static_cast<int>(all.size() + some.size());
    }
    // apo=: each tree's list of each node of the current tree, with states.
    for (int x = 0; x < cur.tree.root; ++x) {
      if (x >= kTaxa && cur.parent[x] == cur.tree.root) continue;  // listed as t0
      const std::string h = heading_of(x, numbers, cur);
      for (int i = -1; i < 3; ++i) {
        const int ti = i < 0 ? 0 : i;
        const std::string name = i < 0 ? "Current tree" : "Tree " + std::to_string(i);
        int m = node_with(trees[ti], cur.mask[x]);
        ASSERT_TRUE(compared[h].per_tree.count(name)) << h << " " << name << "\n" << r.out;
        const auto& lines = compared[h].per_tree[name];
        for (int c = 0; c < kChars; ++c) {
          if (!unambiguous[c]) continue;
          if (m < 0) {
            EXPECT_EQ(lines.count(c), 0u);
            continue;
          }
          int a = states[ti][c][partner(trees[ti], m)], b = states[ti][c][m];
          if (a == b) {
            EXPECT_EQ(lines.count(c), 0u) << h << " " << name << " char " << c;
          } else {
            ASSERT_EQ(lines.count(c), 1u) << h << " " << name << " char " << c << "\n" << r.out;
            EXPECT_EQ(lines.at(c), std::to_string(a) + " --> " + std::to_string(b));
          }
        }
      }
    }
    EXPECT_GT(checked, 0) << "round " << round;
  }
}

}  // namespace
