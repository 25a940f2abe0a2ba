// The search commands run through the real program: refusals, retention,
// the report and final lines of mult and bound, dropped repeats, bound
// values, seeds, empezar and search, estimate (hand-counted rearrangements
// and the timed form), excomp, and the same trees from the same seed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "transcript.h"

namespace {

// The refusals: tests/transcripts/search_commands.
TAVO_TRANSCRIPT_CASES(SearchCommandsCases, "search_commands");

// A comb: one most parsimonious tree, 6 steps.
const char* kComb = "xread\n6 5\nA 000000\nB 110000\nC 111000\nD 111110\nE 111111\n;\n";

std::string random_matrix(int ntax, int nchar, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text = "xread\n" + std::to_string(nchar) + " " + std::to_string(ntax) + "\n";
  for (int t = 0; t < ntax; t++) {
    text += "T" + std::to_string(t) + " ";
    for (int c = 0; c < nchar; c++) text += static_cast<char>('0' + rng() % 3);
    text += "\n";
  }
  return text + ";\nccode - .;\n";
}

// The printed lines with the progress back-steps taken out ("\b \b" erases,
// then single back-steps).
std::vector<std::string> clean_lines(const std::string& out) { return progress_free_lines(out); }

bool has_line(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l == text) return true;
  return false;
}

// A line ends with text (progress text of the swappers may precede it).
bool line_ends(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0) return true;
  return false;
}

int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

std::string pad(const std::string& text, int blanks) { return text + std::string(blanks, ' '); }

// `status` is the exit status expected: 1 for a script that shows an error.
std::vector<std::string> run(const std::string& script, const std::string& dir = "", int status = 0) {
  RunResult r = run_tavo(script + "zzz;\n", {}, dir);
  EXPECT_EQ(r.status, status) << script;
  return clean_lines(r.out);
}

TEST(SearchCommands, Retention) {
  const auto lines = run(std::string(kComb) + "mult/;\nmult//;\nmult/;\nmult/ 3;\nmult*4;\n");
  const std::vector<std::string> want = {
      "Retaining trees up to 0 steps longer after completing mult",
      "Retaining all trees resulting from mult replications",
      "Retaining all trees resulting from mult replications",
      "Retaining trees up to 3 steps longer after completing mult",
  };
  size_t at = 0;
  for (const std::string& l : lines)
    if (at < want.size() && l == want[at]) ++at;
  EXPECT_EQ(at, want.size());
  // Retaining 3 steps more keeps trees up to 9 steps; the line still shows
  // the best length.
  EXPECT_TRUE(line_ends(lines, pad("trees of steps=6 retained (*)", 22)));
}

TEST(SearchCommands, FinalLinesReportLinesAndRepeatsDropped) {
  RunResult r = run_tavo(std::string(kComb) + "report;\nmult*4;\nrseed;\nhold;\nzzz;\n");
  const auto lines = clean_lines(r.out);
  EXPECT_TRUE(line_ends(lines, pad("Replication  1, 6 steps  [seed=1]", 23)));
  EXPECT_TRUE(has_line(lines, pad("Replication  4, 6 steps  [seed=30809]", 23)));
  EXPECT_TRUE(has_line(lines, pad("1 trees of steps=6 retained (*)", 22)));
  EXPECT_TRUE(has_line(lines, "4 out of 4 replications had 6 steps"));
  EXPECT_TRUE(has_line(lines, "Swapping of trees found by 'mult' not necessary"));
  // Replications 2 to 4 reach the tree of replication 1 and are not swapped.
  EXPECT_EQ(count_of(r.out, "trees to swap"), 1) << r.out;
  // The seed and the tree limit are given back.
  EXPECT_TRUE(has_line(lines, "Random seed is 1"));
  EXPECT_TRUE(has_line(lines, "Max. trees=50"));
}

TEST(SearchCommands, OneStartingTreeWithoutTbrIsNotSwappedAndSwappingIsRecommended) {
  RunResult r = run_tavo(random_matrix(9, 12, 3) + "report;\nhold/ 1;\nmult 10;\nzzz;\n");
  const auto lines = clean_lines(r.out);
  EXPECT_EQ(count_of(r.out, "trees to swap"), 0) << r.out;
  EXPECT_TRUE(has_line(lines, "Swapping of trees found by 'mult' recommended...")) << r.out;
  EXPECT_TRUE(contains(r.out, "Replication 10, "));
}

TEST(SearchCommands, SuboptimalRangeAndTimeSeed) {
  const auto lines = run(std::string(kComb) + "suboptimal 1;\nreport;\nrseed 0;\nmult*2;\nrseed;\n");
  EXPECT_TRUE(line_ends(lines, pad("Replication  1, 6 steps  [seed=time]", 23)));
  EXPECT_TRUE(line_ends(lines, pad("trees of steps=6-7 retained (*)", 22)));
  EXPECT_TRUE(has_line(lines, "Random seed = time"));
}

