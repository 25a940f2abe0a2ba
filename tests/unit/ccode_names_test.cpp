// Name items of `ccode` and `ncode`, run in this process on a matrix whose
// characters are given names directly.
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
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

// Runs the handler with the word buffer set to `command` on `text` as
// keyboard input (two ";" lines follow it).  The screen output goes to *screen.
int run_command(int (*handler)(), const char* command, const std::string& text, std::string* screen) {
  static bool started = false;
  if (!started) {
    settings_start_values();
    started = true;
  }
  return run_handler(handler, command, text + " ;\n;\n", screen);
}

class CcodeNames : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    std::string s;
    ASSERT_EQ(run_command(+[] { return cmd_xread(XREAD_DIGITS); }, "xread", "4 4 a 0000 b 1111 c 2222 d 0000", &s), 1);
    const char* names[] = {"leg length;short;long", "legs", nullptr, "Colour"};
    for (int c = 0; c < 4; ++c)
      if (names[c]) {
        chars.names[c] = strdup(names[c]);
        chars.named[c] = 1;
      }
    matrix.names_defined = 1;
  }
  void TearDown() override { release_data(); }
};

TEST_F(CcodeNames, PrefixUnderCcodeWholeNameUnderNcode) {
  std::string s;
  EXPECT_EQ(run_command(+[] { return cmd_ccode(CODE_PREFIX_NAMES); }, "ccode", "[ ] leg", &s), 1);
  EXPECT_EQ(s, "chars. 0, 1: inactive,\n");
  EXPECT_TRUE(chars.flags[0] & inactive);
  EXPECT_TRUE(chars.flags[1] & inactive);
  EXPECT_FALSE(chars.flags[3] & inactive);

  // Under ncode "leg" names no character; "legs" names only the second.
  EXPECT_EQ(run_command(+[] { return cmd_ccode(CODE_WHOLE_NAMES); }, "ncode", "[ leg", &s), 0);
  EXPECT_EQ(s, "\n\n***found string: 'leg'\n***No name matches string...\n");
  EXPECT_EQ(run_command(+[] { return cmd_ccode(CODE_WHOLE_NAMES); }, "ncode", "[ legs", &s), 1);
  EXPECT_EQ(s, "");
  EXPECT_TRUE(chars.flags[0] & inactive);
  EXPECT_FALSE(chars.flags[1] & inactive);
}

TEST_F(CcodeNames, BlanksWildcardsCaseAndModes) {
  std::string s;
  EXPECT_EQ(run_command(+[] { return cmd_ccode(CODE_PREFIX_NAMES); }, "ccode", "/7 - $LEG_L?NGTH $colour", &s), 1);
  EXPECT_EQ(s, "chars. 0: weighted, nonadditive,\nchars. 3: weighted, nonadditive,\n");
  EXPECT_EQ(chars.weight[0], 7);
  EXPECT_EQ(chars.weight[3], 7);
  EXPECT_EQ(chars.weight[1], 1);
  EXPECT_TRUE(chars.flags[0] & nonadditive);
  EXPECT_EQ(run_command(+[] { return cmd_ccode(CODE_WHOLE_NAMES); }, "ncode", "/2 leg_length;", &s), 1);
  EXPECT_EQ(chars.weight[0], 2);
}

TEST_F(CcodeNames, NameWithoutModeChangesNothingAndLists) {
  std::string s;
  EXPECT_EQ(run_command(+[] { return cmd_ccode(CODE_WHOLE_NAMES); }, "ncode", "legs", &s), 1);
  // ncode lists named characters by name (blanks as underscores).
  EXPECT_EQ(s,
            "   "
            "    /1+[   leg_length\n   "
            "    /1+[   legs\n   "
            "    /1+[   2\n   "
            "    /1+[   Colour\n   "
            ";\n\np/;\n\n");
}

TEST_F(CcodeNames, ActiveOnlyListingForTheWriters) {
  std::string s;
  ASSERT_EQ(run_command(+[] { return cmd_ccode(CODE_PREFIX_NAMES); }, "ccode", "]1", &s), 1);
  EXPECT_EQ(run_command(+[] { return cmd_ccode(CODE_PREFIX_NAMES | CODE_ACTIVE_ONLY); }, "menosccode", "", &s), 1);
  // Characters are counted in the listing as they are written.
  EXPECT_EQ(s, "       /1+[0       /1+[1       /1+[2   ;\n\np/;\n\n");
  EXPECT_EQ(run_command(+[] { return cmd_ccode(CODE_WHOLE_NAMES | CODE_ACTIVE_ONLY); }, "menosncode", "", &s), 1);
  EXPECT_EQ(s, "       /1+[   leg_length\n       /1+[   1\n       /1+[   Colour\n   ;\n\np/;\n\n");
}

}  // namespace
