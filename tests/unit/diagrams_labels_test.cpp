// Labelled diagrams with the state sets of one character and with the
// characters changing on each branch, drawn in-process on small matrices
// whose final state sets are worked out by hand in the comments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interp/program_state.h"
#include "io/output.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "platform/console.h"
#include "support/diagrams.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

// What the cases pass to plot_tree: the label mode and where the collapsed
// flags come from (set per case, reset by the fixtures).
LabelMode label_mode = LABEL_NONE;
CollapsedFlags collapsed_given = COLLAPSE_FROM_POLY;



std::string comb(int n) {
  std::string s;
  for (int i = 0; i < n - 1; ++i) s += "(" + std::to_string(i) + " ";
  s += std::to_string(n - 1);
  s += std::string(n - 1, ')');
  return s;
}

std::string sp(int n) { return std::string(static_cast<size_t>(n), ' '); }

// plot_tree(start) with the screen captured: what the screen received and,
// when to_file, what went to the output file.
struct Plot {
  std::string screen, file;
};
Plot plot(bool to_file, int start = -1) {
  std::fflush(stdout);
  FILE* capture = std::tmpfile();
  FILE* f = to_file ? std::tmpfile() : nullptr;
  int saved = dup(1);
  dup2(fileno(capture), 1);
  out.output = to_file ? f : stdout;
  EXPECT_EQ(plot_tree(start, label_mode, collapsed_given), 1);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  out.output = stdout;
  Plot p;
  p.screen = read_back(capture);
  if (f) p.file = read_back(f);
  return p;
}
std::string on_screen(int start = -1) { return plot(false, start).screen; }
std::string to_file(int start = -1) { return plot(true, start).file; }

