// The character reports (length, fit, steps, cmp, change, apo, ref and the
// change counter) run through the real program on small matrices.  Every
// expected number below was worked out by hand from the matrix and the tree.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// Nine characters on five taxa.  With the tree A = (a (b (c (d e)))):
//   char   0  1  2  3  4  5  6  7  8
//   steps  1  2  1  2  4  2  0  2  2
//   min    1  1  1  2  2  1  0  1  2
//   max    2  2  1  3  4  2  0  2  3
// Characters 2 (autapomorphy of e) and 6 (constant) are uninformative;
// 3, 4 and 8 are additive.  Tree B = (a ((b c) (d e))) has the steps
// 2 1 1 3 4 2 0 1 3 (length 17).
const char* kMatrix =
    "xread 9 5 a 000000100 b 010121110 c 110201111 d 1002211?1 e 101220102;\n"
    "tread (0 (1 (2 (3 4)))) * (0 ((1 2) (3 4)));\n"
    "get 0;\n";

// A batch run exits with status 1 when it showed an error message.
std::string run(const std::string& commands, int status = 0) {
  RunResult r = run_tavo(std::string(kMatrix) + commands + "quit;\n");
  EXPECT_EQ(r.status, status);
  return after_banner(r.out);
}

struct Case {
  const char* name;
  const char* commands;
  const char* expected;  // must appear in the output as one block
};

