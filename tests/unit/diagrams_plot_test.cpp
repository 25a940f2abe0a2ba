// Tree diagrams drawn in-process: a small matrix and a tree are set up
// directly, plot_tree draws on the screen (captured) or into a file, and the
// text is compared character for character.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interp/program_state.h"
#include "io/output.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "support/diagrams.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

// What the cases pass to plot_tree: the label mode and where the collapsed
// flags come from (set per case, reset by the fixtures).
LabelMode label_mode = LABEL_NONE;
CollapsedFlags collapsed_given = COLLAPSE_FROM_POLY;


void load_plain_matrix(int ntax) {
  load_matrix(numbered_names(ntax), std::vector<std::string>(ntax, "0"));
}


// The comb (0 (1 (2 ... (n-2 n-1)))) as tree text.
std::string comb(int n) {
  std::string s;
  for (int i = 0; i < n - 1; ++i) s += "(" + std::to_string(i) + " ";
  s += std::to_string(n - 1);
  s += std::string(n - 1, ')');
  return s;
}

// Runs plot_tree(start) with output on the screen and returns what it printed.
std::string plot_on_screen(int start = -1, int expected_result = 1) {
  std::fflush(stdout);
  FILE* capture = std::tmpfile();
  int saved = dup(1);
  dup2(fileno(capture), 1);
  out.output = stdout;
  int result = plot_tree(start, label_mode, collapsed_given);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(result, expected_result);
  return read_back(capture);
}

// Runs plot_tree(start) with output to a file.
std::string plot_to_file(int start = -1) {
  FILE* f = std::tmpfile();
  out.output = f;
  EXPECT_EQ(plot_tree(start, label_mode, collapsed_given), 1);
  out.output = stdout;
  return read_back(f);
}

class Diagrams : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    status_flags &= ~collapse_unsupported;  // poly off: no branch collapsed
    label_mode = LABEL_NONE;
    collapsed_given = COLLAPSE_FROM_POLY;
  }
  void TearDown() override {
    label_mode = LABEL_NONE;
    collapsed_given = COLLAPSE_FROM_POLY;
    reset_program_state();
  }
};

const char* kSixTree = "(0 ((1 2) (3 (4 5))))";
const char* kEightTree = "(0 ((1 2) ((3 4) (5 (6 7)))))";

void load_six() {
  load_matrix({"Outgroup", "Alpha", "Beta", "Gamma", "Delta", "Epsilon"},
              {"0", "0", "0", "0", "0", "0"});
  set_tree(kSixTree);
}

TEST_F(Diagrams, NumberedAndNakedOnTheScreen) {
  load_six();
  EXPECT_EQ(plot_on_screen(),
            "\n"
            "┌── 0 Outgroup\n"
            "└─ 9┬─ 6┬─1 Alpha\n"
            "    │   └─2 Beta\n"
            "    └─ 8┬─3 Gamma\n"
            "        └─ 7┬─4 Delta\n"
            "            └─5 Epsilon\n"
            "\n");
  settings.naked = 1;
  EXPECT_EQ(plot_on_screen(),
            "\n"
            "┌── Outgroup\n"
            "└─┬─┬─ Alpha\n"
            "  │ └─ Beta\n"
            "  └─┬─ Gamma\n"
            "    └─┬─ Delta\n"
            "      └─ Epsilon\n"
            "\n");
}

TEST_F(Diagrams, PlainCharactersOnlyInFiles) {
  load_six();
  settings.txascii = 1;
  // Blank prefix cells are 3 wide so connectors fall under the parent's digit.
  EXPECT_EQ(plot_to_file(),
            "\n"
            ",-- 0 Outgroup\n"
            "`- 9-- 6--1 Alpha\n"
            "   |   `-2 Beta\n"
            "   `- 8--3 Gamma\n"
            "      `- 7--4 Delta\n"
            "         `-5 Epsilon\n"
            "\n");
  settings.naked = 1;
  EXPECT_EQ(plot_to_file(),
            "\n,-- Outgroup\n`----- Alpha\n  | `- Beta\n  `--- Gamma\n    `--- Delta\n      `- Epsilon\n\n");
  settings.naked = 0;
  EXPECT_NE(plot_on_screen().find("└─ 9┬─ 6┬─1 Alpha\n"), std::string::npos);
  settings.txascii = 0;
  EXPECT_NE(plot_to_file().find("└─ 9┬─ 6┬─1 Alpha\n"), std::string::npos);
}

TEST_F(Diagrams, FourTaxaGiveSixLines) {
  load_plain_matrix(4);
  set_tree("(0 (1 (2 3)))");
  EXPECT_EQ(plot_on_screen(), "\n┌── 0 Taxon_0\n└─ 5┬─1 Taxon_1\n    └─ 4┬─2 Taxon_2\n        └─3 Taxon_3\n\n");
}

