// The resampling supports on the tavo binary, against counts made here:
// exjak's probabilities, mexjak's sums over the most parsimonious trees of
// every combination (all trees of five taxa enumerated here, lengths by
// Fitch counting), sresample's records and its restored weights, and
// jbremer's estimates from the trees in memory with the program's random
// generator replayed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// ---- trees as nested groups ----

// A rooted binary tree over taxa 0..n-1: node k < n is taxon k; internal
// nodes have two children.
struct Tree {
  std::vector<int> left, right;  // per node (-1 for taxa)
  int root = -1;
  int ntax = 0;
  int add(int a, int b) {
    left.push_back(a);
    right.push_back(b);
    return static_cast<int>(left.size()) - 1;
  }
};

Tree leaves(int n) {
  Tree t;
  t.ntax = n;
  t.left.assign(n, -1);
  t.right.assign(n, -1);
  return t;
}

// Parses "(0 ((1 2) 3))" (numbers, blanks, parentheses; a group of more
// than two members is joined left to right).
int parse_group(Tree& t, const std::string& s, size_t& i) {
  while (s[i] == ' ') ++i;
  if (s[i] == '(') {
    ++i;
    std::vector<int> members;
    for (;;) {
      while (s[i] == ' ') ++i;
      if (s[i] == ')') {
        ++i;
        break;
      }
      members.push_back(parse_group(t, s, i));
    }
    int node = members[0];
    for (size_t k = 1; k < members.size(); ++k) node = t.add(node, members[k]);
    return node;
  }
  int v = 0;
  while (std::isdigit(static_cast<unsigned char>(s[i]))) v = v * 10 + (s[i++] - '0');
  return v;
}

Tree parse_tree(const std::string& text, int ntax) {
  Tree t = leaves(ntax);
  size_t i = 0;
  t.root = parse_group(t, text, i);
  return t;
}

// The taxa below every internal node.
std::vector<std::set<int>> groups_of(const Tree& t) {
  std::vector<std::set<int>> below(t.left.size());
  std::vector<std::set<int>> out;
  std::function<void(int)> walk = [&](int v) {
    if (v < t.ntax) {
      below[v] = {v};
      return;
    }
    walk(t.left[v]);
    walk(t.right[v]);
    below[v] = below[t.left[v]];
    below[v].insert(below[t.right[v]].begin(), below[t.right[v]].end());
    out.push_back(below[v]);
  };
  walk(t.root);
  return out;
}

bool has_group(const Tree& t, const std::set<int>& g) {
  for (const auto& x : groups_of(t))
    if (x == g) return true;
  return false;
}

// Fitch steps of one binary character (column[taxon] is '0' or '1').
int fitch(const Tree& t, const std::string& column) {
  int steps = 0;
  std::function<int(int)> down = [&](int v) -> int {
    if (v < t.ntax) return column[v] == '1' ? 2 : 1;
    const int a = down(t.left[v]), b = down(t.right[v]);
    if (a & b) return a & b;
    ++steps;
    return a | b;
  };
  down(t.root);
  return steps;
}

// Every binary tree of n taxa rooted at taxon 0 (one per unrooted tree).
std::vector<Tree> all_trees(int n) {
  std::vector<Tree> trees;
  Tree start = leaves(n);
  const int inner = start.add(1, 2);
  start.root = start.add(0, inner);
  trees.push_back(start);
  for (int k = 3; k < n; ++k) {
    std::vector<Tree> next;
    for (const Tree& t : trees) {
      for (int v = 1; v < static_cast<int>(t.left.size()); ++v) {
        if (v == t.root || (v < n && v >= k)) continue;
        Tree u = t;
        const int joined = u.add(v, k);
        for (size_t p = 0; p < u.left.size(); ++p) {
          if (static_cast<int>(p) == joined) continue;
          if (u.left[p] == v) u.left[p] = joined;
          else if (u.right[p] == v) u.right[p] = joined;
        }
        next.push_back(u);
      }
    }
    trees = next;
  }
  return trees;
}

// ---- running the program ----

struct RunOut {
  std::string out;
  std::string tree_file;
};

RunOut run(const std::string& script, int status = 0) {
  TempDir dir;
  RunResult r = run_tavo(script, {}, dir.path);
  RunOut result{r.out, ""};
  FILE* f = std::fopen(dir.file("t.tre").c_str(), "r");
  if (f) {
    std::fclose(f);
    result.tree_file = dir.read("t.tre");
  }
  EXPECT_EQ(r.status, status) << r.out;
  return result;
}