TEST(SearchCommands, BoundValues) {
  const std::string comb = kComb;
  struct Case {
    std::string script, want;
  };
  const Case cases[] = {
      {comb + "mult 2;\nbound 3 99;\n", "Bound: 6"},   // above the best stored length
      {comb + "mult 2;\nbound 3;\n", "Bound: 6"},      // no value
      {comb + "mult 2;\nbound 3 4;\n", "Bound: 4"},    // a value below it is kept
      {comb + "mult 2;\nbound 3 0;\n", "Bound: best..."},
  };
  for (const Case& c : cases) {
    const auto lines = run(c.script);
    EXPECT_TRUE(has_line(lines, c.want)) << c.script;
    EXPECT_TRUE(has_line(lines, "3 out of 3 replications had 6 steps")) << c.script;
    // bound gives no advice on swapping (the line comes from the mult).
    int advice = 0;
    for (const std::string& l : lines) advice += l.rfind("Swapping of trees found by 'mult' ", 0) == 0;
    EXPECT_EQ(advice, 1) << c.script;
  }
}

TEST(SearchCommands, EmpezarAndSearch) {
  const std::string m = random_matrix(10, 14, 8);
  {
    const auto lines = run(m + "empezar;\nkeep;\nlength;\n");
    std::string steps;
    for (const std::string& l : lines)
      if (l.rfind("Rearranged tree, steps=", 0) == 0) steps = l.substr(23, l.find(' ', 23) - 23);
    ASSERT_FALSE(steps.empty());
    EXPECT_TRUE(has_line(lines, pad("Rearranged tree, steps=" + steps, 32)));
    EXPECT_TRUE(has_line(lines, "1 trees in memory"));
    EXPECT_TRUE(line_ends(lines, ", length=" + steps));
  }
  {
    // Random addition sequence: the tree is stored with the taxa back in
    // their places, so its length is the one printed.
    const auto lines = run(m + "rseed 4;\nempezar=;\nget 0;\nlength;\n");
    std::string steps;
    for (const std::string& l : lines)
      if (l.rfind("Rearranged tree, steps=", 0) == 0) steps = l.substr(23, l.find(' ', 23) - 23);
    ASSERT_FALSE(steps.empty());
    EXPECT_TRUE(line_ends(lines, ", length=" + steps));
  }
  {
    const auto lines = run(m + "report;\nsearch;\n");
    EXPECT_TRUE(line_ends(lines, "Doing initial rearrangements..."));
    EXPECT_TRUE(line_ends(lines, pad("Searching additional trees...", 26)));
    bool found = false;
    for (const std::string& l : lines)
      if (l.find(" trees found, steps=") != std::string::npos && l.size() > 31 &&
          l.compare(l.size() - 31, 31, std::string(31, ' ')) == 0)
        found = true;
    EXPECT_TRUE(found);
  }
}

TEST(SearchCommands, EstimateCountsRearrangements) {
  // Hand counts for 5 taxa (B = 5): SPR sums 3 per terminal and 4 - b per
  // internal node below root - 1; TBR sums b * (4 - b) and b of the node
  // below the root; both start at 2.
  struct Case {
    std::string tree, spr, tbr;
  };
  const Case cases[] = {
      {"(0 (1 (2 (3 4 ))))", "Swapping: 18 rearrangements for current tree",
       "Swapping(*): 25 rearrangements for current tree"},
      {"(0 ((1 2 )(3 4 )))", "Swapping: 20 rearrangements for current tree",
       "Swapping(*): 25 rearrangements for current tree"},
  };
  for (const Case& c : cases) {
    const auto lines = run(std::string(kComb) + "tread " + c.tree + ";\nestimate;\nestimate*;\n");
    EXPECT_TRUE(has_line(lines, c.spr)) << c.tree;
    EXPECT_TRUE(has_line(lines, c.tbr)) << c.tree;
  }
}

TEST(SearchCommands, EstimateTimeRunsFiveSeconds) {
  const auto lines = run(std::string(kComb) + "tread (0 (1 (2 (3 4 ))));\nestimate=;\n");
  bool found = false;
  for (const std::string& l : lines)
    if (l.rfind("Estimated time for swapping: ", 0) == 0 && l.find(" seconds per tree") != std::string::npos)
      found = true;
  EXPECT_TRUE(found);
}

TEST(SearchCommands, Excomp) {
  const auto lines = run("excomp;\nexcomp-;\nexcomp;\nexcomp=;\n");
  const std::string no = "Not discarding previous trees during exact searches under poly-...";
  const std::string yes = "Discarding previous trees during exact searches under poly-...";
  std::vector<std::string> got;
  for (const std::string& l : lines)
    if (l == no || l == yes) got.push_back(l);
  EXPECT_EQ(got, (std::vector<std::string>{no, yes, yes, no}));
}

TEST(SearchCommands, SameSeedSameTrees) {
  TempDir dir;
  const std::string m = random_matrix(14, 20, 21);
  const std::string once = "rseed 9;\nmult*5;\nsv= a.tre;\nsv*;\nsv/;\n";
  run(m + once, dir.path);
  const std::string first = dir.read("a.tre");
  // The same again after another search in the same run (earlier trees
  // discarded), and in a new run.
  run(m + "rseed 3;\nmult 4;\ndiscard=;\n" + once, dir.path);
  EXPECT_EQ(dir.read("a.tre"), first);
  run(m + once, dir.path);
  EXPECT_EQ(dir.read("a.tre"), first);
  EXPECT_TRUE(contains(first, "(0 "));
}

}  // namespace
