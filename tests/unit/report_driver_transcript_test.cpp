// The tree report driver through the real program: which trees are
// reported, the headings, paging, the option forms and their errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string kMatrix = "xread 3 5 a 000 b 011 c 111 d 100 e 110;\n";
const std::string kThreeTrees =
    "tread (0 (1 (2 (3 4))))* (0 ((1 2) (3 4)))* (0 (4 (1 (2 3))));\npoly-;\n";

std::string run_with_status(int status, const std::string& script, const std::string& dir) {
  RunResult r = run_tavo(script, {}, dir);
  EXPECT_EQ(r.status, status);
  return after_banner(r.out);
}

std::string run(const std::string& script, const std::string& dir = "") {
  return run_with_status(0, script, dir);
}

// A script that shows error messages: the batch run exits with status 1.
std::string run_failing(const std::string& script, const std::string& dir = "") {
  return run_with_status(1, script, dir);
}

// Lines of the output from the first line equal to `from` (inclusive) up to
// the next command echo (a line starting with ">---"), exclusive.
std::vector<std::string> section(const std::string& text, const std::string& from) {
  std::vector<std::string> all = lines_of(text), got;
  size_t i = 0;
  while (i < all.size() && all[i] != from) ++i;
  for (; i < all.size(); ++i) {
    if (!got.empty() && all[i].rfind(">---", 0) == 0) break;
    got.push_back(all[i]);
  }
  return got;
}

using Lines = std::vector<std::string>;

TEST(ReportDriver, AllTreesWithHeadingsThenTheCurrentTreeAgain) {
  std::string text = run(kMatrix + kThreeTrees + "get 1;\ntplot*;\ntplot;\nlength*;\n");
  EXPECT_EQ(section(text, ">---tplot"),
            (Lines{">---tplot", "Tree 0, ", "┌── 0 a", "└─ 7┬─1 b", "    └─ 6┬─2 c",
                   "        └─ 5┬─3 d", "            └─4 e", "", "Tree 1, ", "┌── 0 a",
                   "└─ 7┬─ 5┬─1 b", "    │   └─2 c", "    └─ 6┬─3 d", "        └─4 e", "",
                   "Tree 2, ", "┌── 0 a", "└─ 7┬─4 e", "    └─ 6┬─1 b", "        └─ 5┬─2 c",
                   "            └─3 d", ""}));
  // Tree 1 was current before and is current again.
  std::string after = text.substr(text.find("Tree 2, "));
  EXPECT_EQ(section(after, ">---tplot"),
            (Lines{">---tplot", "Current, ", "┌── 0 a", "└─ 7┬─ 5┬─1 b", "    │   └─2 c",
                   "    └─ 6┬─3 d", "        └─4 e", ""}));
  EXPECT_EQ(section(text, ">---length"),
            (Lines{">---length", "Tree 0, length=5", "Tree 1, length=5", "Tree 2, length=6",
                   ">***End of file for standard input !!"}));
}

TEST(ReportDriver, WithoutTreesOrCurrentTree) {
  std::string text = run_failing(kMatrix + "tplot;\ntplot*;\nfit;\nchange*;\ntplot-;\nlength;\n");
  EXPECT_EQ(lines_of(text),
            (Lines{">---xread", ">---tplot", "***No current tree", ">---tplot",
                   "***No trees in memory", ">---fit", "***No current tree", ">---change",
                   "***No trees in memory", ">---tplot", ">---length", "***No current tree",
                   ">***End of file for standard input !!"}));
}

TEST(ReportDriver, PauseAsksBeforeEveryTreeAndXEnds) {
  // Piped input answers the key waits: the ';' after "fit*" is the first key.
  std::string text = run(kMatrix + kThreeTrees + "pause=;\nfit*;x\n");
  const std::string ask = "press key...\b\b\b\b\b\b\b\b\b\b\b\b\b            \b\b\b\b\b\b\b\b\b\b\b\b\b";
  EXPECT_TRUE(contains(text, ">---fit\n" + ask + "Tree 0, Fit=5 (C=60; Ci=60; R=33)\n" + ask +
                                 ">"));
  EXPECT_FALSE(contains(text, "Tree 1, "));
}

TEST(ReportDriver, SavingTrees) {
  TempDir dir;
  std::string text =
      run(kMatrix + kThreeTrees + "sv/;\nsv* t.tre;\nsv;\nksv;\nsv[;\nsv];\nsv/;\n", dir.path);
  EXPECT_EQ(lines_of(text.substr(text.find(">---sv"))),
            (Lines{">---sv", ">---sv", "Opening t.tre", "saving 3 memory trees...", ">---sv",
                   "saving current tree...", ">---ksv", "saving current tree...", ">---sv",
                   "Trees will be saved using taxon names...", ">---sv",
                   "Trees will be saved using taxon numbers...", ">---sv",
                   "5 trees saved to t.tre...", ">***End of file for standard input !!"}));
  EXPECT_FALSE(contains(text, "Tree 0, "));
  EXPECT_EQ(dir.read("t.tre"),
            "tread\n'trees from TAVO'\n(0 (1 (2 (3 4 ))))*\n(0 ((1 2 )(3 4 )))*\n"
            "(0 (4 (1 (2 3 ))))*\n(0 (4 (1 (2 3 ))))*\n(0 (4 1 2 3 ));\nproc-;\n");
}