class LabelledDiagrams : public ::testing::Test {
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

// Six taxa on ((1 2) (3 (4 5))): nodes 6 = (1 2), 7 = (4 5), 8 = (3 (4 5)),
// 9 below the root, 10 the root.  Characters (c3 non-additive, c4
// inactive, the others additive) and their final sets:
//
//   node   c0  c1  c2  c3   c4
//   0      0   0   0   0    0
//   1      1   1   0   ?    1
//   2      1   1   0   0    1
//   3      1   0   1   0    0
//   4      1   0   2   1    0
//   5      1   0   2   2    0
//   6      1   1   0   0    1
//   7      1   0   2   012  0
//   8      1   0   1   0    0
//   9      1   0   0   0    0
//
// The node below the root is compared with the outgroup: c0 changes there.
// c1 changes on 6 (c4 too, but it is inactive), c2 on 8 and on 7.  c3 has
// only overlapping sets: with `ambiguous` it changes on 7, 4 and 5, but not
// on 1, whose set is the missing set.
void load_six() {
  load_matrix({"Outgroup", "Alpha", "Beta", "Gamma", "Delta", "Epsilon"},
              {"00000", "110?1", "11001", "10100", "10210", "10220"});
  chars.flags[3] |= nonadditive;
  chars.flags[4] |= inactive;
  compute_char_stats();
  set_tree("(0 ((1 2) (3 (4 5))))");
}

// Spoils the internal nodes' sets: the diagrams compute them themselves.
void spoil_sets() {
  for (int n = matrix.ntax; n <= tree.root; ++n)
    for (int c = 0; c < matrix.nchar; ++c) matrix.node_rows[n][c] = 0;
}

TEST_F(LabelledDiagrams, CharacterChanges) {
  load_six();
  spoil_sets();
  label_mode = LABEL_CHANGES;
  EXPECT_EQ(on_screen(),
            "\n"
            "┌──  Outgroup\n"
            "└──0─┬──1─┬─ Alpha\n"
            "     │    └─ Beta\n"
            "     └──2─┬─ Gamma\n"
            "          └──2─┬─ Delta\n"
            "               └─ Epsilon\n"
            "\n");
  settings.ambiguous = 1;
  EXPECT_EQ(on_screen(),
            "\n"
            "┌──  Outgroup\n"
            "└──0─┬──1─┬─ Alpha\n"
            "     │    └─ Beta\n"
            "     └──2─┬─ Gamma\n"
            "          └──2─3─┬──3─ Delta\n"
            "                 └──3─ Epsilon\n"
            "\n");
  settings.txascii = 1;
  settings.ambiguous = 0;
  EXPECT_EQ(to_file(),
            "\n,--  Outgroup\n`--0----1--- Alpha\n     |    `- Beta\n     `--2--- Gamma\n"
            "          `--2--- Delta\n               `- Epsilon\n\n");
}

TEST_F(LabelledDiagrams, StatesOfOneCharacter) {
  load_six();
  label_mode = LABEL_STATE;
  struct Case {
    int ch, ambiguous;
    const char* text;
  } cases[] = {
      // The outgroup's set is printed unmarked; the node below the root is
      // marked against it.
      {0, 0,
       "\n┌── 0 Outgroup\n└─*1┬─1┬─1 Alpha\n    │  └─1 Beta\n    └─1┬─1 Gamma\n"
       "       └─1┬─1 Delta\n          └─1 Epsilon\n\n"},
      {2, 0,
       "\n┌── 0 Outgroup\n└─0┬─0┬─0 Alpha\n   │  └─0 Beta\n   └─*1┬─1 Gamma\n"
       "       └─*2┬─2 Delta\n           └─2 Epsilon\n\n"},
      {3, 0,
       "\n┌── 0 Outgroup\n└─0┬─0┬─? Alpha\n   │  └─0 Beta\n   └─0┬─0 Gamma\n"
       "      └─012┬─1 Delta\n           └─2 Epsilon\n\n"},
      {3, 1,
       "\n┌── 0 Outgroup\n└─0┬─0┬─? Alpha\n   │  └─0 Beta\n   └─0┬─0 Gamma\n"
       "      └─*012┬─*1 Delta\n            └─*2 Epsilon\n\n"},
      // Inactive characters are shown like any other.
      {4, 0,
       "\n┌── 0 Outgroup\n└─0┬─*1┬─1 Alpha\n   │   └─1 Beta\n   └─0┬─0 Gamma\n"
       "      └─0┬─0 Delta\n         └─0 Epsilon\n\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ch);
    label_char = k.ch;
    settings.ambiguous = k.ambiguous;
    spoil_sets();
    EXPECT_EQ(on_screen(), k.text);
  }
}

void name_states(int ch, const std::string& names) {
  chars.names[ch] = strdup(names.c_str());
  chars.named[ch] = 1;
  matrix.names_defined = 1;
}

TEST_F(LabelledDiagrams, StateNamesOnlyWhereTheSetChanges) {
  load_six();
  name_states(2, "size;small;medium;large");
  label_mode = LABEL_STATE;
  label_char = 2;
  label_state_names = 1;
  const std::string expected =
      "\n"
      "┌── [small] Outgroup\n"
      "└─┬─┬─ Alpha\n"
      "  │ └─ Beta\n"
      "  └─[medium]┬─ Gamma\n"
      "            └─[large]┬─ Delta\n"
      "                     └─ Epsilon\n"
      "\n";
  EXPECT_EQ(on_screen(), expected);
  // Without the names form every set is shown, by name.
  label_state_names = 0;
  EXPECT_NE(on_screen().find("\n       └─*medium┬─medium Gamma\n"), std::string::npos);
}

// A 5-taxon comb: node 7 below the root, 6 = (2 3 4), 5 = (3 4).  One
// additive character scored 0 0 1 2 3 has the final sets 0 at 7, 1 at 6 and
// 2 at 5.  With names shown, the line of node 5 holds
// 2 + (4 + n1) + (2 + 2 + n2) characters before its junction, for state
// names of n1 and n2 letters.
TEST_F(LabelledDiagrams, StateNamesStopTheLineAtSixtySixCharacters) {
  for (int n2 : {24, 25}) {
    SCOPED_TRACE(n2);
    load_matrix(numbered_names(5), {"0", "0", "1", "2", "3"});
    set_tree(comb(5).c_str());
    const std::string s1(30, 'b'), s2(static_cast<size_t>(n2), 'c');
    name_states(0, "x;a;" + s1 + ";" + s2 + ";d");
    label_mode = LABEL_STATE;
    label_char = 0;
    label_state_names = 1;
    const std::string head = "\n┌── [a] Taxon_0\n└─┬─ Taxon_1\n  └─[" + s1 + "]┬─ Taxon_2\n" + sp(36);
    const std::string whole = head + "└─[" + s2 + "]┬─ Taxon_3\n" + sp(36 + n2 + 4) + "└─[d] Taxon_4\n\n";
    if (n2 == 24) {
      // 65 characters with the junction: the line goes on.
      EXPECT_EQ(on_screen(), whole);
    } else {
      // 66: the node is cut and drawn as a section headed by its number.
      EXPECT_EQ(on_screen(), head + "└─[" + s2 + "]┬\b── (to 5)\n\n" + "\n5\n└─[" + s2 +
                                 "]┬─ Taxon_3\n" + sp(n2 + 4) + "└─[d] Taxon_4\n\n");
      EXPECT_EQ(to_file(), whole);
    }
  }
}

TEST_F(LabelledDiagrams, StatesStopAtSixteenColumns) {
  load_matrix(numbered_names(20), std::vector<std::string>(20, "0"));
  set_tree(comb(20).c_str());
  label_mode = LABEL_STATE;
  std::string text = on_screen();
  // Cells "└─0" are 3 wide; the node in column 15 (node 22) is cut.
  EXPECT_NE(text.find("\n" + sp(42) + "└─0┬─0 Taxon_15\n" + sp(45) + "└─0┬\b── (to 22)\n\n\n22\n└─0┬─0 Taxon_16\n"),
            std::string::npos);
  EXPECT_EQ(to_file().find("(to "), std::string::npos);
}

// A 5-taxon comb with 101 characters: c10..c28 change below the root
// (taxa 1-4 scored 1), one character x changes on node 6 (taxa 2-4 scored
// 1).  Node 7's list is 1 + 19 * 3 = 58 wide, so node 6's cell starts at
// column 60 and its list "─x─" ends at 63 + the digits of x.
void load_list_comb(int x) {
  std::vector<std::string> rows(5, std::string(101, '0'));
  for (int t = 1; t < 5; ++t)
    for (int c = 10; c <= 28; ++c) rows[t][c] = '1';
  for (int t = 2; t < 5; ++t) rows[t][x] = '1';
  load_matrix(numbered_names(5), rows);
  set_tree(comb(5).c_str());
}

TEST_F(LabelledDiagrams, CharacterListsStopAtSixtySixAndSixtySeven) {
  std::string list7;
  for (int c = 10; c <= 28; ++c) list7 += "─" + std::to_string(c);
  list7 += "─";
  const std::string head = "\n┌──  Taxon_0\n└─" + list7 + "┬─ Taxon_1\n" + sp(60);
  label_mode = LABEL_CHANGES;
  struct Case {
    int x;
    std::string text;
  } cases[] = {
      // The list ends at 65, the junction at 66: drawn.  Node 5 (no list)
      // then reaches 67 with its junction and is cut.
      {5, head + "└──5─┬─ Taxon_2\n" + sp(65) + "└─┬\b── (to 5)\n\n" +
              "\nNode 5\n└─┬─ Taxon_3\n  └─ Taxon_4\n\n"},
      // The list ends at 66: drawn, and cut at its junction.
      {30, head + "└──30─┬\b── (to 6)\n\n" + "\nNode 6\n└──30─┬─ Taxon_2\n" + sp(6) + "└─┬─ Taxon_3\n" +
               sp(8) + "└─ Taxon_4\n\n"},
      // The list would end at 67: not drawn on that line.
      {100, head + "└── (to 6)\n\n" + "\nNode 6\n└──100─┬─ Taxon_2\n" + sp(7) + "└─┬─ Taxon_3\n" +
                sp(9) + "└─ Taxon_4\n\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x);
    load_list_comb(k.x);
    EXPECT_EQ(on_screen(), k.text);
  }
  // A file has no limit.
  EXPECT_EQ(to_file(),
            "\n┌──  Taxon_0\n└─" + list7 + "┬─ Taxon_1\n" + sp(60) + "└──100─┬─ Taxon_2\n" + sp(67) +
                "└─┬─ Taxon_3\n" + sp(69) + "└─ Taxon_4\n\n");
}

TEST_F(LabelledDiagrams, SubtreeSectionsAreHeadedWithTheNode) {
  load_six();
  label_mode = LABEL_CHANGES;
  EXPECT_EQ(on_screen(8), "\nNode 8\n└──2─┬─ Gamma\n     └──2─┬─ Delta\n          └─ Epsilon\n\n");
  label_mode = LABEL_STATE;
  label_char = 2;
  EXPECT_EQ(on_screen(8), "\n8\n└─*1┬─1 Gamma\n    └─*2┬─2 Delta\n        └─2 Epsilon\n\n");
}

// Common changes: the caller keeps c0 below the root, c2 on node 7 and c3
// on node 6 (which does not change there in the current tree).
std::vector<int> prepared;
int record_prepare(int node) {
  prepared.push_back(node);
  return 1;
}
int keep_some(int node, int ch) {
  return (node == 9 && ch == 0) || (node == 7 && ch == 2) || (node == 6 && ch == 3);
}

std::string progress(int from) {
  std::string s;
  for (int k = from; k >= 1; --k) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%4i nodes to do ", k);
    s += std::string(19, '\b') + buf;
  }
  return s;
}

TEST_F(LabelledDiagrams, CommonChanges) {
  load_six();
  label_mode = LABEL_COMMON_CHANGES;
  common_changes = {record_prepare, keep_some};
  prepared.clear();
  // On the screen the progress is erased before the diagram.
  EXPECT_EQ(on_screen(), progress(9) + std::string(17, '\b') + sp(17) + std::string(17, '\b') +
                             "\n"
                             "┌──  Outgroup\n"
                             "└──0─┬─┬─ Alpha\n"
                             "     │ └─ Beta\n"
                             "     └─┬─ Gamma\n"
                             "       └──2─┬─ Delta\n"
                             "            └─ Epsilon\n"
                             "\n");
  EXPECT_EQ(prepared, (std::vector<int>{1, 2, 6, 3, 4, 5, 7, 8, 9}));
  // The consensus flags of a caller: node 8 is not drawn and not prepared.
  for (int i = 0; i <= tree.root; ++i) collapsed_flags[i] = 0;
  collapsed_flags[8] = 1;
  collapsed_given = COLLAPSE_AS_GIVEN;
  prepared.clear();
  Plot p = plot(true);
  EXPECT_EQ(p.screen, progress(8));
  EXPECT_EQ(p.file,
            "\n"
            "┌──  Outgroup\n"
            "└──0─┬─┬─ Alpha\n"
            "     │ └─ Beta\n"
            "     ├─ Gamma\n"
            "     └──2─┬─ Delta\n"
            "          └─ Epsilon\n"
            "\n");
  EXPECT_EQ(prepared, (std::vector<int>{1, 2, 6, 3, 4, 5, 7, 9}));
  EXPECT_EQ(diagram_interrupted, 0);
  // A subtree is prepared alone and headed with its node.
  collapsed_given = COLLAPSE_FROM_POLY;
  prepared.clear();
  EXPECT_EQ(plot(true, 7).file, "\nNode 7\n└──2─┬─ Delta\n     └─ Epsilon\n\n");
  EXPECT_EQ(prepared, (std::vector<int>{4, 5, 7}));
}

int refuse(int) { return 0; }

TEST_F(LabelledDiagrams, CommonChangesEndWhenPreparationFails) {
  load_six();
  label_mode = LABEL_COMMON_CHANGES;
  common_changes = {refuse, keep_some};
  Plot p = plot(true);
  EXPECT_EQ(p.file, "");
  EXPECT_EQ(diagram_interrupted, 1);
}

// A '.' typed on the terminal while the lists are prepared ends the
// diagram before anything is drawn.
TEST_F(LabelledDiagrams, CommonChangesInterruptedByAFullStop) {
  Pty t;
  ASSERT_TRUE(t.start([] {
    console_init();
    key_waiting();  // the terminal is in key mode from here on
    load_six();
    label_mode = LABEL_COMMON_CHANGES;
    common_changes = {record_prepare, keep_some};
    settings.break_mode = 1;
    prepared.clear();
    out.output = stdout;
    std::printf("READY\n");
    std::fflush(stdout);
    for (int i = 0; i < 5000 && !key_waiting(); ++i) usleep(1000);
    plot_tree(-1, label_mode, collapsed_given);
    std::printf("END %d %d\n", diagram_interrupted, static_cast<int>(prepared.size()));
    std::fflush(stdout);
    console_restore();
    _exit(0);
  }));
  EXPECT_TRUE(t.wait_for("READY"));
  ASSERT_EQ(write(t.master, ".", 1), 1);
  // Interrupted, with no node prepared.
  EXPECT_TRUE(t.wait_for("END 1 0"));
  std::string text;
  for (char ch : t.seen.substr(t.seen.find("READY") + 5))
    if (ch != '\r') text += ch;
  text = text.substr(0, text.find("END 1 0") + 7);
  EXPECT_EQ(text, "\n\n\n" + std::string(17, '\b') + "Apo interrupted...   \nEND 1 0");
}

TEST_F(LabelledDiagrams, PagerStartsAtOne) {
  load_six();
  label_mode = LABEL_CHANGES;
  settings.pause_mode = 1;
  screen_lines = 4;  // the prompt after 3 lines counted from 1: two lines
  console_set_key_source([] { return static_cast<int>('x'); });
  std::string text = on_screen();
  console_set_key_source(nullptr);
  EXPECT_EQ(text, "\n┌──  Outgroup\n--press key ('x'=break)--" + [] {
    std::string s;
    for (int i = 0; i < 25; ++i) s += "\b \b";
    return s;
  }());
}

}  // namespace
