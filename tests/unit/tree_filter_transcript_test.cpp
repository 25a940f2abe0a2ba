// best, unique and sort run on the tavo binary, on trees of known length.
//
// The matrix has six taxa and three binary characters:
//   char 0: taxa 2 3 have state 1      char 1: taxa 2 3 4      char 2: taxa 3 4 5
// Worked out by hand (Fitch), the trees used below have these steps:
//   S0 (0 (1 (5 (4 (2 3)))))   1 1 2  length 4
//   S1 (0 (1 (2 (3 (4 5)))))   2 2 1  length 5
//   S2 (0 (1 (2 (4 (3 5)))))   2 2 1  length 5
//   S3 (0 (1 (4 (2 (3 5)))))   2 2 2  length 6
//   S4 (0 ((1 2) (3 (4 5))))   2 3 1  length 6
//   S5 (0 (2 (1 (3 (4 5)))))   2 3 1  length 6
//   S6 (0 (1 (4 (5 (2 3)))))   1 2 2  length 5
// Relative fit difference against S0 (weighted excess of the longer tree A,
// of S0 B; 100 - 100*min/max, or 100 when B is 0):
//   S1, S2: A 2, B 1 -> 50;  S4, S5: A 3, B 1 -> 67;  S3, S6: B 0 -> 100.
// Changes 0 -> 1 of char 0 (exact sets): S0 and S6 have one (at the group
// (2 3)), S5 has two (at taxa 2 and 3).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char* const S[] = {"(0 (1 (5 (4 (2 3)))))", "(0 (1 (2 (3 (4 5)))))", "(0 (1 (2 (4 (3 5)))))",
                         "(0 (1 (4 (2 (3 5)))))", "(0 ((1 2) (3 (4 5))))", "(0 (2 (1 (3 (4 5)))))",
                         "(0 (1 (4 (5 (2 3)))))"};

const char* const MATRIX = "xread\n3 6\na 000\nb 000\nc 110\nd 111\ne 011\nf 001\n;\nhold 20;\n";

// A command file with the matrix and the trees S[k] for k in `trees`.
std::string matrix_file(const std::vector<int>& trees) {
  std::string text = MATRIX;
  if (!trees.empty()) {
    text += "tread ";
    for (size_t i = 0; i < trees.size(); ++i) text += std::string(i ? " * " : "") + S[trees[i]];
    text += ";\n";
  }
  return text + "proc/;\n";
}

std::vector<std::string> loading_lines(size_t ntrees) {
  std::vector<std::string> lines = {">---procedure", "Reading m.tvo...", "---xread", "---hold",
                                    "Max. trees=20"};
  if (ntrees) {
    lines.push_back("---tread");
    lines.push_back(std::to_string(ntrees) + " trees read");
  }
  lines.push_back("---procedure");
  lines.push_back("Reading screen...");
  return lines;
}

std::string inputted(int in, const std::string& rest) {
  return std::to_string(in) + " trees inputted... \b\b\b\b, " + rest;
}

struct Case {
  const char* name;
  std::vector<int> trees;
  const char* script;
  std::vector<std::string> want;  // after the loading lines, up to ">---quit"
};

