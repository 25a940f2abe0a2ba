// The matrix readers run in this process on a given text, so that the
// entries, flags and the default tree they leave can be inspected.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interp/handlers.h"
#include "interp/program_state.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "interp/storage.h"
#include "matrix/matrix.h"
#include "search/union_construct.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

// Runs the reader named `command` on `text` (everything after the command
// word) as keyboard input, from the settings' start values.  Two ";" lines
// follow the text.  Returns the reader's result; the screen output goes to
// *screen.
int run_reader(const char* command, const std::string& text, std::string* screen = nullptr) {
  settings_start_values();
  int (*reader)() = std::strcmp(command, "dread") == 0 ? +[] { return cmd_xread(XREAD_NUCLEOTIDES); }
                                                       : +[] { return cmd_xread(XREAD_DIGITS); };
  return run_handler(reader, command, text + "\n;\n;\n", screen);
}

StateSet at(int t, int c) { return matrix.node_rows[t][c]; }

class Readers : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
  void TearDown() override { reset_program_state(); }
};

TEST_F(Readers, XreadEntriesBracketsAndMissing) {
  std::string screen;
  ASSERT_EQ(run_reader("xread", "3 4 t1 0[01]1 t2 011 t3 ?-1 t4 1[0 1]0", &screen), 1);
  EXPECT_TRUE(status_flags & matrix_loaded);
  EXPECT_EQ(matrix.ntax, 4);
  EXPECT_EQ(matrix.nchar, 3);
  EXPECT_STREQ(matrix.taxon_names[3], "t4");
  EXPECT_EQ(at(0, 1), 0x3);
  EXPECT_EQ(at(3, 1), 0x3);
  EXPECT_EQ(at(1, 2), 0x2);
  EXPECT_EQ(at(2, 0), MISSING);
  EXPECT_EQ(at(2, 1), MISSING);
  EXPECT_TRUE(chars.flags[1] & nonadditive);
  EXPECT_EQ(chars.weight[0], 1);
  EXPECT_EQ(chars.tree_steps[2], 1);
  EXPECT_EQ(matrix.dna_mode, 0);
  EXPECT_NE(screen.find("   XREAD WARNING: char.   1 considered as nonadditive\n"), std::string::npos);
  EXPECT_EQ(screen.find("XREAD WARNING"), screen.rfind("XREAD WARNING"));  // once
}

TEST_F(Readers, DreadCodesMatchAndGap) {
  ASSERT_EQ(run_reader("dread", "gap ? match . 2 4 t1 ac t2 .g t3 -n t4 ry"), 1);
  EXPECT_EQ(at(1, 0), 0x1);        // copies t1's A
  EXPECT_EQ(at(1, 1), 0x2);
  EXPECT_EQ(at(2, 0), MISSING);    // gaps as missing
  EXPECT_EQ(at(2, 1), 0xF);
  EXPECT_EQ(at(3, 0), 0x3);        // r: A or G
  EXPECT_EQ(at(3, 1), 0xC);        // y: C or T
  EXPECT_EQ(matrix.dna_mode, 1);
  for (int c = 0; c < 2; ++c) EXPECT_TRUE(chars.flags[c] & nonadditive);

  ASSERT_EQ(run_reader("dread", "gap - match . 2 4 t1 AC t2 .G t3 -N t4 [ag]Y"), 1);
  EXPECT_EQ(at(2, 0), 0x10);       // gaps as a fifth state
  EXPECT_EQ(at(3, 0), 0x3);
  EXPECT_EQ(at(3, 1), 0xC);

  // A match symbol that is also a symbol of its own keeps that meaning in the
  // first row, where the copy would be of the entry itself.
  ASSERT_EQ(run_reader("dread", "gap ? match ? 2 4 t1 a? t2 ?g t3 c? t4 ry"), 1);
  EXPECT_EQ(at(0, 1), MISSING);
  EXPECT_EQ(at(1, 0), MISSING);    // "?" means missing after the copy
  ASSERT_EQ(run_reader("dread", "gap - match a 2 4 t1 ca t2 aa t3 ag t4 ry"), 1);
  EXPECT_EQ(at(0, 1), 0x1);
  EXPECT_EQ(at(1, 0), 0x4);        // copies t1's C
  EXPECT_EQ(at(1, 1), 0x1);
  EXPECT_EQ(at(2, 1), 0x2);
}

