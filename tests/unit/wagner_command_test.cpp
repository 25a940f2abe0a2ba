// The `whennig` command run through the real program: refusals, the tree in
// matrix order, replications with report lines, the bound of `*`, the store
// filling up, and the same trees from the same seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// A comb: each taxon fits in one place only.
const char* kComb =
    "xread\n6 5\nA 000000\nB 110000\nC 111000\nD 111110\nE 111111\n;\n";

// A random binary matrix (exact state sets, so the builder's running
// length is the length of the partial tree).
std::string conflicting_matrix(int ntax, int nchar, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text = "xread\n" + std::to_string(nchar) + " " + std::to_string(ntax) + "\n";
  for (int t = 0; t < ntax; t++) {
    text += "T" + std::to_string(t) + " ";
    for (int c = 0; c < nchar; c++) text += static_cast<char>('0' + rng() % 2);
    text += "\n";
  }
  return text + ";\n";
}

// The text of a line without the back-steps that position it.
std::string strip_backsteps(const std::string& line) {
  std::string s;
  for (char ch : line)
    if (ch != '\b') s += ch;
  return s;
}

std::vector<std::string> clean_lines(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& l : lines_of(after_banner(out))) lines.push_back(strip_backsteps(l));
  return lines;
}

// Replication lines of the output, in order: steps, or -1 for "abandoned".
// Each command numbers its replications from 1.
std::vector<int> replication_results(const std::vector<std::string>& lines) {
  std::vector<int> r;
  int last = 0;
  for (const std::string& l : lines) {
    int k = 0, steps = 0;
    bool found = false;
    if (std::sscanf(l.c_str(), "Replication %d, steps=%d", &k, &steps) == 2) {
      r.push_back(steps);
      found = true;
    } else if (std::sscanf(l.c_str(), "Replication %d, abandoned", &k) == 1 &&
               l.find("abandoned") != std::string::npos) {
      r.push_back(-1);
      found = true;
    }
    if (found) {
      EXPECT_TRUE(k == 1 || k == last + 1) << l;
      last = k;
    }
  }
  return r;
}

TEST(WhennigCommand, Refusals) {
  struct Case {
    std::string script, want;
  };
  const Case cases[] = {
      {"whennig;\n", "***Must read data"},
      {std::string(kComb) + "whennig-;\n", "***Wrong argument: '-'"},
      {std::string(kComb) + "hold 1;\nwhennig;\nwhennig;\n", "***1 trees in memory, can't store more"},
  };
  for (const Case& c : cases) {
    RunResult r = run_tavo(c.script + "zzz;\n");
    EXPECT_TRUE(contains(r.out, c.want)) << c.script << r.out;
  }
  // N = 0 does nothing at all.
  RunResult r = run_tavo(std::string(kComb) + "whennig 0;\nzzz;\n");
  EXPECT_FALSE(contains(r.out, "Wagner")) << r.out;
}

// Without a number: one tree in matrix order (taxon 0, then 4, 3, 2, 1),
// stored and made current; the printed length includes the uninformative
// characters (0, 1 and 5 add one step each).
TEST(WhennigCommand, MatrixOrderTree) {
  TempDir dir;
  RunResult r = run_tavo(std::string(kComb) + "whennig;\nsv= w.tre;\nsv*;\nsv/;\nzzz;\n", {}, dir.path);
  std::vector<std::string> lines = clean_lines(r.out);
  EXPECT_TRUE(contains(r.out, "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\bWagner tree(s), steps=6, 1 trees found\n"))
      << r.out;
  EXPECT_EQ(dir.read("w.tre"), "tread\n'trees from TAVO'\n(0 (1 (2 (3 4 ))));\nproc-;\n");
}

// The final line goes to the output file without back-steps as well.
TEST(WhennigCommand, FinalLineInTheOutputFile) {
  TempDir dir;
  RunResult r = run_tavo(std::string(kComb) + "output= o.txt;\nwhennig;\noutput/;\nzzz;\n", {}, dir.path);
  const std::string file = dir.read("o.txt");
  EXPECT_TRUE(contains(file, "Wagner tree(s), steps=6, 1 trees found\n")) << file;
  EXPECT_FALSE(contains(file, "\b")) << file;
  EXPECT_TRUE(contains(r.out, "\bWagner tree(s), steps=6, 1 trees found\n"));
}

