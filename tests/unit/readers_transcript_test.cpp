// The matrix readers and `data-` through the real program.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

std::string erase70() {
  std::string s;
  for (int i = 0; i < 70; ++i) s += "\b \b";
  return s;
}

// Lines that report errors.
int error_lines(const std::string& text) {
  int n = 0;
  for (const std::string& l : lines_of(text))
    if (l.find("***") != std::string::npos) ++n;
  return n;
}

const char* const kSmall = "xread 2 4 a 01 b 10 c 11 d 00;\n";

TEST(ReadersTranscript, DuplicateNamesWarnOncePerName) {
  RunResult r = run_tavo("xread 1 7 Ab 0 aB 1 AB 1 cd 0 xy 1 XY 0 ef 1;\nzzz;\n");
  std::string out = after_banner(r.out);
  EXPECT_TRUE(contains(out,
                       "   XREAD WARNING:  taxon name 'Ab' repeated more than once...\n"
                       "                   taxon name 'xy' repeated more than once...\n"
                       "   Recommendation: DO NOT save/read trees using taxon NAMES!\n"))
      << out;
  EXPECT_EQ(r.status, 0);
}

TEST(ReadersTranscript, TitleEchoedFromFilesOnly) {
  TempDir d;
  d.write("m.tvo", "xread\n'Title: 50% Of IT'\n2 4 a 01 b 10 c 11 d 00;\nproc/;\n");
  RunResult r = run_tavo("procedure m.tvo;\nxread\ny 'typed title' 2 4 a 01 b 10 c 11 d 00;\nzzz;\n", {}, d.path);
  std::string out = after_banner(r.out);
  EXPECT_TRUE(contains(out, "---xread\nTitle: 50% Of IT\n")) << out;
  EXPECT_FALSE(contains(out, "typed title"));
  EXPECT_EQ(error_lines(out), 0) << out;
}

TEST(ReadersTranscript, DiscardQuestion) {
  // "n" keeps the old matrix (two characters), "y" replaces it.
  RunResult r = run_tavo(std::string(kSmall) + "xread\nn 3 4 a 011 b 101 c 110 d 000;\nccode;\n" +
                         "xread\ny 3 4 a 011 b 101 c 110 d 000;\nccode;\nzzz;\n");
  std::string out = after_banner(r.out);
  EXPECT_TRUE(contains(out, "Discard previous data set? " + erase70() +
                                "      interrupted parsing of new data...\n>---ccode\n"
                                "       /1-[0       /1-[1   ;\n"))
      << out;
  EXPECT_TRUE(contains(out, "Discard previous data set? " + erase70() + ">---ccode\n"
                                "       /1-[0       /1-[1       /1-[2   ;\n"))
      << out;
  // "xread;" does nothing and asks nothing.
  RunResult r2 = run_tavo(std::string(kSmall) + "xread;\nccode;\nzzz;\n");
  EXPECT_FALSE(contains(r2.out, "Discard"));
  EXPECT_TRUE(contains(r2.out, "/1-[1   ;\n"));
}

TEST(ReadersTranscript, FailuresOfTheTable) {
  struct Case {
    std::string script;
    std::string expected;
  } cases[] = {
      {"dread gop ? match . 2 4;\n", "***Define 'gap'...\n"},
      {"dread gap ? mutch . 2 4;\n", "***Define 'match'...\n"},
      {"xread 0 4;\n", "***Matrix with no characters?\n"},
      {"xread 2 3 a 00 b 11 c 01;\n", "***Too few taxa\n"},
      {"xread 2 4 a 00 b 11 c 01 d 0;\n", "***Character 1 for taxon 3 (d): ';' ? (';'=59) \n"},
      {"xread 2 4 a 00 b 11 c 0g d 00;\n", "***Character 1 for taxon 2 (c): 'g' ? ('g'=103) \n"},
      {"dread gap ? match . 2 4 a ac b gg c ax d ag;\n", "***Character 1 for taxon 2 (c): 'x' ? ('x'=120)\n"},
      {"xread 2 9999 a;\n", "***Too many taxa (9999), the maximum is 8192\n"},
  };
  for (const Case& k : cases) {
    RunResult r = run_tavo(k.script + "ccode;\nzzz;\n");
    std::string out = after_banner(r.out);
    EXPECT_TRUE(contains(out, k.expected + ">---ccode\n***Must read data\n")) << k.script << out;
    EXPECT_EQ(r.status, 1);  // a batch run that showed errors
  }
}

