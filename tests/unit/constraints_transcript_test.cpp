// force (all its forms) and best/ run on the tavo binary.
//
// The matrix has six taxa a-f and three binary characters.  The tree
// (0 (1 (5 (4 (2 3))))) read alone is numbered 6 = (2 3), 7 = (2 3 4),
// 8 = (2 3 4 5), 9 = (1 2 3 4 5), root 10, so nodes 6-9 can be fixed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char* const MATRIX = "xread\n3 6\na 000\nb 000\nc 110\nd 111\ne 011\nf 001\n;\n";
const char* const COMB = "(0 (1 (5 (4 (2 3)))))";

struct Case {
  const char* name;
  const char* trees;   // tread text, or "" for no trees
  const char* script;
  std::vector<std::string> want;  // after the tread lines, up to ">---quit"
};

const Case cases[] = {
    // force= has no tree to give tread when there are no groups.
    {"no constraints list as +", "", "force;\nforce=;\n",
     {">---force", "force", "+;", "d-", ">---force", "force", "+;", "d-"}},
    {"a word after force is read as the next command", "", "force abc;\n",
     {">---force", "force", "+;", "d-", "***abc: no command"}},
    {"groups from tree text, listed back", "", "force (0 1 (2 3) (4 5));\nforce;\nforce=;\n",
     {">---force", "2 groups in list of constraints", ">---force", "force", "(0 1 (2 3 )(4 5 ));", "d-",
      ">---force", "force", "(0 1 (2 3 )(4 5 ));", "tread", "(0 1 (2 3 )(4 5 ));", "d-"}},
    {"nested groups and names", "", "force ((a (e d)) b c f);\nsv[;\nforce;\n",
     {">---force", "2 groups in list of constraints", ">---sv", "Trees will be saved using taxon names...",
      ">---force", "force", "(b c f (a (d e )));", "d-"}},
    {"a tree without inner groups clears the constraints", "", "force (0 1 (2 3));\nforce (0 1 2 3 4 5);\nforce;\n",
     {">---force", "1 groups in list of constraints", ">---force", "0 groups in list of constraints",
      ">---force", "force", "+;", "d-"}},
    {"a faulty tree text leaves the constraints and the current tree", COMB,
     "force (0 1 (2 3));\nforce (0 1 (2) 3);\nforce;\nlength;\n",
     {">---force", "1 groups in list of constraints", ">---force", "***Error in parentheses", ">---force", "force",
      "(0 1 4 5 (2 3 ));", "d-", ">---length", "Current, length=4"}},
    {"nodes by number", COMB, "force+ 6 8;\nforce;\n",
     {">---force", "2 groups in list of constraints", ">---force", "force", "(0 1 (4 5 (2 3 )));", "d-"}},
    {"ranges, open ranges and freeing", COMB, "force + 6.8 - 7;\nforce;\nforce + .7;\nforce;\nforce+ 8.;\nforce;\n",
     {">---force", "2 groups in list of constraints", ">---force", "force", "(0 1 (4 5 (2 3 )));", "d-",
      ">---force", "2 groups in list of constraints", ">---force", "force", "(0 1 5 (4 (2 3 )));", "d-",
      ">---force", "2 groups in list of constraints", ">---force", "force", "(0 (1 (2 3 4 5 )));", "d-"}},
    {"the ends of a range are ordered", COMB, "force + 8.6 -7;\nforce;\n",
     {">---force", "2 groups in list of constraints", ">---force", "force", "(0 1 (4 5 (2 3 )));", "d-"}},
    {"an empty node list clears the constraints", COMB, "force + 6;\nforce +;\nforce;\n",
     {">---force", "1 groups in list of constraints", ">---force", "0 groups in list of constraints",
      ">---force", "force", "+;", "d-"}},
    {"prompts of the node list", COMB, "force +\n6.8 -\n7;\n",
     {">---force", "Fix nodes: Free nodes: 2 groups in list of constraints"}},
    {"node list errors leave the constraints", COMB,
     "force + 7;\nforce + 5;\nforce + 6.10;\nforce + 6.7.8;\nforce + 6..;\nforce + 6 x;\nforce;\n",
     {">---force", "1 groups in list of constraints", ">---force", "***Only nodes 6-9 can be constrained",
      ">---force", "***Only nodes 6-9 can be constrained", ">---force", "***Scope error", ">---force",
      "***Scope error", ">---force", "***Number expected", ">---force", "force", "(0 1 5 (2 3 4 ));", "d-"}},
    {"node list without a current tree", "", "force + 6;\n", {">---force", "***No current tree"}},
    {"force* on identical trees takes every group", "(0 (1 (5 (4 (2 3))))) * (0 (1 (5 (4 (3 2)))))",
     "force*;\nforce;\n",
     {">---force", "4 groups in list of constraints", ">---force", "force", "(0 (1 (5 (4 (2 3 )))));", "d-"}},
    {"force* takes the strict consensus", "(0 (1 (2 (3 (4 5))))) * (0 (1 (2 (4 (3 5)))))", "force*;\nforce;\n",
     {">---force", "3 groups in list of constraints", ">---force", "force", "(0 (1 (2 (3 4 5 ))));", "d-"}},
    {"force* with the current tree alone", COMB, "keep 0;\nforce*;\n",
     {">---keep", "0 trees in memory", ">---force", "4 groups in list of constraints"}},
    {"force* without trees", "", "force*;\n", {">---force", "***The '*' option requires trees in memory..."}},
    {"wrong option", "", "force/;\n", {">---force", "***Wrong argument: '/'"}},
    // (0 (1 ((2 3) (4 5)))) is the only tree with both groups (length 5).
    {"best/ keeps the shortest trees that keep the constraints",
     "(0 (1 (5 (4 (2 3))))) * (0 (1 (2 (3 (4 5))))) * (0 (1 ((2 3) (4 5)))) * (0 ((2 3) (1 (4 5))))",
     "force (0 1 (2 3) (4 5));\nbest/;\nlength*;\n",
     {">---force", "2 groups in list of constraints", ">---best", "Constraining 2 groups for monophyly...",
      "4 trees inputted... \b\b\b\b, 2 retained (steps=5)", ">---length", "Tree 0, length=5", "Tree 1, length=5"}},
    {"unique/ drops the trees that break the constraints",
     "(0 (1 (5 (4 (2 3))))) * (0 (1 (2 (3 (4 5))))) * (0 (1 (4 (5 (2 3))))) * (0 (1 (5 (4 (2 3)))))",
     "force (0 1 (2 3));\nunique/;\n",
     {">---force", "1 groups in list of constraints", ">---unique", "Constraining 1 groups for monophyly...",
      "4 trees inputted... \b\b\b\b, 2 retained"}},
};

