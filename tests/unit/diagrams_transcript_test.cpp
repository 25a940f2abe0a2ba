// Tree diagrams through the real program: tplot on trees read with tread,
// on the screen and in an output file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kSix =
    "xread 2 6 Outgroup 00 Alpha 11 Beta 11 Gamma 10 Delta 10 Epsilon 10;\n"
    "tread (0 ((1 2) (3 (4 5))));\npoly-;\n";

// The lines printed by the command echoed at `from`, up to the next prompt.
Lines command_lines(const std::string& text, size_t from = 0) {
  Lines all = lines_of(text.substr(from)), got;
  for (size_t i = 1; i < all.size() && all[i].rfind(">", 0) != 0; ++i) got.push_back(all[i]);
  return got;
}

TEST(DiagramsTranscript, SixTaxaNumberedAndNaked) {
  RunResult r = run_tavo(kSix + "tplot;\nnaked=;\ntplot;\n");
  std::string text = after_banner(r.out);
  size_t first = text.find(">---tplot");
  EXPECT_EQ(command_lines(text, first),
            (Lines{"Current, ", "┌── 0 Outgroup", "└─ 9┬─ 6┬─1 Alpha", "    │   └─2 Beta",
                   "    └─ 8┬─3 Gamma", "        └─ 7┬─4 Delta", "            └─5 Epsilon", ""}));
  size_t second = text.find(">---tplot", first + 1);
  EXPECT_EQ(command_lines(text, second),
            (Lines{"Current, ", "┌── Outgroup", "└─┬─┬─ Alpha", "  │ └─ Beta", "  └─┬─ Gamma",
                   "    └─┬─ Delta", "      └─ Epsilon", ""}));
}

TEST(DiagramsTranscript, TxasciiInTheOutputFile) {
  TempDir dir;
  RunResult r = run_tavo(kSix + "txascii-;\noutput o.txt;\ntplot;\noutput/;\ntplot;\n", {}, dir.path);
  EXPECT_TRUE(contains(dir.read("o.txt"),
                       "Current, \n,-- 0 Outgroup\n`- 9-- 6--1 Alpha\n   |   `-2 Beta\n"
                       "   `- 8--3 Gamma\n      `- 7--4 Delta\n         `-5 Epsilon\n\n"));
  // The screen keeps the line-drawing characters.
  EXPECT_TRUE(contains(r.out, "Current, \n┌── 0 Outgroup\n└─ 9┬─ 6┬─1 Alpha\n"));
}

TEST(DiagramsTranscript, PolyDrawsUnsupportedBranchesCollapsed) {
  RunResult r = run_tavo(
      "xread 4 8 t0 0000 t1 1000 t2 1000 t3 0100 t4 0100 t5 0001 t6 0011 t7 0011;\n"
      "tread (0 ((1 2) ((3 4) (5 (6 7)))));\ntplot;\n");
  std::string text = after_banner(r.out);
  EXPECT_EQ(command_lines(text, text.find(">---tplot")),
            (Lines{"Current, ", "┌── 0 t0", "└─13┬─ 8┬─1 t1", "    │   └─2 t2", "    ├─ 9┬─3 t3",
                   "    │   └─4 t4", "    └─11┬─5 t5", "        └─10┬─6 t6", "            └─7 t7",
                   ""}));
}

TEST(DiagramsTranscript, SectionsOnASixtyColumnScreen) {
  std::string names, comb;
  for (int i = 0; i < 20; ++i) names += " Taxon_" + std::to_string(i) + " 0";
  for (int i = 0; i < 19; ++i) comb += "(" + std::to_string(i) + " ";
  comb += "19" + std::string(19, ')');
  RunResult r = run_tavo("xread 1 20" + names + ";\ntread " + comb + ";\npoly-;\nscreen 24x60;\ntplot;\n");
  std::string text = after_banner(r.out);
  EXPECT_TRUE(contains(text, std::string(40, ' ') + "└─27┬\b (cont'd)\n\n\n└─27┬─11 Taxon_11\n"
                                                    "    └─26┬─12 Taxon_12\n"));
}

}  // namespace
