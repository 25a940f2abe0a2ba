// The name forms of the character reports, run in-process with character
// and state names put in place by hand: change by name, apomorphy lines and
// cmp labels with names, and the change command choosing characters and
// states by name.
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
#include "support/char_reports.h"
#include "matrix/matrix.h"
#include "test_support.h"
#include "trees/tree_reader.h"
#include "trees/tree_store.h"

namespace {

// Runs f with the results going to a scratch file and returns what it printed.
template <typename F>
std::string captured(F f) {
  FILE* saved = out.output;
  FILE* tmp = std::tmpfile();
  out.output = tmp;
  f();
  out.output = saved;
  return read_back(tmp);
}

void set_name(int c, const char* text) {
  chars.names[c] = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  std::strcpy(chars.names[c], text);
  chars.named[c] = 1;
}

// Character 0 (a0 b0 c1 d1) is "size of the body", character 1 (a0 b1 c1 d1)
// "body colour"; on (a (b (c d))) node 4 is (c d) and node 5 (b c d).
class CharReportNames : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    feed_input(" 2 4 a 00 b 01 c 11 d 11;");
    ASSERT_EQ(cmd_xread(XREAD_DIGITS), 1);
    feed_input("(0 (1 (2 3)));");
    ASSERT_EQ(read_tree(0), 1);
    set_name(0, "size of the body;small;large");
    set_name(1, "body colour;red;blue");
    matrix.names_defined = 1;
  }
};

TEST_F(CharReportNames, ChangeByNameMatchesTheBeginningOfNames) {
  const char* expected = "\nbody colour (1)   \n  node 0: red\n  node 5: blue\n\n";
  for (const char* pattern : {"body c", "BODY_C", "?ody"}) {
    std::strcpy(word, pattern);
    EXPECT_EQ(captured([] { report_changes(CHANGE_BY_NAME); }), expected) << pattern;
  }
  std::strcpy(word, "size");
  EXPECT_TRUE(captured([] { report_changes(CHANGE_BY_NAME); }).rfind("\nsize of the body (0)   \n", 0) == 0);
  std::strcpy(word, "wing");
  EXPECT_EQ(captured([] { EXPECT_EQ(report_changes(CHANGE_BY_NAME), 0); }), "");
}

TEST_F(CharReportNames, ApomorphyLineShowsNameAndStateNames) {
  EXPECT_EQ(captured([] { list_apomorphies(0, 1, 0); }),
            "\n  Node 5:\n     body colour (1): red --> blue\n\n");
}

TEST_F(CharReportNames, CompareLabelsAreNamesCutToTenCharacters) {
  set_reference();
  feed_input("(0 (2 (1 3)));");
  ASSERT_EQ(read_tree(0), 1);
  EXPECT_EQ(captured([] { compare_with_ref(); }),
            "\nworse total fit (dif. = 1 steps)\nbetter fit for no character\n"
            "worse fit for (char/step dif):\n\n  size of th\n           1\n\n\n\n");
}

TEST_F(CharReportNames, CounterChoosesCharactersAndStatesByName) {
  option_char = '/';
  feed_input("size / small large;");
  std::string text;
  text = captured([] { EXPECT_EQ(change_command(0), 1); });
  skip_to_semicolon();
  EXPECT_EQ(text,
            "\n\nsize of the body (0):  [small] to [large]\n   Current tree, \n"
            "       Node 4: small --> large\n\n\nTotal number of changes= 1\n\n");
}

TEST_F(CharReportNames, DefiningFormMarksCharactersWithoutTheStateNames) {
  option_char = '-';
  feed_input("/ sm la;");
  EXPECT_EQ(change_command(0), 0);
  skip_to_semicolon();  // the command loop's part
  EXPECT_EQ(change_def.selection[0], 1);
  EXPECT_EQ(change_def.selection[1], 2);  // "red"/"blue" do not begin with sm
  EXPECT_EQ(change_def.from[0], 0x1);
  EXPECT_EQ(change_def.to[0], 0x2);
  EXPECT_EQ(change_def.from_mode, 1);

  feed_input("/ +[0 1] -la;");
  EXPECT_EQ(change_command(0), 0);
  skip_to_semicolon();
  EXPECT_EQ(change_def.from[1], 0x3);
  EXPECT_EQ(change_def.from_mode, 0);
  EXPECT_EQ(change_def.to_mode, -1);
  EXPECT_EQ(change_def.to[0], 0x2);
}

TEST_F(CharReportNames, UnknownNamesAreRefused) {
  option_char = '-';
  feed_input("wing / 0 1;");
  EXPECT_EQ(change_command(0), -2);
  feed_input("/ green 1;");
  EXPECT_EQ(change_command(0), -2);
}

}  // namespace