TEST_F(Readers, LongNamesAreCutAndCaseIsKept) {
  std::string name(40, 'x');
  name[0] = 'A';
  ASSERT_EQ(run_reader("xread", "'a title' 2 4 " + name + " 01 Bb 10 cC 11 d 00"), 1);
  EXPECT_EQ(std::string(matrix.taxon_names[0]), name.substr(0, 32));
  EXPECT_EQ(at(0, 0), 0x1);
  EXPECT_EQ(at(0, 1), 0x2);
  EXPECT_STREQ(matrix.taxon_names[1], "Bb");
  EXPECT_STREQ(matrix.taxon_names[2], "cC");
}

TEST_F(Readers, DefaultCombInCurrentTreeButNotFlagged) {
  ASSERT_EQ(run_reader("xread", "1 5 a 0 b 1 c 1 d 0 e 0"), 1);
  const int n = 5, root = 2 * n - 2;
  EXPECT_EQ(tree.root, root);
  EXPECT_EQ(tree.anc[0], root);
  EXPECT_EQ(tree.anc[1], root - 1);
  EXPECT_EQ(tree.anc[2], root - 2);
  EXPECT_EQ(tree.anc[3], n);
  EXPECT_EQ(tree.anc[4], n);
  for (int k = n; k < root; ++k) EXPECT_EQ(tree.anc[k], k + 1);
  EXPECT_EQ(tree.desc_first[n] + tree.desc_second[n], 3 + 4);
  EXPECT_EQ(store.ntrees, 0);
  EXPECT_FALSE(status_flags & has_current_tree);
  EXPECT_EQ(union_construct.on, 1);
}

// Failures that leave no matrix.
TEST_F(Readers, FailuresLeaveNoMatrix) {
  struct Case {
    const char* command;
    const char* text;
    const char* message;
  } cases[] = {
      {"xread", "3 4 a 000 b 111 c 010 d 01", "***Character 2 for taxon 3 (d): ';' ? (';'=59) \n"},
      {"xread", "2 4 a 00 b 11 c 0x d 00", "***Character 1 for taxon 2 (c): 'x' ? ('x'=120) \n"},
      {"dread", "gap ? match . 2 4 a ac b gg c ax d ag", "***Character 1 for taxon 2 (c): 'x' ? ('x'=120)\n"},
      {"xread", "2 4 a 0[] b 11 c 01 d 00", "***Character 1 for taxon 0 (a): ']' ? (']'=93) \n"},
      {"dread", "gap ? match . 2 4 a a. b gg c aa d ag", "***Character 1 for taxon 0 (a): '.' ? ('.'=46)\n"},
      {"dread", "gap ? match . 2 4 a [.]c b gg c aa d ag", "***Character 0 for taxon 0 (a): ']' ? (']'=93)\n"},
      {"dread", "gop ? match . 2 4", "***Define 'gap'...\n"},
      {"dread", "gap ? mitch . 2 4", "***Define 'match'...\n"},
      {"xread", "0 4 a b c d", "***Matrix with no characters?\n"},
      {"xread", "abc 4", "***Matrix with no characters?\n"},
      {"xread", "2 3 a 00 b 11 c 01", "***Too few taxa\n"},
      {"xread", "2 9000", "***Too many taxa (9000), the maximum is 8192\n"},
      {"xread", "40000 5", "***Too many characters (40000), the maximum is 32767\n"},
  };
  for (const Case& k : cases) {
    std::string screen;
    EXPECT_EQ(run_reader(k.command, k.text, &screen), 0) << k.text;
    EXPECT_NE(screen.find(k.message), std::string::npos) << k.text << "\n" << screen;
    EXPECT_FALSE(status_flags & matrix_loaded) << k.text;
    EXPECT_EQ(matrix.ntax, 0) << k.text;
    EXPECT_EQ(matrix.nchar, 0) << k.text;
    EXPECT_EQ(matrix.node_rows, nullptr) << k.text;
  }
}

}  // namespace
