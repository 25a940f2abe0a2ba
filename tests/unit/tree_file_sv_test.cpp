// The tree file written by sv and ksv, run by the real program: opening
// (asking before overwriting, "=" and "+"), separators, names or numbers,
// collapsed groups, closing with sv/ and at the end of the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

const std::string kMatrix =
    "xread 3 5 a 000 b 011 c 111 d 100 e 110;\n"
    "tread (0 ((1 2) (3 4))) * (0 (1 (2 (3 4)))) * (0 (3 (1 (2 4))));\n";
const std::string kHeader = "tread\n'trees from TAVO'\n";

// What the program printed from the first sv on.
std::string from_sv(const std::string& out) {
  size_t p = out.find(">---sv");
  return p == std::string::npos ? out : out.substr(p);
}

TEST(TreeFile, SavingTheCurrentTreeAndClosing) {
  TempDir dir;
  RunResult r = run_tavo(kMatrix + "sv trees.tre;\nget 0;\nsv;\nsv/;\nsv/;\nzzz;\n", {}, dir.path);
  EXPECT_EQ(from_sv(r.out),
            ">---sv\nOpening trees.tre\nsaving current tree...\n>---get\nGetting tree 0...\n"
            ">---sv\nsaving current tree...\n>---sv\n2 trees saved to trees.tre...\n>---sv\n>---zzz\n");
  EXPECT_EQ(dir.read("trees.tre"), kHeader + "(0 (3 (1 (2 4 ))))*\n(0 ((1 2 )(3 4 )));\nproc-;\n");
}

TEST(TreeFile, AllTreesNamesAndNumbers) {
  TempDir dir;
  RunResult r = run_tavo(kMatrix + "sv[;\nsv= n.tre;\nsv*;\nsv];\nsv*;\nsv/;\nzzz;\n", {}, dir.path);
  EXPECT_EQ(from_sv(r.out),
            ">---sv\nTrees will be saved using taxon names...\n>---sv\nOpening n.tre\n"
            ">---sv\nsaving 3 memory trees...\n>---sv\nTrees will be saved using taxon numbers...\n"
            ">---sv\nsaving 3 memory trees...\n>---sv\n6 trees saved to n.tre...\n>---zzz\n");
  EXPECT_EQ(dir.read("n.tre"), kHeader +
                                   "(a ((b c )(d e )))*\n(a (b (c (d e ))))*\n(a (d (b (c e ))))*\n"
                                   "(0 ((1 2 )(3 4 )))*\n(0 (1 (2 (3 4 ))))*\n(0 (3 (1 (2 4 ))));\nproc-;\n");
}

// ksv writes unsupported groups collapsed and sv resolved, whatever poly
// says, and both give poly back as it was.
TEST(TreeFile, KsvCollapsesAndPolyIsGivenBack) {
  TempDir dir;
  RunResult r = run_tavo(kMatrix + "poly-;\nksv= k.tre;\nksv*;\npoly;\npoly=;\nsv*;\npoly;\nsv/;\nzzz;\n", {}, dir.path);
  std::string s = after_banner(r.out);
  EXPECT_TRUE(contains(s, ">---ksv\nOpening k.tre\n>---ksv\nsaving 3 memory trees...\n"
                          ">---poly\nTreating trees as dichotomous...\n>---poly\nCollapsing unsupported nodes...\n"
                          ">---sv\nsaving 3 memory trees...\n>---poly\nCollapsing unsupported nodes...\n"))
      << s;
  EXPECT_EQ(dir.read("k.tre"), kHeader +
                                   "(0 ((1 2 )3 4 ))*\n(0 (1 (2 3 4 )))*\n(0 (3 (1 2 4 )))*\n"
                                   "(0 ((1 2 )(3 4 )))*\n(0 (1 (2 (3 4 ))))*\n(0 (3 (1 (2 4 ))));\nproc-;\n");
}

