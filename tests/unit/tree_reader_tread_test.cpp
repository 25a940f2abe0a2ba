// `tread` run by the real program: what it prints, what it stores (seen
// through the tree file written by sv*), and how it fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char* const kMatrix = "xread 3 5 a 000 b 011 c 111 d 100 e 110;\n";
const char* const kNamed = "xread 1 6 Out 0 abcd 1 abc 1 Beta 0 bet 0 gamma 1;\n";
const char* const kEight = "xread 1 8 a 0 b 0 c 0 d 0 e 0 f 0 g 0 h 0;\n";

// What the program printed from the first `tread` on.
std::string from_tread(const std::string& out) {
  std::string s = after_banner(out);
  size_t p = s.find(">---tread");
  return p == std::string::npos ? s : s.substr(p);
}

// The trees of a tree file, one per line, without header and ending.
std::string tree_lines(const std::string& file) {
  std::string body;
  for (const std::string& line : lines_of(file)) {
    if (line == "tread" || line == "'trees from TAVO'" || line.rfind("proc", 0) == 0) continue;
    body += line + "\n";
  }
  return body;
}

struct Case {
  const char* name;
  const char* matrix;
  const char* script;  // after the matrix; the stored trees are saved to s.tre
  const char* screen;  // everything printed from the first tread up to sv*
  const char* trees;   // the trees in s.tre (only ";" when none is stored)
};

const Case kCases[] = {
    {"one tree", kMatrix, "tread (0 (1 2) (3 4));\n", ">---tread\n1 trees read\n", "(0 ((1 2 )(3 4 )));\n"},
    {"two trees", kMatrix, "tread (0 (1 2)) * (0 1 (2 (3 4)));\n", ">---tread\n2 trees read\n",
     "(0 (3 (4 (1 2 ))))*\n(0 (1 (2 (3 4 ))));\n"},
    {"a star is stored as a comb", kMatrix, "tread (0 1 2 3 4);\n", ">---tread\n1 trees read\n",
     "(0 (1 (2 (3 4 ))));\n"},
    {"re-rooted on taxon 0", kMatrix, "tread ((3 4) 0 1 2) * ((0 1) (2 3) 4) * (((2 0) 4) (1 3));\n",
     ">---tread\n3 trees read\n", "(0 (1 (2 (3 4 ))))*\n(0 (1 (4 (2 3 ))))*\n(0 (2 (4 (1 3 ))));\n"},
    {"no tree text gives the comb", kMatrix, "tread;\n", ">---tread\n1 trees read\n", "(0 (1 (2 (3 4 ))));\n"},
    {"taxa left out join the outermost group", kMatrix, "tread ((1 2) 4);\n", ">---tread\n1 trees read\n",
     "(0 (3 (4 (1 2 ))));\n"},
    {"missing parentheses are supplied", kMatrix, "tread (0 (1 (2 3;\n", ">---tread\n1 trees read\n",
     "(0 (4 (1 (2 3 ))));\n"},
    // The unclosed one-member group is dropped; the groups after it keep the
    // order in which they were opened when the polytomy is resolved.
    {"a dropped group keeps the order of the others", kEight, "tread (0 ((1 (2 3) (4 5) (6 7);\n",
     ">---tread\n1 trees read\n", "(0 (1 ((2 3 )((4 5 )(6 7 )))));\n"},
    {"a tree over several lines", kMatrix, "tread (0\n(1 2)\n(3\n4));\n", ">---tread\ntread >tread >tread >1 trees read\n",
     "(0 ((1 2 )(3 4 )));\n"},
    {"names and abbreviations", kNamed, "tread (o (ABCD ga) (b 4 2));\n", ">---tread\n1 trees read\n",
     "(0 ((1 5 )(2 (3 4 ))));\n"},
    {"name.. takes every matching taxon", kNamed, "tread (o (ab..) (be..) 5);\n", ">---tread\n1 trees read\n",
     "(0 (5 ((1 2 )(3 4 ))));\n"},
    {"an abbreviation is the first matching taxon", kNamed, "tread (o (abc abcd));\n",
     ">---tread\n***Error in terminals: taxon 'abcd' repeated\n0 trees read\n", ";\n"},
    {"unknown name", kMatrix, "tread (0 (x 1));\n", ">---tread\n***x ?: no taxon name...\n0 trees read\n", ";\n"},
    {"one-member group", kMatrix, "tread (0 (1) 2 3);\n", ">---tread\n***Error in parentheses\n0 trees read\n", ";\n"},
    {"a group after the outermost one", kMatrix, "tread (0 1) (2 3);\n",
     ">---tread\n***Error in parentheses\n0 trees read\n", ";\n"},
    {"taxon number too high", kMatrix, "tread (0 5 1);\n", ">---tread\n***Error in terminals: 5 ?\n0 trees read\n", ";\n"},
    {"taxon repeated", kMatrix, "tread (0 1) * (0 (1 2) 2);\n",
     ">---tread\n***Error in terminals: 2 ?\n1 trees read\n", "(0 (1 (2 (3 4 ))));\n"},
    {"the store fills up", kMatrix, "hold 3;\ntread (0 (1 2))*(0 (1 3))*(0 (1 4))*(0 (2 3))*(0 (2 4));\n",
     ">---tread\n***3 trees in memory, can't store more\n3 trees read\n",
     "(0 (3 (4 (1 2 ))))*\n(0 (2 (4 (1 3 ))))*\n(0 (2 (3 (1 4 ))));\n"},
    {"keyboard title is skipped", kMatrix, "tread 'My Trees' (0 (1 2));\n", ">---tread\n\n1 trees read\n",
     "(0 (3 (4 (1 2 ))));\n"},
};