const Case cases[] = {
    {"best keeps the shortest tree", {1, 0, 2, 3}, "best;\nlength*;\n",
     {">---best", inputted(4, "1 retained (steps=4)"), ">---length", "Tree 0, length=4"}},
    {"best on trees of one length keeps them all", {1, 2}, "best;\nlength*;\n",
     {">---best", inputted(2, "2 retained (steps=5)"), ">---length", "Tree 0, length=5", "Tree 1, length=5"}},
    {"best within a suboptimal allowance keeps the order and shows the range", {3, 1, 0, 4, 2},
     "suboptimal 1;\nbest;\nlength*;\nsuboptimal 2;\nbest;\n",
     {">---suboptimal", "Keeping trees up to 1 steps longer...", ">---best", inputted(5, "3 retained (steps=4-5)"),
      ">---length", "Tree 0, length=5", "Tree 1, length=4", "Tree 2, length=5", ">---suboptimal",
      "Keeping trees up to 2 steps longer...", ">---best", inputted(3, "3 retained (steps=4-5)")}},
    {"suboptimal 2 keeps trees up to two steps longer", {3, 1, 0, 4},
     "suboptimal 2;\nbest;\n",
     {">---suboptimal", "Keeping trees up to 2 steps longer...", ">---best", inputted(4, "4 retained (steps=4-6)")}},
    {"a current tree that is not stored joins the trees", {1, 0}, "keep 1;\nbest;\nlength*;\n",
     {">---keep", "1 trees in memory", ">---best", inputted(1, "1 retained (steps=4)"), ">---length",
      "Tree 0, length=4"}},
    {"a current tree that is stored already is not added again", {0, 1}, "suboptimal 1;\nbest;\n",
     {">---suboptimal", "Keeping trees up to 1 steps longer...", ">---best", inputted(2, "2 retained (steps=4-5)")}},
    {"best with a full store does not add the current tree", {1, 0}, "keep 1;\nhold 1;\nbest;\nlength*;\n",
     {">---keep", "1 trees in memory", ">---hold", "Max. trees=1", ">---best", inputted(1, "1 retained (steps=5)"),
      ">---length", "Tree 0, length=5"}},
    {"unique on copies of a tree keeps one", {1, 1, 1}, "unique;\n",
     {">---unique", inputted(3, "1 retained")}},
    {"unique keeps the first of each tree in order", {1, 2, 1, 0, 2}, "unique;\nlength*;\n",
     {">---unique", inputted(5, "3 retained"), ">---length", "Tree 0, length=5", "Tree 1, length=5",
      "Tree 2, length=4"}},
    {"unique has no - or * form", {1}, "unique-;\nunique*;\n",
     {">---unique", "***Wrong argument: '-'", ">---unique", "***Wrong argument: '*'"}},
    {"sort orders by length", {3, 1, 0}, "sort;\nlength*;\n",
     {">---sort", "sorted 3 trees, steps 4-6", ">---length", "Tree 0, length=4", "Tree 1, length=5",
      "Tree 2, length=6"}},
    {"sort on sorted trees changes nothing", {0, 1, 4}, "sort;\nlength*;\n",
     {">---sort", "sorted 3 trees, steps 4-6", ">---length", "Tree 0, length=4", "Tree 1, length=5",
      "Tree 2, length=6"}},
    {"sort* orders by relative fit difference", {3, 1, 4, 0},
     "sort*;\nlength*;\nbest*60;\nlength*;\n",
     {">---sort", "sorted 4 trees (with relative branch supports)", ">---length", "Tree 0, length=4",
      "Tree 1, length=5", "Tree 2, length=6", "Tree 3, length=6", ">---best", "2 trees retained (F-C/W <= 0.60)",
      ">---length", "Tree 0, length=4", "Tree 1, length=5"}},
    {"best* limits", {3, 5, 1, 0, 4, 2},
     "best*67;\nbest*66;\nbest*25;\nbest*5;\n",
     {">---best", "5 trees retained (F-C/W <= 0.67)", ">---best", "3 trees retained (F-C/W <= 0.66)", ">---best",
      "1 trees retained (F-C/W <= 0.25)", ">---best", "1 trees retained (F-C/W <= 0.05)"}},
    {"trees no character of which fits better than on the shortest tree get 100", {6, 0, 3},
     "best*99;\nbest*1;\n",
     {">---best", "1 trees retained (F-C/W <= 0.99)", ">---best", "1 trees retained (F-C/W <= 0.01)"}},
    // With char 0 weighing 3, S1 against S0 has A = 3 + 1 and B = 1: 75.
    {"relative fit differences are weighted", {1, 0},
     "ccode /3 0;\nlength*;\nbest*75;\nbest*74;\n",
     {">---ccode", ">---length", "Tree 0, length=9", "Tree 1, length=6", ">---best",
      "2 trees retained (F-C/W <= 0.75)", ">---best", "1 trees retained (F-C/W <= 0.74)"}},
    {"best* refuses limits outside 1-99", {0}, "best*0;\nbest*100;\nbest*;\n",
     {">---best", "***Must use value between 1 and 99", ">---best", "***Must use value between 1 and 99", ">---best",
      "***Must use value between 1 and 99"}},
    {"best- keeps the trees with the fewest changes", {5, 0, 6}, "best- 0 / 0 1;\nlength*;\n",
     {">---best", "Keeping trees with minimum specified changes...", "2 trees retained (1 changes)...", ">---length",
      "Tree 0, length=4", "Tree 1, length=5"}},
    {"best- clears the reference tree", {0, 5}, "ref;\nbest- 0 / 0 1;\ncmp;\n",
     {">---ref", ">---best", "Keeping trees with minimum specified changes...", "1 trees retained (1 changes)...",
      ">---cmp", "***No tree defined as reference"}},
    {"best/ without constraints is plain best", {1, 0}, "best/;\n",
     {">---best", inputted(2, "1 retained (steps=4)")}},
    {"filters need trees", {}, "best;\nunique;\nsort;\nsort*;\n",
     {">---best", "***No trees in memory", ">---unique", "***No trees in memory", ">---sort",
      "***No trees in memory", ">---sort", "***No trees in memory"}},
    {"wrong options", {0}, "best=;\nsort-;\n",
     {">---best", "***Wrong argument: '='", ">---sort", "***Wrong argument: '-'"}},
};