TEST_F(Diagrams, SmallerSubtreeIsDrawnFirst) {
  load_plain_matrix(6);
  set_tree("(0 ((3 (4 5)) (1 2)))");
  std::string text = plot_on_screen();
  EXPECT_NE(text.find("┬─1 Taxon_1\n"), std::string::npos);
  EXPECT_LT(text.find("Taxon_1"), text.find("Taxon_3"));
  // The swap stays in the current tree.
  int below = tree.desc_second[tree.root];
  EXPECT_EQ(tree.desc_first[tree.desc_first[below]], 1);
}

TEST_F(Diagrams, PolyCollapsesUnsupportedBranches) {
  // Characters for (1 2), (3 4), (6 7) and (5 6 7); nothing for (3 4 5 6 7).
  load_matrix(numbered_names(8),
              {"0000", "1000", "1000", "0100", "0100", "0001", "0011", "0011"});
  set_tree(kEightTree);
  status_flags |= collapse_unsupported;
  const std::string collapsed =
      "\n"
      "┌── 0 Taxon_0\n"
      "└─13┬─ 8┬─1 Taxon_1\n"
      "    │   └─2 Taxon_2\n"
      "    ├─ 9┬─3 Taxon_3\n"
      "    │   └─4 Taxon_4\n"
      "    └─11┬─5 Taxon_5\n"
      "        └─10┬─6 Taxon_6\n"
      "            └─7 Taxon_7\n"
      "\n";
  EXPECT_EQ(plot_on_screen(), collapsed);
  status_flags &= ~collapse_unsupported;
  EXPECT_NE(plot_on_screen().find("    └─12┬─ 9┬─3 Taxon_3\n"), std::string::npos);
  // Flags supplied by the caller are used unchanged.
  for (int i = 0; i <= tree.root; ++i) collapsed_flags[i] = 0;
  collapsed_flags[12] = 1;
  collapsed_given = COLLAPSE_AS_GIVEN;
  EXPECT_EQ(plot_on_screen(), collapsed);
}

TEST_F(Diagrams, TopTwoNodesAreNeverCollapsed) {
  // No character changes anywhere: with poly every inner branch goes, but
  // the node below the root stays.
  load_plain_matrix(5);
  set_tree("(0 ((1 2) (3 4)))");
  status_flags |= collapse_unsupported;
  EXPECT_EQ(plot_on_screen(),
            "\n┌── 0 Taxon_0\n└─ 7┬─1 Taxon_1\n    ├─2 Taxon_2\n    ├─3 Taxon_3\n    └─4 Taxon_4\n\n");
}

TEST_F(Diagrams, SupportValues) {
  load_plain_matrix(8);
  set_tree(kEightTree);
  const int values[][2] = {{13, 3}, {8, 1}, {12, 2}, {9, -4}, {11, 5}, {10, SUPPORT_UNKNOWN}};
  for (auto& v : values) support_values[v[0]] = static_cast<int16_t>(v[1]);
  label_mode = LABEL_SUPPORT;
  EXPECT_EQ(plot_on_screen(),
            "\n"
            "┌──  Taxon_0\n"
            "└─┬──1┬─ Taxon_1\n"
            "  │   └─ Taxon_2\n"
            "  └──2┬─>4┬─ Taxon_3\n"
            "      │   └─ Taxon_4\n"
            "      └──5┬─ Taxon_5\n"
            "          └──???┬─ Taxon_6\n"
            "                └─ Taxon_7\n"
            "\n");
  settings.txascii = 1;
  EXPECT_NE(plot_to_file().find("  `--2-->4-- Taxon_3\n"), std::string::npos);
  settings.naked = 1;
  EXPECT_NE(plot_to_file().find("  `--2+->4+- Taxon_3\n"), std::string::npos);
}

TEST_F(Diagrams, SupportDiagramsHoldTwelveColumnsOnTheScreen) {
  load_plain_matrix(16);
  set_tree(comb(16).c_str());
  for (int n = 16; n < 31; ++n) support_values[n] = 1;
  label_mode = LABEL_SUPPORT;
  std::string text = plot_on_screen();
  EXPECT_NE(text.find("\n└─┬─ Taxon_1\n  └──1┬─ Taxon_2\n"), std::string::npos);
  // Column 11 is cut; its section begins with the node's number.
  EXPECT_NE(text.find(std::string(42, ' ') + "└──1┬\b── (to 18)\n\n\n18\n└──1┬─ Taxon_12\n"),
            std::string::npos);
  EXPECT_EQ(plot_to_file().find("(to "), std::string::npos);
  // A section of a first child: the blank in place of the connector is
  // part of the cell the later lines are aligned under.
  set_tree("(0 (((1 2) (3 4)) (5 (6 (7 (8 (9 (10 (11 (12 (13 (14 15))))))))))))");
  for (int n = 16; n < 31; ++n) support_values[n] = 1;
  text = plot_on_screen(tree.desc_first[tree.desc_second[tree.root]]);
  EXPECT_EQ(text, "\n18\n ──1┬──1┬─ Taxon_1\n    │   └─ Taxon_2\n    └──1┬─ Taxon_3\n        └─ Taxon_4\n\n");
}

int bracket_label(int node, unsigned char* buf, int size) {
  if (node == 0) return std::snprintf(reinterpret_cast<char*>(buf), size, "x");
  if (node < matrix.ntax) return 0;
  return std::snprintf(reinterpret_cast<char*>(buf), size, "[%d]", node);
}