TEST(ReadersTranscript, DreadPromptsAskForGapAndMatch) {
  // Typed one item a line: the line after the command word already asks for
  // the gap word, then the gap, the match word and the match character.
  RunResult r = run_tavo("dread\ngap\n?\nmatch\n.\n2 4\nt1 ac\nt2 .g t3 -n t4 ry;\nzzz;\n");
  EXPECT_TRUE(contains(r.out, ">---dread\ngap? gap? match? match? dread >dread >dread >>---zzz\n")) << r.out;
}

TEST(ReadersTranscript, EndOfFileInTitleOrRows) {
  TempDir d;
  d.write("t.tvo", "xread\n'no end\n");
  d.write("r.tvo", "xread 2 4\na 00 b 11\n");
  RunResult r = run_tavo("procedure t.tvo;\nccode;\nzzz;\n", {}, d.path);
  EXPECT_TRUE(contains(r.out, "---xread\nno end\n\nERROR reading t.tvo:\n***EOF reading file\n>---ccode\n"
                              "***Must read data\n"))
      << r.out;
  // The rows go on from the keyboard.
  r = run_tavo("procedure r.tvo;\nc 01\nd 10;\nccode;\nzzz;\n", {}, d.path);
  EXPECT_TRUE(contains(r.out, "ERROR reading r.tvo:\n***EOF reading file\nxread >xread >>---ccode\n"
                              "       /1-[0       /1-[1   ;\n"))
      << r.out;
}

TEST(ReadersTranscript, DataMinusReleasesTheMatrix) {
  RunResult r = run_tavo(std::string(kSmall) + "data+;\nccode;\ndata-;\nccode;\ndata-;\nxread 1 4 a 0 b 1 c 0 d 1;\nccode;\nzzz;\n");
  std::string out = after_banner(r.out);
  EXPECT_TRUE(contains(out, "***Wrong argument: '+'\n>---ccode\n       /1-[0       /1-[1   ;\n")) << out;
  EXPECT_TRUE(contains(out, ">---ccode\n***Must read data\n")) << out;
  // A new matrix after data- is read without the question.
  EXPECT_FALSE(contains(out, "Discard"));
  EXPECT_TRUE(contains(out, ">---ccode\n       /1-[0   ;\n")) << out;
}

TEST(ReadersTranscript, PublishedMatricesRead) {
  struct Data {
    const char* file;
    const char* title;
    const char* last_listed;
  } files[] = {
      {"vinther2008.tvo", "Vinther et al. 2008", "[56   ;"},
      {"wortley2006.tvo", "Wortley et al. 2006", "[104   ;"},
      {"eklund2004.tvo", "Eklund et al. 2004", "[130   ;"},
      {"agnarsson2004.tvo", "Agnarsson 2004", "[241   ;"},
      {"liljeblad2008.tvo", "Liljeblad et al. 2008", "[307   ;"},
      {"laurasiatherian.tvo", "Laurasiatherian mammals", "[3178   ;"},
  };
  std::string dir = data_file("");
  for (const Data& f : files) {
    RunResult r = run_tavo(std::string("procedure ") + f.file + ";\nccode;\nzzz;\n", {}, dir);
    std::string out = after_banner(r.out);
    EXPECT_TRUE(contains(out, std::string("---") + (f.title[0] == 'L' && f.title[1] == 'a' ? "dread" : "xread") +
                                  "\n" + f.title))
        << f.file << out.substr(0, 400);
    EXPECT_TRUE(contains(out, f.last_listed)) << f.file;
    EXPECT_FALSE(contains(out, "WARNING")) << f.file;
    EXPECT_EQ(error_lines(out), 0) << f.file << out.substr(0, 400);
  }
}

}  // namespace