TEST(TreeFilterTranscript, Commands) {
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("m.tvo", matrix_file(c.trees));
    RunResult r = run_tavo("proc m.tvo;\n" + std::string(c.script) + "quit\n", {}, dir.path);
    std::vector<std::string> want = loading_lines(c.trees.size());
    for (const std::string& l : c.want) want.push_back(l);
    want.push_back(">---quit");
    EXPECT_EQ(lines_of(after_banner(r.out)), want) << c.name;
    // A batch run that shows an error message exits with status 1.
    const bool error_expected =
        std::any_of(c.want.begin(), c.want.end(), [](const std::string& l) { return l.rfind("***", 0) == 0; });
    EXPECT_EQ(r.status, error_expected ? 1 : 0) << c.name;
  }
}

// sort keeps the previous order among trees of one value: S2 before S1 stays.
TEST(TreeFilterTranscript, SortIsStable) {
  TempDir dir;
  dir.write("m.tvo", matrix_file({2, 3, 1, 0}));
  RunResult r = run_tavo("proc m.tvo;\nsort;\nsv* t.tre;\nsv/;\nquit\n", {}, dir.path);
  EXPECT_TRUE(contains(r.out, "sorted 4 trees, steps 4-6\n")) << r.out;
  EXPECT_EQ(dir.read("t.tre"),
            "tread\n'trees from TAVO'\n(0 (1 (5 (4 (2 3 )))))*\n(0 (1 (2 (4 (3 5 )))))*\n"
            "(0 (1 (2 (3 (4 5 )))))*\n(0 (1 (4 (2 (3 5 )))));\nproc-;\n");
}

// With output to a file, best and unique write their own lines there, and
// the other filters copy their result lines.
TEST(TreeFilterTranscript, OutputFile) {
  TempDir dir;
  dir.write("m.tvo", matrix_file({1, 0, 2, 3, 4, 5}));
  RunResult r = run_tavo(
      "proc m.tvo;\noutput o.txt;\nunique;\nsort*;\nbest*60;\nsort;\nsuboptimal 1;\nbest;\nsuboptimal 0;\n"
      "best;\nbest/;\nbest- 0 / 0 1;\nkeep 0;\nforce (0 1 (2 4) 3 5);\nbest/;\noutput/;\nquit\n",
      {}, dir.path);
  EXPECT_EQ(dir.read("o.txt"),
            "Unique, 6 trees inputted, 6 retained\n"
            "sorted 6 trees (with relative branch supports)\n"
            "3 trees retained (F-C/W <= 0.60)\n"
            "sorted 3 trees, steps 4-5\n"
            "Best, 3 trees inputted, 3 retained (steps=4-5)\n"
            "Best, 3 trees inputted, 1 retained (steps=4)\n"
            "Best, 1 trees inputted, 1 retained (steps=4)\n"
            "1 trees retained (1 changes)...\n"
            "Best, 0 trees inputted, 0 retained\n")
      << r.out;
  // The screen still shows the screen forms.
  EXPECT_TRUE(contains(r.out, inputted(3, "1 retained (steps=4)\n"))) << r.out;
  EXPECT_TRUE(contains(r.out, "Constraining 1 groups for monophyly...\n" + inputted(0, "0 retained\n")))
      << r.out;
}

// With report on, best* says that it sorts and shows the progress of the
// comparisons as a percentage followed by five backspaces.
TEST(TreeFilterTranscript, RelativeSortProgress) {
  TempDir dir;
  dir.write("m.tvo", matrix_file({1, 0}));
  RunResult r = run_tavo("proc m.tvo;\nreport=;\nbest*60;\nquit\n", {}, dir.path);
  EXPECT_TRUE(contains(r.out, "Sorting trees...100 %\b\b\b\b\b2 trees retained (F-C/W <= 0.60)\n")) << r.out;
}

}  // namespace