std::string xread(const std::vector<std::string>& rows) {
  std::ostringstream s;
  s << "xread " << rows[0].size() << " " << rows.size() << "\n";
  for (size_t i = 0; i < rows.size(); ++i) s << "Taxon_" << i << " " << rows[i] << "\n";
  s << ";\n";
  return s.str();
}

// The numbers after " /" in the tree file (exjak's probabilities).
std::vector<double> probabilities(const std::string& file) {
  std::vector<double> p;
  for (size_t at = file.find(" /"); at != std::string::npos; at = file.find(" /", at + 2))
    p.push_back(std::atof(file.c_str() + at + 2));
  return p;
}

// ---- exjak / mexjak ----

TEST(Exjak, ProbabilitiesOfEveryCombination) {
  // Two active characters (the third is off): 9 combinations, each the
  // product of 0.2 (doubled), 0.2 (deleted) or 0.6 (kept) per character.
  const std::string matrix = xread({"000", "110", "111", "001", "011"});
  for (const char* search : {"exjak 20;", "exjak 20 -2;"}) {
    RunOut r = run(matrix + "ccode ]2;\nsv= t.tre;\n" + search + "\nquit\n");
    std::vector<double> got = probabilities(r.tree_file);
    std::vector<double> want;
    const double f[3] = {0.2, 0.2, 0.6};
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) want.push_back(f[a] * f[b]);
    ASSERT_EQ(got.size(), want.size()) << search << "\n" << r.tree_file;
    double sum = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i], want[i], 1e-6) << search << " combination " << i;
      sum += got[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    EXPECT_TRUE(contains(r.out, "Doing jack up/dn, with p(chg)=20\n")) << r.out;
  }
}

TEST(Mexjak, SumsOverTheShortestTreesOfEveryCombination) {
  const std::vector<std::string> rows = {"0000", "1000", "1100", "1110", "1101"};
  const int ntax = 5;
  const std::set<int> group = {2, 3, 4};
  for (int p : {10, 30}) {
    RunOut r = run(xread(rows) + "hold 500;\nforce (0 1 (2 3 4));\nmexjak " + std::to_string(p) + ";\nquit\n");
    // The count: every combination, the shortest of all trees under its
    // weights, and whether they all, none or some have the group.
    const std::vector<Tree> trees = all_trees(ntax);
    const int nchar = static_cast<int>(rows[0].size());
    std::vector<std::vector<int>> steps(trees.size(), std::vector<int>(nchar));
    for (size_t t = 0; t < trees.size(); ++t)
      for (int c = 0; c < nchar; ++c) {
        std::string col;
        for (const auto& row : rows) col += row[c];
        steps[t][c] = fitch(trees[t], col);
      }
    double sums[3] = {0, 0, 0}, total = 0;
    int combos = 1;
    for (int c = 0; c < nchar; ++c) combos *= 3;
    for (int k = 0; k < combos; ++k) {
      std::vector<int> w(nchar);
      double prob = 1;
      int code = k;
      for (int c = nchar - 1; c >= 0; --c, code /= 3) {
        const int branch = code % 3;
        w[c] = branch == 0 ? 2 : branch == 1 ? 0 : 1;
        prob *= branch == 2 ? 1 - 2 * p / 100.0 : p / 100.0;
      }
      int best = 1 << 30;
      std::vector<int> len(trees.size());
      for (size_t t = 0; t < trees.size(); ++t) {
        len[t] = 0;
        for (int c = 0; c < nchar; ++c) len[t] += w[c] * steps[t][c];
        best = std::min(best, len[t]);
      }
      int with = 0, shortest = 0;
      for (size_t t = 0; t < trees.size(); ++t)
        if (len[t] == best) {
          ++shortest;
          if (has_group(trees[t], group)) ++with;
        }
      sums[with == shortest ? 0 : with == 0 ? 1 : 2] += prob;
      total += prob;
    }
    double got[3];
    const size_t at = r.out.find("\nGroup Taxon_2 Taxon_3 Taxon_4 \n");
    ASSERT_NE(at, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + at, "\nGroup Taxon_2 Taxon_3 Taxon_4 \n  Supported: %lf\n  Contradicted: %lf\n  Indifferent: %lf",
                          &got[0], &got[1], &got[2]),
              3)
        << r.out.substr(at);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], sums[k] / total, 0.00006) << "p=" << p << " sum " << k;
    EXPECT_NEAR(got[0] + got[1] + got[2], 1.0, 0.0002);
  }
}

// ---- sresample ----

// The ccode listing printed after `mark` (up to its "p/;").
std::string listing(const std::string& out, const std::string& mark) {
  const size_t at = out.find(mark);
  if (at == std::string::npos) return "";
  const size_t from = out.find("ccode", at);
  const size_t end = out.find("p/;", from);
  return out.substr(from, end - from);
}

