// Final lines of `max`, `max*` and `jump` through the real program, on a
// six-taxon matrix whose shortest trees (and the trees up to one step
// longer) are counted here by enumerating every unrooted tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "oracle.h"
#include "test_support.h"

namespace {

// Two binary characters: {2,3,4,5} against {0,1}, and {4,5} against the rest.
const char* kMatrix = "xread\n2 6\nt0 00\nt1 00\nt2 10\nt3 10\nt4 11\nt5 11\n;\n";
const int kStates[2][6] = {{0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1}};

// Lengths of every unrooted binary tree over the six taxa (edge lists built
// by adding taxa 3..5 to every edge of the three-taxon star).
std::vector<int> all_lengths() {
  using Edges = std::vector<std::pair<int, int>>;
  std::vector<Edges> trees;
  std::function<void(Edges, int, int)> grow = [&](Edges e, int next, int taxon) {
    if (taxon == 6) {
      trees.push_back(e);
      return;
    }
    for (size_t i = 0; i < e.size(); i++) {
      Edges f = e;
      const auto [u, v] = f[i];
      f.erase(f.begin() + static_cast<long>(i));
      f.push_back({u, next});
      f.push_back({next, v});
      f.push_back({next, taxon});
      grow(f, next + 1, taxon + 1);
    }
  };
  grow({{0, 6}, {1, 6}, {2, 6}}, 7, 3);
  std::vector<int> lengths;
  for (const Edges& e : trees) {
    std::vector<std::vector<int>> adj(12);
    for (auto [u, v] : e) {
      adj[u].push_back(v);
      adj[v].push_back(u);
    }
    // Rooted on the edge above taxon 0: the root 10 holds taxon 0 and the
    // rest of the tree.
    OracleTree t;
    t.ntax = 6;
    t.root = 10;
    t.first.assign(11, -1);
    t.second.assign(11, -1);
    t.first[10] = 0;
    t.second[10] = adj[0][0];
    std::function<void(int, int)> hang = [&](int v, int from) {
      if (v < 6) return;
      std::vector<int> kids;
      for (int w : adj[v])
        if (w != from) kids.push_back(w);
      t.first[v] = kids[0];
      t.second[v] = kids[1];
      hang(kids[0], v);
      hang(kids[1], v);
    };
    hang(adj[0][0], 0);
    int steps = 0;
    for (const auto& ch : kStates) {
      std::vector<StateSet> leaves(6);
      for (int x = 0; x < 6; x++) leaves[x] = static_cast<StateSet>(1u << ch[x]);
      steps += oracle_length(t, leaves, false, 2);
    }
    lengths.push_back(steps);
  }
  return lengths;
}

int trees_within(int extra) {
  const std::vector<int> l = all_lengths();
  const int best = *std::min_element(l.begin(), l.end());
  return static_cast<int>(std::count_if(l.begin(), l.end(), [&](int x) { return x <= best + extra; }));
}

// The program's lines after the banner, backspaces removed.
std::vector<std::string> run_lines(const std::string& script, const std::string& dir = "") {
  const RunResult r = run_tavo(script, {}, dir);
  std::string text = after_banner(r.out);
  text.erase(std::remove(text.begin(), text.end(), '\b'), text.end());
  return lines_of(text);
}

// The lines that follow the line equal to `marker` (the count line and the
// lines after it), up to `n` of them.
std::vector<std::string> after(const std::vector<std::string>& lines, const std::string& marker, int n) {
  auto it = std::find(lines.begin(), lines.end(), marker);
  if (it == lines.end()) return {};
  ++it;
  std::vector<std::string> out;
  for (; it != lines.end() && static_cast<int>(out.size()) < n; ++it) out.push_back(*it);
  return out;
}

// A count line: digits, then the given text.
bool count_line(const std::string& line, const std::string& text) {
  const size_t digits = line.find_first_not_of("0123456789");
  return digits != std::string::npos && digits > 0 && line.compare(digits, std::string::npos, text) == 0;
}

const std::string kSpr = " trees examined                                        ";
const std::string kTbr = " trees examined (*)                                        ";
const std::string kPad = "                             ";
const std::string kUnionPad(33, ' ');

TEST(SwapTranscript, MaxFiltersTheStoreAndReportsEveryShortestTree) {
  const int best = trees_within(0), near = trees_within(1);
  ASSERT_EQ(best, 3);
  // The stored trees: one shortest, one a step longer; the filter keeps the
  // shortest, and swapping reaches every shortest tree.
  const std::string start = std::string(kMatrix) + "poly-;\nhold 1000;\ntread (0 (1 ((2 3) (4 5))))*(0 (1 (5 (2 (3 4)))));\n";
  struct Case {
    std::string commands, marker;
    std::vector<std::string> expected;  // after the count line
    std::string count_text;
  };
  const std::vector<Case> cases = {
      {"max;\n", "2 trees inputted... , 1 retained (steps=2)", {"Steps=2, " + std::to_string(best) + " trees found"}, kSpr},
      {"uconst-;\nmax*;\n", "2 trees inputted... , 1 retained (steps=2)",
       {"Steps=2, " + std::to_string(best) + " trees found" + kPad}, kTbr},
      {"uconst-;\nsub 1;\nmax*;\n", "2 trees inputted... , 2 retained (steps=2-3)",
       {"Steps=2-3, " + std::to_string(near) + " trees found" + kPad}, kTbr},
      {"uconst-;\nhold 2;\nmax*;\n", "2 trees inputted... , 1 retained (steps=2)",
       {"Steps=2, 2 trees found (overflow)" + kPad}, kTbr},
      {"hold 2;\nmax;\n", "2 trees inputted... , 1 retained (steps=2)", {"Steps=2, 2 trees found (overflow)"}, kSpr},
      // The union-construct shortcut (on with the matrix) counts nothing:
      // its report is the steps line alone, padded with 33 blanks.
      {"max*;\n", "2 trees inputted... , 1 retained (steps=2)",
       {"Steps=2, " + std::to_string(best) + " trees found" + kUnionPad}, ""},
      {"sub 1;\nmax*;\n", "2 trees inputted... , 2 retained (steps=2-3)",
       {"Steps=2-3, " + std::to_string(near) + " trees found" + kUnionPad}, ""},
      {"hold 2;\nmax*;\n", "2 trees inputted... , 1 retained (steps=2)",
       {"Steps=2, 2 trees found (overflow)" + kUnionPad}, ""},
  };
  for (const Case& c : cases) {
    const auto lines = run_lines(start + c.commands + "zzz;\n");
    const auto tail = after(lines, c.marker, 2);
    ASSERT_EQ(tail.size(), 2u) << c.commands;
    if (c.count_text.empty()) {
      EXPECT_EQ(tail[0], c.expected[0]) << c.commands;
      continue;
    }
    EXPECT_TRUE(count_line(tail[0], c.count_text)) << c.commands << tail[0];
    EXPECT_EQ(tail[1], c.expected[0]) << c.commands;
  }
}

TEST(SwapTranscript, JumpKeepsOnlyTheShortestTreesAndWritesTheOutputFile) {
  TempDir dir;
  const int best = trees_within(0);
  const std::string script = std::string(kMatrix) +
                             "poly-;\nhold 100;\ntread (0 (1 (5 (2 (3 4)))));\nmax;\noutput log.txt;\n"
                             "jump 1;\nmax*;\noutput/;\nzzz;\n";
  const auto lines = run_lines(script, dir.path);
  const auto tail = after(lines, "Jumping 1...", 3);
  ASSERT_EQ(tail.size(), 3u);
  EXPECT_EQ(tail[0], std::to_string(best) + " trees inputted... , " + std::to_string(best) + " retained (steps=2)");
  EXPECT_TRUE(count_line(tail[1], kSpr)) << tail[1];
  EXPECT_EQ(tail[2], "Steps=2, " + std::to_string(best) + " trees found");
  // The output file gets the search's summary lines.
  const std::string log = dir.read("log.txt");
  const std::string b = std::to_string(best);
  EXPECT_TRUE(contains(log, "Tree search (jumping 1),\nSteps=2, " + b + " trees found\n")) << log;
  EXPECT_TRUE(contains(log, "Tree search (*),\nsteps=2, " + b + " trees found\n")) << log;
}

TEST(SwapTranscript, JumpStoppedByAFullStoreKeepsOnlyTheTreesReported) {
  // Three shortest trees held; jump 1 fills a store of five with trees one
  // step longer.  The jump stops there; the longer trees do not stay.
  const std::string script = std::string(kMatrix) +
                             "poly-;\nhold 100;\ntread (0 (1 (5 (2 (3 4)))));\nmax;\nhold 5;\njump 1;\nlength*;\nzzz;\n";
  const auto lines = run_lines(script);
  const auto tail = after(lines, "3 trees inputted... , 3 retained (steps=2)", 6);
  ASSERT_EQ(tail.size(), 6u);
  EXPECT_TRUE(count_line(tail[0], kSpr)) << tail[0];
  EXPECT_EQ(tail[1], "Steps=2, 3 trees found (overflow)");
  EXPECT_EQ(tail[2], ">---length");
  for (int k = 0; k < 3; k++) EXPECT_EQ(tail[3 + k], "Tree " + std::to_string(k) + ", length=2");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Tree ", 0) == 0; }), 3);
}

TEST(SwapTranscript, IslandWarningOverwritesTheProgressLine) {
  // One shortest tree: the jump from it reaches another shortest tree.
  const std::string script = std::string(kMatrix) + "poly-;\nhold 100;\ntread (0 (1 ((2 3) (4 5))));\njump 1;\nzzz;\n";
  const std::string out = run_tavo(script).out;
  const std::string back(50, '\b');
  EXPECT_TRUE(contains(out, "\n" + back + "WARNING: starting trees do not form island !!!       \n" + back +
                                "Found another tree of equal length ...                     \n"))
      << out;
}

}  // namespace