TEST(TreeFile, OverwriteQuestionEqualsAndPlus) {
  TempDir dir;
  dir.write("old.tre", "keep me\n");
  // "n" refuses; a key other than y or n asks again; y overwrites.
  RunResult r = run_tavo(kMatrix + "sv old.tre n;\nsv old.tre qy;\nsv/;\nzzz;\n", {}, dir.path);
  EXPECT_EQ(from_sv(r.out),
            ">---sv\nold.tre exists. Overwrite? \n>---sv\nold.tre exists. Overwrite? \nold.tre exists. Overwrite? \n"
            "Opening old.tre\nsaving current tree...\n>---sv\n1 trees saved to old.tre...\n>---zzz\n");
  EXPECT_EQ(dir.read("old.tre"), kHeader + "(0 (3 (1 (2 4 ))));\nproc-;\n");

  dir.write("old.tre", "keep me\n");
  r = run_tavo(kMatrix + "sv+ old.tre;\nsv;\nsv+ other.tre;\nsv/;\nsv= old.tre;\nsv/;\nzzz;\n", {}, dir.path);
  EXPECT_EQ(from_sv(r.out),
            ">---sv\nOpening old.tre\n>---sv\nsaving current tree...\n"
            ">---sv\n***'=' or '+' used only to open files...\n"
            ">---sv\n1 trees saved to old.tre...\n>---sv\nOpening old.tre\n>---sv\n0 trees saved to old.tre...\n"
            ">---zzz\n");
  EXPECT_EQ(dir.read("old.tre"), kHeader + ";\nproc-;\n");
}

TEST(TreeFile, AppendingKeepsWhatWasThere) {
  TempDir dir;
  dir.write("old.tre", "keep me\n");
  run_tavo(kMatrix + "sv+ old.tre;\nsv;\nsv/;\nzzz;\n", {}, dir.path);
  EXPECT_EQ(dir.read("old.tre"), "keep me\n" + kHeader + "(0 (3 (1 (2 4 ))));\nproc-;\n");
}

TEST(TreeFile, Refusals) {
  TempDir dir;
  dir.write("cmd.tvo", "sv cmd.tvo;\nproc/;\n");
  RunResult r = run_tavo(
      "xread 3 5 a 000 b 011 c 111 d 100 e 110;\nsv t.tre;\nsv* t.tre;\ntread (0 1 2);\nsv;\n"
      "output o.txt;\nsv o.txt;\noutput/;\nproc cmd.tvo;\nzzz;\n",
      {}, dir.path);
  EXPECT_EQ(from_sv(r.out),
            ">---sv\n***No current tree\n>---sv\n***No trees in memory\n>---tread\n1 trees read\n"
            ">---sv\n***Give filename...\n>---output\nOutputting to o.txt\n"
            ">---sv\n***Can't share open files: o.txt is output file\n>---output\nOutputting to screen\n"
            ">---procedure\nReading cmd.tvo...\n---sv\nERROR reading cmd.tvo:\n"
            "***Can't share open files: cmd.tvo is input file 1\n>---zzz\n");
  EXPECT_FALSE(contains(dir.read("t.tre"), "tread"));

  // A file that cannot be created leaves the tree file closed.
  std::filesystem::create_directory(dir.file("d.tre"));
  r = run_tavo(kMatrix + "sv= d.tre;\nsv/;\nsv*;\nzzz;\n", {}, dir.path);
  EXPECT_EQ(from_sv(r.out), ">---sv\n***Can't create tree file d.tre\n>---sv\n>---sv\n***Give filename...\n>---zzz\n");
}

// The file is written even while output is muted, and the program's end
// always closes it so that it reads back as a command file.
TEST(TreeFile, MutingAndTheEndOfTheProgram) {
  TempDir dir;
  RunResult r = run_tavo(kMatrix + "mute=;\nsv= m.tre;\nsv*;\nsv/;\nmute-;\nzzz;\n", {}, dir.path);
  EXPECT_EQ(dir.read("m.tre"), kHeader +
                                   "(0 ((1 2 )(3 4 )))*\n(0 (1 (2 (3 4 ))))*\n(0 (3 (1 (2 4 ))));\nproc-;\n");
  EXPECT_FALSE(contains(r.out, "saving 3"));
  const char* endings[] = {"zzz;\n", "quit;\n", ""};  // "" ends with the end of input
  for (const char* end : endings) {
    SCOPED_TRACE(end);
    r = run_tavo(kMatrix + "sv= e.tre;\nsv*;\n" + end, {}, dir.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("e.tre"), kHeader +
                                     "(0 ((1 2 )(3 4 )))*\n(0 (1 (2 (3 4 ))))*\n(0 (3 (1 (2 4 ))));\nproc/;\n");
    // Read back, it gives the same trees.
    r = run_tavo("xread 3 5 a 000 b 011 c 111 d 100 e 110;\nproc e.tre;\nsv= again.tre;\nsv*;\nzzz;\n", {},
                 dir.path);
    EXPECT_TRUE(contains(r.out, "3 trees read\n")) << r.out;
    EXPECT_EQ(dir.read("again.tre"), dir.read("e.tre"));
  }
}

}  // namespace
