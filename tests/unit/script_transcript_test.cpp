// The script words through the real program: the transcripts of
// tests/transcripts/script, and set with each operator, the edges of the
// int range and each refusal.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(ScriptCases, "script");

// Variable 3 starts at 41 in every case; the case's set follows, then the
// variable is listed.
struct SetCase {
  const char* command;
  const char* line;  // what set prints, "" for nothing
  int value;         // variable 3 afterwards
};

const SetCase kSetCases[] = {
    {"set 3 7;", "", 7},
    {"set 3 -7;", "", -7},
    {"set 3 7 + 5;", "", 12},
    {"set 3 7 - 12;", "", -5},
    {"set 3 -7 * 6;", "", -42},
    {"set 3 7 / 2;", "", 3},
    {"set 3 -7 / 2;", "", -3},  // towards zero
    {"set 3 7 / -2;", "", -3},
    {"set 3 -7 / -2;", "", 3},
    {"set 3 12 | 3;", "", 15},
    {"set 3 12 & 6;", "", 4},
    {"set 3 -1 & 255;", "", 255},
    {"set 3 {0 2} | {9};", "", 517},
    {"set 3 3' + 1;", "", 42},  // the variable's own value
    {"set 3 2147483647;", "", 2147483647},
    {"set 3 99999999999;", "", 2147483647},  // the number reader stops there
    {"set 3 -2147483647 - 1;", "", -2147483647 - 1},
    {"set 3 2147483646 + 1;", "", 2147483647},
    {"set 3 1 + 2 + 3;", "***+: no command", 3},  // one operator at most
    {"set 3 7 / 0;", "***Can't divide by 0 (set 3 7/0)", 41},
    {"set 3 2147483647 + 1;", "***Result out of range (set 3 2147483647+1)", 41},
    {"set 3 -2147483647 - 2;", "***Result out of range (set 3 -2147483647-2)", 41},
    {"set 3 65536 * 65536;", "***Result out of range (set 3 65536*65536)", 41},
    {"set 4 -2147483647 - 1; set 3 4' / -1;", "***Result out of range (set 3 -2147483648/-1)", 41},
    {"set 4 -2147483647 - 1; set 3 -4';", "***Result out of range (set 3 --2147483648)", 41},
    {"set 3 abc;", "***'abc' is unrecognized...", 41},
    {"set 3 7 + abc;", "***'abc' is unrecognized...", 41},
    {"set 50 1;", "***Only user variables are 0-49...", 41},
    {"set 60' 1;", "***Only user variables are 0-49...", 41},
    {"set nosuch 1;", "***No variable named 'nosuch'...", 41},
    {"set three;", "***Error in syntaxis for 'set'", 41},
    {"set;", "***Error in syntaxis for 'set'", 41},
    {"set three 9;", "", 9},  // by name
    {"set 5 3; set 5' 8;", "", 8},  // the variable whose number variable 5 holds
};

TEST(SetCommand, OperatorsEdgesAndRefusals) {
  for (const SetCase& c : kSetCases) {
    const std::string script = std::string("var = 3 three;\nset 3 41;\n") + c.command + "\nvar 3;\nquit\n";
    RunResult r = run_tavo(script);
    const auto lines = progress_free_lines(r.out);
    std::string printed;
    for (const std::string& l : lines)
      if (l.find("***") != std::string::npos) printed = l.substr(l.find("***"));
    EXPECT_EQ(printed, c.line) << c.command << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, "Variable 3 (three): " + std::to_string(c.value) + "\n")) << c.command << "\n" << r.out;
    EXPECT_EQ(r.status, *c.line ? 1 : 0) << c.command;
  }
}

// The bundled example script runs to its end without an error.
TEST(ScriptExample, SeedsRunsThreeSearches) {
  const std::string dir = std::string(TAVO_SOURCE_DIR) + "/examples";
  RunResult r = run_tavo("zzz;\n", {"proc", "seeds.tvo;"}, dir, 120);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "***")) << r.out;
  EXPECT_TRUE(contains(r.out, " Last search, seed 409 \n")) << r.out;
  EXPECT_TRUE(contains(r.out, " Searches done: 3 , the best length found was 84 .\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Variable 3 (best): 84\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Variable 1 (runs): 3\n")) << r.out;
}

}  // namespace
