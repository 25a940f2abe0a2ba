// `resample` and `generate` through the real program: the messages and edge
// cases (tests/transcripts/resample and generate), and a generated text run
// back as a command file.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "test_support.h"
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(ResampleCases, "resample");
TAVO_TRANSCRIPT_CASES(GenerateCases, "generate");

// The text written to an output file reads back through `procedure` as a
// matrix of the size asked for, every character non-additive, while the
// matrix it was generated from stays as it was until then.
TEST(GenerateTranscript, TextRunsBackAsACommandFile) {
  TempDir d;
  const RunResult r = run_tavo(
      "xread 10 5 alpha 0000000000 beta 1111111111 gamma 2222222222 delta 0000000000 eps 1212121212;\n"
      "tread (0 (1 (2 (3 4))));\nlength;\noutput gen.tvo;\ngenerate 30 14 4;\noutput/;\nlength;\n"
      "procedure gen.tvo;\ny\nccode;\nzzz;\n",
      {}, d.path);
  const std::string file = d.read("gen.tvo");
  const std::regex text(
      "\nxread \n'4-state data generated with p of change = 30%'\n14 5\n"
      "alpha       [0-3]{14}\nbeta        [0-3]{14}\ngamma       [0-3]{14}\n"
      "delta       [0-3]{14}\neps         [0-3]{14}\n;\ncc-\\.;\nproc/;\n");
  EXPECT_TRUE(std::regex_match(file, text)) << file;
  const std::string out = after_banner(r.out);
  // The tree's length on the loaded matrix, before and after generating.
  EXPECT_TRUE(contains(out, ">---length\nCurrent, length=35\n>---output\n")) << out;
  EXPECT_TRUE(contains(out, "Outputting to screen\n>---length\nCurrent, length=35\n")) << out;
  EXPECT_TRUE(contains(out, "4-state data generated with p of change = 30%\n---ccode\n---procedure\n")) << out;
  std::string listing = "   ";
  for (int c = 0; c < 14; ++c) {
    listing += (c < 10 ? "    /1-[" : "   /1-[") + std::to_string(c) + "   ";
    if (c == 5 || c == 11) listing += "\n   ";
  }
  EXPECT_TRUE(contains(out, ">---ccode\n" + listing + ";\n\np/;\n")) << out;
  EXPECT_EQ(r.status, 0);
}

}  // namespace