TEST(ReportDriver, OpeningTwiceIsRefused) {
  TempDir dir;
  std::string text = run_failing(kMatrix + kThreeTrees + "sv= u.tre;\nsv+ v.tre;\n", dir.path);
  EXPECT_TRUE(contains(text, ">---sv\nOpening u.tre\n>---sv\n***'=' or '+' used only to open files...\n"));
}

TEST(ReportDriver, CharacterArguments) {
  std::string text = run_failing(kMatrix + kThreeTrees +
                                 "change 3;\nchange 1;\ncmp;\nref;\ncmp*;\nchange$ x;\n");
  EXPECT_TRUE(contains(text, ">---change\n***Wrong character number:3\n>---change\nCurrent, \n"
                             "Character  (1)   \n"));
  EXPECT_FALSE(contains(text, "Character  (0)"));
  EXPECT_TRUE(contains(text, ">---cmp\n***No tree defined as reference\n"));
  EXPECT_TRUE(contains(text, ">---cmp\nTree 0, \nbetter total fit"));
  EXPECT_TRUE(contains(text, ">---change\n***Character names undefined\n"));
}

TEST(ReportDriver, ApomorphiesOfOneClade) {
  std::string text = run_failing(kMatrix + kThreeTrees + "apo 5;\napo 7;\napo 8;\napo;\n");
  // One node only, with no "Current, " heading; the highest node is the
  // branch shared with the outgroup.
  std::vector<std::string> five = section(text, ">---apo");
  ASSERT_GE(five.size(), 3u);
  EXPECT_EQ(five[1], "");
  EXPECT_EQ(five[2], "  Node 5:");
  for (const std::string& line : five) EXPECT_NE(line, "  Node 6:");
  EXPECT_TRUE(contains(text, ">---apo\n\n  Node 7:\n     char 1: 0 --> 1\n\n>---apo\n"));
  EXPECT_TRUE(contains(text, ">---apo\n***Largest node is 7\n>---apo\nCurrent, \n"));
}

TEST(ReportDriver, FormsStillToCome) {
  std::string text = run_failing(kMatrix + kThreeTrees + "apo/;\napo+;\nchange*[ 0;\ntplot;\n");
  EXPECT_TRUE(contains(text, ">---apo\n***apo: not available yet\n>---apo\n***apo: not available yet\n"
                             ">---change\n***change: not available yet\n>---tplot\nCurrent, \n"));
}

TEST(ReportDriver, MonophylyOfTheConstraintGroups) {
  // (3 4) holds on trees 0 and 1, (1 2) on tree 1 only; mono* reports
  // every group per tree.
  std::string text = run(kMatrix + kThreeTrees + "mono;\nforce (0 (3 4) (1 2));\nmono*;\n");
  EXPECT_TRUE(contains(text, ">---mono\nCurrent, No groups constrained...\n"));
  EXPECT_TRUE(contains(text, "Tree 0, \n  (3 4 )  monophyletic\n\n  (1 2 )  non-monophyletic !!\n\n"
                             "Tree 1, \n  (3 4 )  monophyletic\n\n  (1 2 )  monophyletic\n\n"
                             "Tree 2, \n  (3 4 )  non-monophyletic !!\n\n  (1 2 )  non-monophyletic !!\n"));
}

TEST(ReportDriver, DiagramPagerOnATenLineScreen) {
  std::string comb;
  for (int i = 0; i < 19; ++i) comb += "(" + std::to_string(i) + " ";
  comb += "19" + std::string(19, ')');
  std::string names;
  for (int i = 0; i < 20; ++i) names += " t" + std::to_string(i) + " 0";
  // Keys: ';' (left after "tplot") and then 'x' at the second prompt.
  std::string text = run("xread 1 20" + names + ";\ntread " + comb + ";\npoly-;\nscreen 10;\npause=;\ntplot;x\n");
  const std::string prompt = "--press key ('x'=break)--";
  std::string erase;
  for (int i = 0; i < 25; ++i) erase += "\b \b";
  size_t start = text.find("Current, \n");
  ASSERT_NE(start, std::string::npos);
  std::string plot = text.substr(start);
  size_t first = plot.find(prompt);
  size_t second = plot.find(prompt, first + 1);
  ASSERT_NE(second, std::string::npos);
  // Nine lines before the first prompt, eight between the prompts.
  EXPECT_EQ(std::count(plot.begin(), plot.begin() + first, '\n'), 9);
  EXPECT_EQ(std::count(plot.begin() + first, plot.begin() + second, '\n'), 8);
  EXPECT_EQ(plot.substr(second, prompt.size() + erase.size() + 1), prompt + erase + ">");
}

}  // namespace
