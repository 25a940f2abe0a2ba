// The name forms of the apomorphy lists across trees and of the state
// diagrams, run in-process with character and state names put in place by
// hand: change lines of apo/ with names and state names, change[ choosing
// characters by a name pattern and heading each with its name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interp/handlers.h"
#include "interp/program_state.h"
#include "io/output.h"
#include "io/reader.h"
#include "matrix/matrix.h"
#include "support/apo_lists.h"
#include "test_support.h"
#include "trees/tree_reader.h"
#include "trees/tree_store.h"

namespace {

template <typename F>
std::string captured(F f) {
  FILE* saved = out.output;
  FILE* tmp = std::tmpfile();
  out.output = tmp;
  f();
  out.output = saved;
  return read_back(tmp);
}

// Feeds a command's arguments, runs it with its results captured, and reads
// the rest of the command up to its ';' as the command loop would.
template <typename F>
std::string run(const char* args, F f) {
  feed_input(args);
  std::string text = captured(f);
  // The routines leave the ';' to be read again.
  while (read_char() && current_char != ';') {
  }
  current_char = ' ';
  return text;
}

void set_name(int c, const char* text) {
  chars.names[c] = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  std::strcpy(chars.names[c], text);
  chars.named[c] = 1;
}

// Character 0 (a0 b0 c1 d1) is "size of the body", character 1 (a0 b1 c1 d1)
// "body colour", character 2 has no name.  Both (a (b (c d))) and
// (a (c (b d))) are in memory; the first is current, where node 5 is
// (b c d) and node 4 (c d).
class ApoListNames : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    feed_input(" 3 4 a 000 b 011 c 110 d 111;");
    ASSERT_EQ(cmd_xread(XREAD_DIGITS), 1);
    feed_input("(0 (2 (1 3)));");
    ASSERT_EQ(read_tree(0), 1);
    ASSERT_EQ(put_tree(0), 1);
    feed_input("(0 (1 (2 3)));");
    ASSERT_EQ(read_tree(0), 1);
    set_name(0, "size of the body;small;large");
    set_name(1, "body colour;red;blue");
    matrix.names_defined = 1;
  }
};

TEST_F(ApoListNames, CommonListPrintsNamesAndStateNames) {
  option_char = '/';
  EXPECT_EQ(run(" 5;", [] { common_apomorphies(); }),
            "\n"
            "\nNode 5 of Current Tree\n\n"
            "  In all trees:\n"
            "     body colour (1): red --> blue\n"
            "\n");
  option_char = '/';
  const std::string table = run(" t 0 4;", [] { common_apomorphies(); });
  EXPECT_NE(table.find(" Node 4       ------               (non-monophyletic)\n"
                       "                                   size of the body: small --> large\n"),
            std::string::npos)
      << table;
}

TEST_F(ApoListNames, StateDiagramsChooseCharactersByName) {
  const std::string one = run(" BODY_C;", [] { show_states(0); });
  EXPECT_EQ(one.rfind("\nState assignments for char. 1 (body colour)\n", 0), 0u) << one;
  EXPECT_EQ(one.find("char. 0"), std::string::npos);
  const std::string two = run(" ?;", [] { show_states(0); });
  EXPECT_NE(two.find("char. 0 (size of the body)\n"), std::string::npos) << two;
  EXPECT_NE(two.find("char. 1 (body colour)\n"), std::string::npos) << two;
  EXPECT_EQ(run(" 2;", [] { show_states(1); }).rfind("\nState assignments for char. 2\n", 0), 0u);
  // No match: nothing on the output, the message on the screen.
  feed_input(" wing;");
  EXPECT_EQ(captured([] { EXPECT_EQ(show_states(0), 0); }), "");
}

}  // namespace