// Hand-worked results on tree A (current) and tree B.
const Case kCases[] = {
    // Active characters count at their real steps: 1+2+1+2+4+2+0+2+2.
    {"length", "length;\n", "Current, length=16\n"},
    // L = 15 over informative characters, U = 1, m = 10, M = 18:
    // C = 1100/16, Ci = 1000/15, R = 300/8, each truncated.
    {"fit", "fit;\n", "Current, Fit=15 (C=68; Ci=66; R=37)\n"},
    {"length_all_trees", "length*;\n", "Tree 0, length=16\nTree 1, length=17\n"},
    // Nine characters: a row of seven columns and a row of two.
    {"steps", "steps;\n",
     "Current, \nChar/steps(extra steps)\n\n"
     "          0          1          2          3          4          5          6\n"
     "       1(0)       2(1)       1(0)       2(0)       4(2)       2(1)       0(0)\n\n"
     "          7          8\n"
     "       2(1)       2(0)\n\n"},
    {"cmp_same_tree", "ref;\ncmp;\n",
     "Current, \nsame total steps\nbetter fit for no character\nworse fit for no character\n"},
    // Reference A (15), compared tree B (16): 1 and 7 gain a step, 0, 3 and 8 lose one.
    {"cmp_worse", "ref;\nget 1;\ncmp;\n",
     "Current, \nworse total fit (dif. = 1 steps)\n"
     "better fit for (char/step dif):\n\n"
     "           1           7\n"
     "           1           1\n\n\n\n"
     "worse fit for (char/step dif):\n\n"
     "           0           3           8\n"
     "           1           1           1\n\n\n\n"},
    {"cmp_better", "get 1;\nref;\nget 0;\ncmp;\n",
     "Current, \nbetter total fit (dif.= 1 steps)\n"
     "better fit for (char/step dif):\n\n"
     "           0           3           8\n"
     "           1           1           1\n\n\n\n"
     "worse fit for (char/step dif):\n\n"
     "           1           7\n"
     "           1           1\n\n\n\n"},
    // Additive character 4 (a0 b2 c0 d2 e2): final sets 7 {0,1,2}, 6 {0,1,2}, 5 {2}.
    {"change_additive", "change 4;\n",
     "Current, \nCharacter  (4)   \n  node 0: 0\n  node 7: 0.2\n"
     "  node 5: 0.2 --> 2\n  c: 0.2 --> 0\n  b: 0.2 --> 2\n\n"},
    // Non-additive character 1 (a0 b1 c1 d0 e0): final sets 7 {0,1}, 6 {0,1}, 5 {0}.
    {"change_nonadditive", "change 1;\n",
     "Current, \nCharacter  (1)   \n  node 0: 0\n  node 7: 01\n"
     "  node 5: 01 --> 0\n  c: 01 --> 1\n  b: 01 --> 1\n\n"},
    {"change_report_steps", "report;\nchange 4;\n", "Current, \nCharacter  (4)   [steps=4(2)]\n"},
    // Unsupported nodes and taxa without change are left out while poly is on.
    {"apo_all_poly", "apo;\n",
     "Current, \n  e:\n     char 2: 0 --> 1\n     char 5: 1 --> 0\n     char 8: 1 --> 2"
     "\n  Node 6:\n     char 0: 0 --> 1\n     char 3: 1 --> 2\n     char 8: 0 --> 1"
     "\n  Node 7:\n     char 3: 0 --> 1\n     char 5: 0 --> 1\n\n"},
    {"apo_all_dichotomous", "poly-;\napo;\n",
     "Current, \n  b:\n     no autapomorphies\n  c:\n     no autapomorphies"
     "\n  d:\n     no autapomorphies"
     "\n  e:\n     char 2: 0 --> 1\n     char 5: 1 --> 0\n     char 8: 1 --> 2"
     "\n  Node 5:\n     unsupported!"
     "\n  Node 6:\n     char 0: 0 --> 1\n     char 3: 1 --> 2\n     char 8: 0 --> 1"
     "\n  Node 7:\n     char 3: 0 --> 1\n     char 5: 0 --> 1\n\n"},
    {"apo_one_node", "apo 5;\n", "\n  Node 5:\n     unsupported!\n\n"},
    // Naming the highest node lists the branch shared with the outgroup.
    {"apo_highest_node", "apo 7;\n", "\n  Node 7:\n     char 3: 0 --> 1\n     char 5: 0 --> 1\n\n"},
    // With ambiguous change as support, node 5 differs from node 6 in 1 and 4.
    {"apo_ambiguous", "ambiguous=;\napo 5;\n",
     "\n  Node 5:\n     char 1: 01 --> 0\n     char 4: 0.2 --> 2\n\n"},
    // Exact {0} to exact {1}: no branch of character 1 has an ancestor of just {0}.
    {"count_exact", "change/ 1 / 0 1;\n",
     "\n\nChar. 1:  [0] to [1]\n   Current tree, \n       No such change!\n\n\n"
     "Total number of changes= 0\n\n"},
    // +0: ancestors {0,1} count too (the branches of b and c).
    {"count_including", "change/ 1 / +0 1;\n",
     "\n\nChar. 1:  [(+) 0] to [1]\n   Current tree, \n       b: 01 --> 1\n       c: 01 --> 1\n\n\n"
     "Total number of changes= 2\n\n"},
    // -0: any ancestor without state 0 (node 5 {1} below e {2}).
    {"count_excluding", "change/ 8 / -0 ?;\n",
     "\n\nChar. 8:  [(-) 0] to [?]\n   Current tree, \n       e: 1 --> 2\n\n\n"
     "Total number of changes= 1\n\n"},
    // Character 7 (a0 b1 c1 d? e0), final sets {0,1} at every internal node:
    // equal sets and the missing entry of d are never counted; the branch
    // of node 7 runs from taxon a.
    {"count_any", "change/ 7 / ? ?;\n",
     "\n\nChar. 7:  [?] to [?]\n   Current tree, \n       b: 01 --> 1"
     "\n       c: 01 --> 1\n       e: 01 --> 0\n       Node 7: 0 --> 01\n\n\nTotal number of changes= 4\n\n"},
    // Character 5 (a0 b1 c1 d1 e0, 2 steps): the change between a and node 7
    // lies on the one branch through the root and is counted once.
    {"count_root_branch", "change/ 5 / ? ?;\n",
     "\n\nChar. 5:  [?] to [?]\n   Current tree, \n       e: 1 --> 0\n       Node 7: 0 --> 1"
     "\n\n\nTotal number of changes= 2\n\n"},
    {"count_bracket", "change/ 8 / [01] [12];\n", "Char. 8:  [01] to [12]\n"},
    // All characters, exact 0 to 1: characters 0, 2 and 8 once each, and 3
    // and 5 on the branch of node 7.
    {"count_total_only", "change= / 0 1;\n", "Counting changes . . . \nTotal number of changes= 5\n\n"},
    // Over both trees; the current tree (A, after get 0) is current again afterwards.
    {"count_all_trees", "change*/ 8 / +0 1;\n",
     "\n\nChar. 8:  [(+) 0] to [1]\n   Tree 0, \n       Node 6: 0 --> 1\n\n\n"
     "   Tree 1, \n       c: 01 --> 1\n       Node 6: 01 --> 1\n\n\n"
     "Total number of changes= 3\n\n"},
    {"count_bad_character", "change/ 9 / 0 1;\n", "***Wrong character number: 9\n"},
    {"count_no_separator", "change/ 1 0 1;\n", "***Use: 'character / (+,-)from (+,-)to ;'\n"},
    {"count_no_character", "change/ ;\n", "***Use: 'character / (+,-)from (+,-)to ;'\n"},
    {"count_stray_bracket", "change/ 1 / ] 1;\n", "***Use '[' and ']' to enclose states!\n"},
    {"count_open_bracket", "change/ 1 / [0;\n", "***']' expected...\n"},
    {"count_letter_without_names", "change/ 1 / x 1;\n", "***Character names undefined\n"},
    {"count_name_without_names", "change/ size / 0 1;\n", "***Character names undefined\n"},
    {"change_name_without_names", "change size;\n", "***Character names undefined\n"},
    {"ref_without_tree", "data-;\nref;\n", "***No current tree\n"},
};