// A command file with the matrix and, when given, the trees.
std::string matrix_file(const std::string& trees) {
  std::string text = MATRIX;
  if (!trees.empty()) text += "hold 20;\ntread " + trees + ";\n";
  return text + "proc/;\n";
}

std::vector<std::string> loading_lines(const std::string& trees) {
  std::vector<std::string> lines = {">---procedure", "Reading m.tvo...", "---xread"};
  if (!trees.empty()) {
    int n = 1;
    for (char ch : trees) n += ch == '*';
    lines.insert(lines.end(), {"---hold", "Max. trees=20", "---tread"});
    lines.push_back(std::to_string(n) + " trees read");
  }
  lines.insert(lines.end(), {"---procedure", "Reading screen..."});
  return lines;
}

TEST(ConstraintsTranscript, Force) {
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("m.tvo", matrix_file(c.trees));
    RunResult r = run_tavo("proc m.tvo;\n" + std::string(c.script) + "quit\n", {}, dir.path);
    std::vector<std::string> want = loading_lines(c.trees);
    for (const std::string& l : c.want) want.push_back(l);
    want.push_back(">---quit");
    EXPECT_EQ(lines_of(after_banner(r.out)), want) << c.name;
  }
}

TEST(ConstraintsTranscript, ForceWithoutMatrix) {
  RunResult r = run_tavo("force;\nforce (0 1 (2 3));\nquit\n");
  EXPECT_EQ(lines_of(after_banner(r.out)),
            (std::vector<std::string>{">---force", "***Must read data", ">---force", "***Must read data",
                                      ">---quit"}));
}

// The listing is a command file: sent to the output file and run, it
// declares the same groups (and force= also stores the tree).
TEST(ConstraintsTranscript, ListingReadsBack) {
  TempDir dir;
  dir.write("m.tvo", matrix_file(""));
  RunResult r = run_tavo("proc m.tvo;\n"
                             "force ((a (e d)) b c f);\noutput f.tvo;\nforce=;\noutput/;\nforce (0 1 2 3 4 5);\n"
                             "proc f.tvo;\nforce;\nlength*;\nquit\n",
                         {}, dir.path);
  EXPECT_EQ(dir.read("f.tvo"), "force\n(1 2 5 (0 (3 4 )));\ntread\n(1 2 5 (0 (3 4 )));\nd-\n");
  EXPECT_TRUE(contains(r.out,
                       "Reading f.tvo...\n---force\n2 groups in list of constraints\n---tread\n1 trees read\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, ">---force\nforce\n(1 2 5 (0 (3 4 )));\nd-\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Tree 0, length=")) << r.out;
}

// With no groups the force= listing reads back as one command that clears
// the constraints, storing no tree and stopping at no error.
TEST(ConstraintsTranscript, EmptyListingReadsBack) {
  TempDir dir;
  dir.write("m.tvo", matrix_file(COMB));
  RunResult r = run_tavo("proc m.tvo;\noutput f.tvo;\nforce=;\noutput/;\nproc f.tvo;\nlength*;\nquit\n", {},
                         dir.path);
  EXPECT_EQ(dir.read("f.tvo"), "force\n+;\nd-\n");
  EXPECT_TRUE(contains(r.out, "Reading f.tvo...\n---force\n0 groups in list of constraints\n---do\n"
                              "Reading screen...\n>---length\nTree 0, length=4\n>---quit"))
      << r.out;
}

// A new matrix starts without constraints.
TEST(ConstraintsTranscript, NewMatrixDropsConstraints) {
  TempDir dir;
  dir.write("m.tvo", matrix_file(""));
  RunResult r = run_tavo("proc m.tvo;\nforce (0 1 (2 3));\ndata-;\nproc m.tvo;\nforce;\nquit\n", {}, dir.path);
  EXPECT_TRUE(contains(r.out, "1 groups in list of constraints\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Reading screen...\n>---force\nforce\n+;\nd-\n>---quit")) << r.out;
}

}  // namespace