TEST(Sresample, SameSeedSameRecordsAndFullSupportOfAWellSupportedGroup) {
  // Taxa 1 2 3 are joined by eight characters, taxa 4 5 by one: the first
  // group is in every replicate's consensus.
  const std::string matrix =
      xread({"0000000000", "1111111100", "1111111100", "1111111100", "0000000011", "0000000011"});
  const std::string script = matrix + "mute;\nsv= t.tre;\nsresample 12 *1;\nmute-;\nquit\n";
  RunOut a = run(script), b = run(script);
  EXPECT_EQ(a.tree_file, b.tree_file);
  // The records: 12 consensus trees, each followed by "/changed unchanged ".
  std::regex record(R"(\(0 [^/*;]*\)/(\d+) (\d+) )");
  int records = 0, changed_total = 0;
  for (std::sregex_iterator it(a.tree_file.begin(), a.tree_file.end(), record), end; it != end; ++it) {
    const std::string text = (*it).str();
    const int changed = std::stoi((*it)[1]), unchanged = std::stoi((*it)[2]);
    EXPECT_EQ(changed + unchanged, 10) << text;
    if (records == 0) {
      EXPECT_EQ(changed, 0) << "replicate 0 is the data as they are";
    }
    changed_total += changed;
    Tree t = parse_tree(text.substr(0, text.find('/')), 6);
    EXPECT_TRUE(has_group(t, {1, 2, 3})) << text;
    ++records;
  }
  EXPECT_EQ(records, 12) << a.tree_file;
  EXPECT_GT(changed_total, 0);
  // Another seed, other replicates.
  RunOut c = run(matrix + "rseed 7;\nmute;\nsv= t.tre;\nsresample 12 *1;\nmute-;\nquit\n");
  EXPECT_NE(c.tree_file, a.tree_file);
}

TEST(Sresample, WeightsAndActivityComeBack) {
  const std::string matrix = xread({"00000", "11000", "11100", "00011", "00111"});
  const std::string setup = matrix + "ccode /3 0 /50 1 ]4;\nsv= t.tre;\nmessage =before=;\nccode;\n";
  // A normal run, a run with p, a run with repetition, and one whose mult
  // refuses its arguments.
  for (const char* command : {"sresample 5 *1;", "sresample [30] 6 *1;", "sresample+[30] 4 *1;", "sresample 3 *0;"}) {
    const bool refused = std::string(command).find("*0") != std::string::npos;
    RunOut r = run(setup + command + "\nmessage =after=;\nccode;\nquit\n", refused ? 1 : 0);
    const std::string before = listing(r.out, "=before=");
    ASSERT_FALSE(before.empty()) << r.out;
    EXPECT_TRUE(contains(before, "/50")) << before;
    EXPECT_EQ(listing(r.out, "=after="), before) << command << "\n" << r.out;
  }
}

TEST(Sresample, WeightsComeBackAfterAFullStop) {
  TempDir dir;
  dir.write("m.tvo", read_file(data_file("liljeblad2008.tvo")));
  Pty t;
  ASSERT_TRUE(t.start_tavo(dir.path));
  ASSERT_TRUE(t.wait_for("tavo version"));
  ASSERT_TRUE(t.command("proc m.tvo;", "Reading screen")) << t.seen;
  ASSERT_TRUE(t.command("ccode /3 0 /7 5 ]6;", ">"));
  ASSERT_TRUE(t.command("sv= t.tre;", ">"));
  size_t mark = t.seen.size();
  ASSERT_TRUE(t.command("ccode;", "p/;")) << t.seen.substr(mark);
  const std::string before = t.seen.substr(mark);
  mark = t.seen.size();
  ASSERT_TRUE(t.command("sresample 50 *20;", "Analyzing")) << t.seen.substr(mark);
  t.send(".");
  // The command ends by rubbing out its progress line.
  ASSERT_TRUE(t.wait_for("\r" + std::string(31, ' ') + "\r", mark)) << t.seen.substr(mark);
  mark = t.seen.size();
  ASSERT_TRUE(t.command("ccode;", "p/;")) << t.seen.substr(mark);
  const std::string after = t.seen.substr(mark);
  auto body = [](const std::string& s) {
    const size_t a = s.find("/3");
    return a == std::string::npos ? std::string() : s.substr(a, s.find("p/;") - a);
  };
  EXPECT_FALSE(body(before).empty()) << before;
  EXPECT_EQ(body(after), body(before));
  t.send("zzz;\n");
  t.wait_exit();
}

// ---- jbremer ----

