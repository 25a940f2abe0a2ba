// `ccode` and `ncode` through the real program: items, modes, ranges,
// listings and errors.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// Ten characters with three states each: they stay as they are set.
const char* const kTen = "xread 10 4 a 0000000000 b 1111111111 c 2222222222 d 0000000000;\n";

std::string listing(const std::string& body) { return body + ";\n\np/;\n\n"; }

TEST(CcodeTranscript, ListingOfTwoCharacters) {
  RunResult r = run_tavo("xread 2 4 a 00 b 11 c 22 d 00;\nccode /12 1;\nccode;\nzzz;\n");
  EXPECT_TRUE(contains(after_banner(r.out), ">---ccode\n" + listing("   " "    /1+[0   " "   /12+[1   ")))
      << r.out;
}

TEST(CcodeTranscript, ModesAccumulate) {
  RunResult r = run_tavo(std::string(kTen) + "ccode -.;\nccode +3.5 ]7 /4 9;\nccode;\nzzz;\n");
  EXPECT_TRUE(contains(r.out, listing("       /1-[0       /1-[1       /1-[2       /1+[3       /1+[4       /1+[5   \n"
                                      "       /1-[6       /1+]7       /1-[8       /4+]9   ")))
      << r.out;
}

TEST(CcodeTranscript, Ranges) {
  struct Case {
    const char* items;
    const char* flags;  // one ']' or '[' per character
  } cases[] = {
      {"]5.2", "[[]]]][[[["}, {"].3", "]]]][[[[[["}, {"]4.", "[[[[]]]]]]"},
      {"].", "]]]]]]]]]]"},  {"]2 =8", "[[][[[[[]["}, {"]3.3", "[[[][[[[[["},
  };
  for (const Case& k : cases) {
    RunResult r = run_tavo(std::string(kTen) + "ccode " + k.items + ";\nccode;\nzzz;\n");
    std::string expect = "   ";
    for (int c = 0; c < 10; ++c) {
      expect += std::string("    /1+") + k.flags[c] + std::to_string(c) + "   ";
      if (c == 5) expect += "\n   ";
    }
    EXPECT_TRUE(contains(r.out, listing(expect))) << k.items << "\n" << r.out;
  }
}

TEST(CcodeTranscript, WeightsAndErrors) {
  RunResult r = run_tavo(std::string(kTen) +
                         "ccode /5 0 1 / 1;\nccode;\n"       // "/" without a number is weight 1
                         "ccode /7 2 /101 3;\nccode;\n"      // items before an error stay applied
                         "ccode ]12;\nccode ]4 10;\nccode;\n"
                         "ccode [ leg;\nzzz;\n");
  std::string out = after_banner(r.out);
  EXPECT_TRUE(contains(out, ">---ccode\n       /5+[0       /1+[1       /1+[2   ")) << out;
  EXPECT_TRUE(contains(out, ">---ccode\n***Can't set prior weight more than 100\n>---ccode\n"
                            "       /5+[0       /1+[1       /7+[2       /1+[3   "))
      << out;
  EXPECT_TRUE(contains(out, ">---ccode\n***Wrong character number:12\n>---ccode\n"
                            "***Wrong character number:10\n>---ccode\n"))
      << out;
  EXPECT_TRUE(contains(out, "/1+[3       /1+]4       /1+[5   \n")) << out;
  EXPECT_TRUE(contains(out, ">---ccode\n***Character names undefined\n")) << out;
  RunResult none = run_tavo("ccode;\nncode 3;\nzzz;\n");
  EXPECT_TRUE(contains(none.out, ">---ccode\n***Must read data\n>---ncode\n***Must read data\n")) << none.out;
}

TEST(CcodeTranscript, NcodeListingAndWrapping) {
  RunResult r = run_tavo("xread 7 4 a 0000000 b 1111111 c 2222222 d 0000000;\nccode ]6;\nncode;\nccode;\nzzz;\n");
  std::string out = after_banner(r.out);
  EXPECT_TRUE(contains(out, ">---ncode\n   "
                            "    /1+[   0\n   "
                            "    /1+[   1\n   "
                            "    /1+[   2\n   "
                            "    /1+[   3\n   "
                            "    /1+[   4\n   "
                            "    /1+[   5\n   "
                            "    /1+]   6\n   "
                            ";\n\np/;\n\n"))
      << out;
  EXPECT_TRUE(contains(out, ">---ccode\n       /1+[0       /1+[1       /1+[2       /1+[3       /1+[4       /1+[5   \n"
                            "       /1+]6   ;\n"))
      << out;
}

// The listing written to an output file starts with the command word and
// reads back as commands.
TEST(CcodeTranscript, ListingReadsBack) {
  TempDir d;
  RunResult r = run_tavo(std::string(kTen) +
                             "ccode -1 /0 2 /12 ]3.4 /3 +[ 8;\noutput set.tvo;\nccode;\noutput/;\n"
                             "ccode /1+[.;\nprocedure set.tvo;\nccode;\nzzz;\n",
                         {}, d.path);
  std::string file = d.read("set.tvo");
  std::string body = "       /1+[0       /1-[1       /0-[2      /12-]3      /12-]4       /1+[5   \n"
                     "       /1+[6       /1+[7       /3+[8       /1+[9   ";
  EXPECT_TRUE(contains(file, "\nccode\n" + listing(body))) << file;
  std::string out = after_banner(r.out);
  size_t back = out.find("Reading set.tvo...");
  ASSERT_NE(back, std::string::npos) << out;
  EXPECT_TRUE(contains(out.substr(back), ">---ccode\n" + listing(body))) << out;
}

}  // namespace
