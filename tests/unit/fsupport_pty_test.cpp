// The keys fsupport answers, under a pseudo-terminal, typed ahead with the
// command line so that they wait for the first poll:
// - a full stop ends the examination at once: the marks found so far (none)
//   are reported and shown, the tree and the break setting stay as they
//   were;
// - "r" shows the length of the tree being examined and the run goes on.
#include <gtest/gtest.h>

#include <string>

#include <termios.h>

#include "test_support.h"

namespace {

const char* const kMatrix =
    "xread 4 8 Taxon_0 0000 Taxon_1 1000 Taxon_2 1000 Taxon_3 0100 Taxon_4 0100 Taxon_5 0001 Taxon_6 0011 "
    "Taxon_7 0011;\nproc/;\n";
const char* const kComb = "xread 8 6 A 00000000 B 11000000 C 11110000 D 11111100 E 11111111 F 11111111;\nproc/;\n";

TEST(FsupportKeys, FullStopEndsTheExaminationWithTheMarksSoFar) {
  TempDir dir;
  dir.write("m.tvo", kMatrix);
  Pty t;
  ASSERT_TRUE(t.start_tavo(dir.path));
  ASSERT_TRUE(t.wait_for("tavo version"));
  ASSERT_TRUE(t.command("proc m.tvo;", "Reading screen")) << t.seen;
  ASSERT_TRUE(t.command("tread (0 ((1 2) ((3 4) (5 (6 7)))));", "1 trees read")) << t.seen;
  // Uninterrupted, six rearrangements break the group of 3-7.
  ASSERT_TRUE(t.command("fsupport;", "Calculated consensus of 6 optimal + 0 suboptimal trees")) << t.seen;
  const size_t mark = t.seen.size();
  // Typed ahead only once the terminal collects lines again: keys that
  // arrive while the last command's key mode is still on reach the reader
  // with the command line instead of waiting for the key test.
  ASSERT_TRUE(t.lflag_becomes(ICANON, true));
  t.send("fsupport;\n.");
  ASSERT_TRUE(t.wait_for("Calculated consensus of 0 optimal + 0 suboptimal trees (F-C/F<=0.67)", mark))
      << t.seen.substr(mark);
  // Nothing was marked: the consensus keeps the group of 3-7 (node 12).
  ASSERT_TRUE(t.command("nelsen;", "10┬─6 Taxon_6")) << t.seen.substr(mark);
  EXPECT_NE(t.seen.find("└─12┬─ 9┬─3 Taxon_3", mark), std::string::npos) << t.seen.substr(mark);
  ASSERT_TRUE(t.command("length;", "Current, length=4")) << t.seen.substr(mark);
  ASSERT_TRUE(t.command("break;", "Searches can be aborted ...")) << t.seen.substr(mark);
  t.send("zzz;\n");
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(FsupportKeys, RShowsTheStepsAndTheRunGoesOn) {
  TempDir dir;
  dir.write("m.tvo", kComb);
  Pty t;
  ASSERT_TRUE(t.start_tavo(dir.path));
  ASSERT_TRUE(t.wait_for("tavo version"));
  ASSERT_TRUE(t.command("proc m.tvo;", "Reading screen")) << t.seen;
  ASSERT_TRUE(t.command("tread (0 (5 (2 (3 (4 1)))));", "1 trees read")) << t.seen;
  const size_t mark = t.seen.size();
  ASSERT_TRUE(t.lflag_becomes(ICANON, true));
  t.send("fsupport;\nr");
  ASSERT_TRUE(t.wait_for("Calculated consensus of 0 optimal + 0 suboptimal trees (F-C/F<=0.67)", mark))
      << t.seen.substr(mark);
  EXPECT_NE(t.seen.find(std::string(12, '\b') + "Steps   16", mark), std::string::npos) << t.seen.substr(mark);
  ASSERT_TRUE(t.command("length;", "Current, length=8")) << t.seen.substr(mark);
  t.send("zzz;\n");
  EXPECT_EQ(t.wait_exit(), 0);
}

}  // namespace