// The program's generator.
struct Generator {
  uint32_t state;
  int draw() {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
};

// Eight taxa, four characters: (1 2), (3 4), (6 7), (5 6 7).
const std::vector<std::string> kRows = {"0000", "1000", "1000", "0100", "0100", "0001", "0011", "0011"};
// The trees in memory.  Every group of them that is a reference group is
// supported on its tree (the unsupported ones, such as (3 4 5 6 7) of the
// first, (4 6 7) and (3 5) of the third and (5 7) of the fourth, are no
// reference groups and match none).
const std::vector<std::string> kTrees = {
    "(0 ((1 2) ((3 4) (5 (6 7)))))",  // 4 steps
    "(0 (((1 2) (3 4)) (5 (6 7))))",  // 4 steps
    "(0 ((1 2) ((3 5) (4 (6 7)))))",  // 6 steps
    "(0 ((1 2) ((3 4) (6 (5 7)))))",  // 5 steps
};
// The groups of the strict consensus of the shortest trees (the first two),
// with the taxon each is drawn from.
const std::vector<std::pair<std::set<int>, int>> kGroups = {
    {{1, 2}, 1}, {{3, 4}, 3}, {{5, 6, 7}, 5}, {{6, 7}, 6}};

// The labels of the diagram, by the first taxon of their line.
std::map<int, std::string> labels(const std::string& out) {
  std::map<int, std::string> found;
  std::regex label(R"(([0-9]+|\?\?\?)┬─ Taxon_(\d+))");
  for (std::sregex_iterator it(out.begin(), out.end(), label), end; it != end; ++it)
    found[std::stoi((*it)[2])] = (*it)[1];
  return found;
}

std::map<int, std::string> expected_labels(int p, int reps, bool frequencies) {
  std::vector<Tree> trees;
  for (const auto& t : kTrees) trees.push_back(parse_tree(t, 8));
  const int nchar = 4;
  std::vector<std::vector<int>> steps(trees.size(), std::vector<int>(nchar));
  for (size_t t = 0; t < trees.size(); ++t)
    for (int c = 0; c < nchar; ++c) {
      std::string col;
      for (const auto& row : kRows) col += row[c];
      steps[t][c] = fitch(trees[t], col);
    }
  Generator g{1};  // rseed 1
  std::vector<long long> sum(kGroups.size(), 0);
  for (int r = 0; r < reps; ++r) {
    std::vector<int> w(nchar, 1);
    for (int c = 0; c < nchar; ++c)
      if (g.draw() % 100 < 2 * p) w[c] = g.draw() % 100 < 50 ? 0 : 2;
    std::vector<long long> len(trees.size(), 0);
    for (size_t t = 0; t < trees.size(); ++t)
      for (int c = 0; c < nchar; ++c) len[t] += w[c] * steps[t][c];
    for (size_t k = 0; k < kGroups.size(); ++k) {
      long long with = 1LL << 60, without = 1LL << 60;
      for (size_t t = 0; t < trees.size(); ++t) {
        long long& best = has_group(trees[t], kGroups[k].first) ? with : without;
        best = std::min(best, len[t]);
      }
      if (without == 1LL << 60) continue;
      if (frequencies) sum[k] += with < without ? 1 : 0;
      else sum[k] += without - with;
    }
  }
  std::map<int, std::string> want;
  for (size_t k = 0; k < kGroups.size(); ++k) {
    bool everywhere = true;
    for (const Tree& t : trees) everywhere = everywhere && has_group(t, kGroups[k].first);
    const long long v = std::max(0LL, sum[k] * 100 / reps);
    want[kGroups[k].second] = everywhere ? "???" : std::to_string(v);
  }
  return want;
}

TEST(Jbremer, EstimatesAndFrequenciesFromTheTreesInMemory) {
  std::string trees = "tread ";
  for (size_t i = 0; i < kTrees.size(); ++i) trees += (i ? " * " : "") + kTrees[i];
  trees += ";\n";
  for (bool frequencies : {false, true})
    for (auto [p, reps] : {std::pair{20, 10}, std::pair{35, 200}, std::pair{5, 37}}) {
      const std::string script = xread(kRows) + "ccode -.;\n" + trees + (frequencies ? "jbremer-;\n" : "") +
                                 "jbremer " + std::to_string(p) + " " + std::to_string(reps) + ";\nquit\n";
      RunOut r = run(script);
      const std::string title = frequencies ? "\nEstimated Group Frequencies\n" : "\nResampled bremer supports\n";
      EXPECT_TRUE(contains(r.out, title + std::to_string(reps) + " replications (4 trees, p(up)=p(dn)=" +
                                      std::to_string(p) + ")\n"))
          << r.out;
      EXPECT_EQ(labels(r.out), expected_labels(p, reps, frequencies)) << r.out;
    }
}

}  // namespace