// With `*` a replication is abandoned exactly when its tree would be longer
// than the shortest earlier one; the others get the lengths the plain
// command gets, because the same seed gives the same addition sequences.
TEST(WhennigCommand, BoundAbandonsLongerReplications) {
  const std::string data = conflicting_matrix(12, 14, 5);
  const std::string runs = "rseed 11;\nreport=;\nwhennig 25;\nrseed 11;\nwhennig*25;\nzzz;\n";
  RunResult r = run_tavo(data + runs);
  std::vector<std::string> lines = clean_lines(r.out);
  std::vector<int> all = replication_results(lines);
  ASSERT_EQ(all.size(), 50u) << r.out;
  std::vector<int> plain(all.begin(), all.begin() + 25), star(all.begin() + 25, all.end());
  int best = plain[0];
  int abandoned = 0;
  for (int k = 0; k < 25; k++) {
    ASSERT_GE(plain[k], 0);
    if (k > 0 && plain[k] > best) {
      EXPECT_EQ(star[k], -1) << "replication " << k + 1;
      abandoned++;
    } else {
      EXPECT_EQ(star[k], plain[k]) << "replication " << k + 1;
    }
    if (plain[k] < best) best = plain[k];
  }
  EXPECT_GT(abandoned, 0);
  EXPECT_TRUE(contains(r.out, "Abandoning wagner when previous length is exceeded (*)\n"));
  // Both commands end with the same best length.
  int finals = 0;
  for (const std::string& l : lines)
    if (l.rfind("Wagner tree(s), steps=" + std::to_string(best) + ",", 0) == 0) finals++;
  EXPECT_EQ(finals, 2) << r.out;
}

// The option may follow the number as well: "whennig 25*" is "whennig*25".
TEST(WhennigCommand, OptionAfterTheNumber) {
  const std::string data = conflicting_matrix(12, 14, 5);
  RunResult r = run_tavo(data + "rseed 11;\nreport=;\nwhennig*25;\nrseed 11;\nwhennig 25*;\nwhennig 2-;\nzzz;\n");
  std::vector<int> all = replication_results(clean_lines(r.out));
  ASSERT_EQ(all.size(), 50u) << r.out;
  EXPECT_EQ(std::vector<int>(all.begin(), all.begin() + 25), std::vector<int>(all.begin() + 25, all.end()));
  EXPECT_NE(std::find(all.begin(), all.end(), -1), all.end());
  EXPECT_FALSE(contains(r.out, "no command")) << r.out;
  EXPECT_TRUE(contains(r.out, "***Wrong argument: '-'\n")) << r.out;
}

// The same rseed gives the same trees, whatever was drawn before.
TEST(WhennigCommand, SameSeedSameTrees) {
  const std::string data = conflicting_matrix(11, 12, 9);
  TempDir a, b;
  RunResult ra = run_tavo(data + "hold 100;\nrseed 21;\nreport=;\nwhennig 12;\nsv= t.tre;\nsv*;\nsv/;\nzzz;\n", {}, a.path);
  RunResult rb = run_tavo(data + "hold 100;\nrseed 4;\nwhennig 3;\nkeep 0;\nwhennig;\nkeep 0;\nrseed 21;\nreport=;\nwhennig 12;\nsv= t.tre;\nsv*;\nsv/;\nzzz;\n",
                          {}, b.path);
  std::vector<int> ka = replication_results(clean_lines(ra.out));
  std::vector<int> kb = replication_results(clean_lines(rb.out));
  ASSERT_EQ(ka.size(), 12u);
  EXPECT_EQ(ka, kb);
  EXPECT_EQ(a.read("t.tre"), b.read("t.tre"));
  EXPECT_TRUE(contains(a.read("t.tre"), "(0 "));
  // Another seed gives other addition sequences.
  RunResult rc = run_tavo(data + "rseed 22;\nreport=;\nwhennig 12;\nzzz;\n");
  EXPECT_NE(replication_results(clean_lines(rc.out)), ka);
}

// Replications of equal length fill the store: the command stops with the
// store's message once it is full and more replications remain; the
// identical trees among the new ones are then deleted.
TEST(WhennigCommand, StoreFillsUp) {
  // Every character is uninformative: all trees have the same length, and
  // with `poly` on every tree collapses to the same bush.
  const std::string data = "xread\n3 6\nA 000\nB 100\nC 010\nD 001\nE 000\nF 000\n;\n";
  RunResult r = run_tavo(data + "hold 3;\nreport=;\nwhennig 10;\nzzz;\n");
  std::vector<std::string> lines = clean_lines(r.out);
  EXPECT_EQ(replication_results(lines), (std::vector<int>{3, 3, 3}));
  EXPECT_TRUE(contains(r.out, "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b***3 trees in memory, can't store more\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "Wagner tree(s), steps=3, 1 trees found\n")) << r.out;
  // Exactly as many replications as the store holds: no message.
  RunResult r2 = run_tavo(data + "hold 3;\nwhennig 3;\nzzz;\n");
  EXPECT_FALSE(contains(r2.out, "can't store more")) << r2.out;
  EXPECT_TRUE(contains(r2.out, "Wagner tree(s), steps=3, 1 trees found\n")) << r2.out;
}

}  // namespace