class CharReports : public ::testing::TestWithParam<Case> {};

TEST_P(CharReports, PrintsHandWorkedResult) {
  const Case& c = GetParam();
  const bool error_expected = std::string(c.expected).find("***") != std::string::npos;
  std::string out = run(c.commands, error_expected ? 1 : 0);
  EXPECT_TRUE(contains(out, c.expected)) << "expected block:\n" << c.expected << "\noutput:\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Transcripts, CharReports, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Counting over all trees gives the current tree back: A (16 steps) stays
// current although tree B (17) was visited last.
TEST(CharReportsCounter, AllTreesRestoresCurrentTree) {
  std::string out = run("change*= 8 / +0 1;\nlength;\n");
  EXPECT_TRUE(contains(out, "Total number of changes= 3\n")) << out;
  EXPECT_TRUE(contains(out, "Current, length=16\n")) << out;
}

// An empty state part ends the command quietly: nothing is counted.
TEST(CharReportsCounter, EmptyPartEndsQuietly) {
  std::string out = run("change/ 1 / 0 ;\n");
  EXPECT_FALSE(contains(out, "Total number of changes"));
  EXPECT_FALSE(contains(out, "***"));
}

// The comparison lists break into blocks of six characters.
TEST(CharReportsCompare, BlocksOfSix) {
  // Seven copies of the character 0 0 1 1 1: one step each on
  // (a (b (c (d e)))), two on (a (c (b (d e)))).
  RunResult r = run_tavo(
      "xread 7 5 a 0000000 b 0000000 c 1111111 d 1111111 e 1111111;\n"
      "tread (0 (1 (2 (3 4)))) * (0 (2 (1 (3 4))));\n"
      "ref;\nget 0;\ncmp;\nquit;\n");
  EXPECT_TRUE(contains(r.out,
                       "Current, \nbetter total fit (dif.= 7 steps)\n"
                       "better fit for (char/step dif):\n\n"
                       "           0           1           2           3           4           5\n"
                       "           1           1           1           1           1           1\n\n"
                       "           6\n"
                       "           1\n\n\n\n"
                       "worse fit for no character\n"))
      << r.out;
}

// Without informative characters the indices would divide by zero; the fit
// line then shows a perfect fit.
TEST(CharReportsFit, NoInformativeCharacter) {
  RunResult r = run_tavo("xread 2 4 a 00 b 01 c 00 d 00;\ntread (0 (1 (2 3)));\nfit;\nlength;\nquit;\n");
  EXPECT_TRUE(contains(r.out, "Current, Fit=0 (C=100; Ci=100; R=100)\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Current, length=1\n")) << r.out;
}

// cmp needs a reference; ref needs a tree.
TEST(CharReportsCompare, NeedsReference) {
  RunResult r = run_tavo(std::string(kMatrix) + "cmp;\nquit;\n");
  EXPECT_TRUE(contains(r.out, "***No tree defined as reference\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "same total steps"));
}

}  // namespace