TEST(Tread, Transcripts) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string script = std::string(c.matrix) + c.script + "sv= s.tre;\nsv*;\nsv/;\nzzz;\n";
    RunResult r = run_tavo(script, {}, dir.path);
    // A batch run that shows an error message exits with status 1.
    EXPECT_EQ(r.status, std::string(c.screen).find("***") != std::string::npos ? 1 : 0);
    std::string screen = from_tread(r.out);
    screen = screen.substr(0, screen.find(">---sv"));
    EXPECT_EQ(screen, c.screen);
    EXPECT_EQ(tree_lines(dir.read("s.tre")), c.trees);
  }
}

TEST(Tread, NeedsDataAndRoom) {
  RunResult r = run_tavo("tread (0 1 2);\nzzz;\n");
  EXPECT_TRUE(contains(after_banner(r.out), ">---tread\n***Must read data\n>---zzz"));
  r = run_tavo(std::string(kMatrix) + "hold 1;\ntread (0 1);\ntread (0 2);\nzzz;\n");
  EXPECT_TRUE(contains(r.out, ">---tread\n1 trees read\n>---tread\n***1 trees in memory, can't store more\n>---zzz"))
      << r.out;
}

// After a failure no tree is current: the placeholder is not a tree.
TEST(Tread, FailureLeavesNoCurrentTree) {
  TempDir dir;
  RunResult r = run_tavo(std::string(kMatrix) + "tread (0 (1 2));\ntread (0 (1) 2);\nsv x.tre;\nzzz;\n", {}, dir.path);
  EXPECT_TRUE(contains(r.out, "***Error in parentheses\n0 trees read\n>---sv\n***No current tree\n")) << r.out;
}

// From a command file: the title is shown, an error closes the file after
// the trees already read are stored, and an unreadable tree only skips on.
TEST(Tread, FromCommandFiles) {
  TempDir dir;
  dir.write("title.tvo", "tread 'My Trees' (0 (1 2))*(0 (3 4));\nproc/;\n");
  dir.write("bad.tvo", "tread (0 1)*(0 1 1)*(0 2);\nsv= late.tre;\nproc/;\n");
  dir.write("sorry.tvo", "tread ((0 1 2 3 4);\nsv= after.tre;\nsv/;\nproc/;\n");
  dir.write("eof.tvo", "tread 'no end");
  RunResult r = run_tavo(std::string(kMatrix) +
                             "proc title.tvo;\nproc bad.tvo;\nproc sorry.tvo;\nproc eof.tvo;\nzzz;\n",
                         {}, dir.path);
  std::string s = after_banner(r.out);
  EXPECT_TRUE(contains(s, "---tread\nMy Trees\n2 trees read\n")) << s;
  EXPECT_TRUE(contains(s, "---tread\nERROR reading bad.tvo:\n***Error in terminals: 1 ?\n1 trees read\n")) << s;
  EXPECT_TRUE(contains(s, "---tread\n\n---Sorry, error reading tree\n0 trees read\n---sv\nOpening after.tre\n")) << s;
  EXPECT_TRUE(contains(s, "---tread\nERROR reading eof.tvo:\n***EOF reading file\n")) << s;
  EXPECT_FALSE(contains(s, "late.tre"));
  // The title's text is shown only once, and no count follows the end of
  // input inside a title.
  EXPECT_FALSE(contains(s, "***EOF reading file\n0 trees read"));
}

}  // namespace