TEST_F(Diagrams, LabelsOfACallerStyle) {
  load_plain_matrix(4);
  set_tree("(0 (1 (2 3)))");
  label_style = {bracket_label, 2, 0, 1, 1, 1};
  label_mode = LABEL_STYLE;
  settings.txascii = 1;
  EXPECT_EQ(plot_to_file(), "\n,-- x Taxon_0\n`-[5]+- Taxon_1\n     `-[4]+- Taxon_2\n          `- Taxon_3\n\n");
  EXPECT_EQ(plot_on_screen(),
            "\n┌── x Taxon_0\n└─[5]┬─ Taxon_1\n     └─[4]┬\b── (to 4)\n\n"
            "\nNode 4\n└─[4]┬─ Taxon_2\n     └─ Taxon_3\n\n");
}

TEST_F(Diagrams, ThreeDigitNodesFillTheCell) {
  load_plain_matrix(60);
  set_tree(comb(60).c_str());
  std::string text = plot_to_file();
  EXPECT_NE(text.find("\n└117┬─1 Taxon_1\n    └116┬─2 Taxon_2\n"), std::string::npos);
  EXPECT_EQ(text.find("cont'd"), std::string::npos);
}

// The lines of a comb diagram from column `first`: node numbers count down
// from `node`, terminals from `taxon`.
std::string comb_lines(int columns, int node, int taxon, int blanks_per_cell) {
  std::string s;
  for (int k = 0; k < columns; ++k) {
    s += std::string(static_cast<size_t>(k) * blanks_per_cell, ' ');
    char cell[64];
    std::snprintf(cell, sizeof cell, "└─%2d┬─%d Taxon_%d\n", node - k, taxon + k, taxon + k);
    s += cell;
  }
  return s;
}

TEST_F(Diagrams, SectionsCutAtTheScreenWidth) {
  load_plain_matrix(20);
  set_tree(comb(20).c_str());
  screen_cols = 60;  // 11 columns per section
  std::string expected = "\n┌── 0 Taxon_0\n" + comb_lines(10, 37, 1, 4) + std::string(40, ' ') +
                         "└─27┬\b (cont'd)\n\n" + "\n" + comb_lines(8, 27, 11, 4) +
                         std::string(32, ' ') + "└─19 Taxon_19\n\n";
  EXPECT_EQ(plot_on_screen(), expected);
  // A file has no width limit.
  EXPECT_EQ(plot_to_file().find("cont'd"), std::string::npos);
}

TEST_F(Diagrams, ColumnsPerSection) {
  load_plain_matrix(40);
  set_tree(comb(40).c_str());
  std::string text = plot_on_screen();
  // 16 columns on an 80-column screen: the node in column 15 is cut.
  int cut_node = 2 * 40 - 3 - 15;
  EXPECT_NE(text.find(std::string(60, ' ') + "└─" + std::to_string(cut_node) + "┬\b (cont'd)\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n\n\n└─" + std::to_string(cut_node) + "┬─16 Taxon_16\n"), std::string::npos);
  settings.naked = 1;
  text = plot_on_screen();
  // 32 under naked.
  char cut[64];
  std::snprintf(cut, sizeof cut, "└─┬\b── (to %d)\n", 2 * 40 - 3 - 31);
  EXPECT_NE(text.find(std::string(62, ' ') + cut), std::string::npos);
  EXPECT_NE(text.find("\n\n\n" + std::to_string(2 * 40 - 3 - 31) + "\n└─┬─ Taxon_32\n"),
            std::string::npos);
}

TEST_F(Diagrams, Subtrees) {
  load_plain_matrix(8);
  set_tree(kEightTree);
  settings.naked = 1;
  EXPECT_EQ(plot_on_screen(12),
            "\n12\n└─┬─┬─ Taxon_3\n  │ └─ Taxon_4\n  └─┬─ Taxon_5\n    └─┬─ Taxon_6\n      └─ Taxon_7\n\n");
  settings.naked = 0;
  // A first child begins with a blank in place of its connector.
  EXPECT_EQ(plot_on_screen(8), "\n ─ 8┬─1 Taxon_1\n    └─2 Taxon_2\n\n");
  // Also under a collapsed parent (node 12): the first line keeps the
  // character in place of the connector, so its cells line up with the next.
  for (int i = 0; i <= tree.root; ++i) collapsed_flags[i] = 0;
  collapsed_flags[12] = 1;
  collapsed_given = COLLAPSE_AS_GIVEN;
  EXPECT_EQ(plot_on_screen(9), "\n ─ 9┬─3 Taxon_3\n    └─4 Taxon_4\n\n");
  collapsed_flags[9] = 1;
  EXPECT_EQ(plot_on_screen(9), "\n9\n├─3 Taxon_3\n└─4 Taxon_4\n\n");
}

TEST_F(Diagrams, NoCurrentTree) {
  load_plain_matrix(4);
  status_flags &= ~has_current_tree;
  EXPECT_EQ(plot_on_screen(-1, 0), "***No current tree\n");
}

}  // namespace
