// `ccode` and `ncode` through the real program: items, modes, ranges,
// listings and errors.  The plain script-and-output checks are the cases in
// tests/transcripts/ccode; here, the ones whose expectations are built.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(CcodeCases, "ccode");

// Ten characters with three states each: they stay as they are set.
const char* const kTen = "xread 10 4 a 0000000000 b 1111111111 c 2222222222 d 0000000000;\n";

std::string listing(const std::string& body) { return body + ";\n\np/;\n\n"; }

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
