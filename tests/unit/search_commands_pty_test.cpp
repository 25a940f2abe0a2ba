// Interrupting a search from the keyboard, under a pseudo-terminal: a full
// stop during `max*` stops the swapping and records where it was; `max-`
// then resumes on the recorded tree and clipping.  A full stop during the
// replications of `mult` ends them with the trees found so far.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <termios.h>

#include "test_support.h"

namespace {

std::string data_dir() {
  const std::string f = data_file("liljeblad2008.tvo");
  return f.substr(0, f.rfind('/'));
}

TEST(SearchInterrupt, FullStopDuringMaxThenResume) {
  Pty t;
  ASSERT_TRUE(t.start_tavo(data_dir()));
  ASSERT_TRUE(t.wait_for("tavo version"));
  // Many suboptimal trees to swap keep max* busy for many seconds.
  ASSERT_TRUE(t.command("proc liljeblad2008.tvo;", "Reading screen"));
  ASSERT_TRUE(t.command("ccode -.;", ">"));
  ASSERT_TRUE(t.command("hold 3000;", "Max. trees=3000"));
  ASSERT_TRUE(t.command("mult*1;", "replications had"));
  ASSERT_TRUE(t.command("suboptimal 3;", "Keeping trees"));
  ASSERT_TRUE(t.command("report;", ">"));
  size_t mark = t.seen.size();
  ASSERT_TRUE(t.command("max*;", "trees to swap")) << t.seen.substr(mark);
  mark = t.seen.size();
  t.send(".");
  ASSERT_TRUE(t.wait_for("trees found", mark)) << t.seen.substr(mark);
  const size_t at = t.seen.find("Search interrupted, while swapping on tree No. ", mark);
  ASSERT_NE(at, std::string::npos) << t.seen.substr(mark);
  const int tree_no = std::atoi(t.seen.c_str() + at + 47);

  // The resume form starts where the search stopped.
  mark = t.seen.size();
  ASSERT_TRUE(t.command("max-;", "clipping ")) << t.seen.substr(mark);
  const size_t res = t.seen.find("Resuming search on tree No. ", mark);
  ASSERT_NE(res, std::string::npos) << t.seen.substr(mark);
  int resumed_tree = -1, clip = -1;
  ASSERT_EQ(std::sscanf(t.seen.c_str() + res, "Resuming search on tree No. %d, clipping %d", &resumed_tree, &clip), 2);
  EXPECT_EQ(resumed_tree, tree_no);
  EXPECT_GE(clip, 1);
  EXPECT_LE(clip, 2 * 68 - 3);
  // Stop it again and leave.
  ASSERT_TRUE(t.wait_for("trees to swap", res));
  t.send(".");
  ASSERT_TRUE(t.wait_for("Search interrupted", res));
  t.send("zzz;\n");
}

TEST(SearchInterrupt, FullStopDuringMultKeepsTheTreesFound) {
  Pty t;
  ASSERT_TRUE(t.start_tavo(data_dir()));
  ASSERT_TRUE(t.wait_for("tavo version"));
  ASSERT_TRUE(t.command("proc liljeblad2008.tvo;", "Reading screen"));
  ASSERT_TRUE(t.command("ccode -.;", ">"));
  ASSERT_TRUE(t.command("hold 5000;", "Max. trees=5000"));
  ASSERT_TRUE(t.command("suboptimal 2;", "Keeping trees"));
  ASSERT_TRUE(t.command("report;", ">"));
  const size_t mark = t.seen.size();
  ASSERT_TRUE(t.command("mult*1000;", "Replication  1,")) << t.seen.substr(mark);
  t.send(".");
  ASSERT_TRUE(t.wait_for(" replications had ", mark)) << t.seen.substr(mark);
  const std::string tail = t.seen.substr(mark);
  EXPECT_NE(tail.find(" trees of steps="), std::string::npos) << tail;
  // No advice after an interruption; the replications stopped early.
  EXPECT_EQ(tail.find("Swapping of trees found by 'mult'"), std::string::npos) << tail;
  EXPECT_EQ(tail.find("out of 1000 replications"), std::string::npos) << tail;
  t.send("zzz;\n");
}

TEST(SearchInterrupt, FullStopTypedAheadStopsTheFirstWagnerTreeOfMult) {
  // A full stop typed with the command line is waiting when the first Wagner
  // tree is built: no replication completes, and the trees held before are
  // reported without a replication count.
  TempDir dir;
  dir.write("comb.tvo", "xread\n6 5\nA 000000\nB 110000\nC 111000\nD 111110\nE 111111\n;\nproc/;\n");
  Pty t;
  ASSERT_TRUE(t.start_tavo(dir.path));
  ASSERT_TRUE(t.wait_for("tavo version"));
  ASSERT_TRUE(t.command("proc comb.tvo;", "Reading screen"));
  ASSERT_TRUE(t.command("mult 1;", "1 out of 1 replications had 6 steps"));
  // The line must reach a terminal in line mode: typed while the previous
  // search still held it in key mode, the full stop would be read with the
  // command line instead of waiting behind it.
  ASSERT_TRUE(t.lflag_becomes(ICANON, true));
  const size_t mark = t.seen.size();
  t.send("mult 5;\n.");
  ASSERT_TRUE(t.wait_for("1 trees of steps=6 retained", mark)) << t.seen.substr(mark);
  ASSERT_TRUE(t.command("hold;", "Max. trees=50"));
  const std::string tail = t.seen.substr(mark);
  EXPECT_NE(tail.find("Wagner tree abandoned !!!"), std::string::npos) << tail;
  EXPECT_EQ(tail.find("replications had"), std::string::npos) << tail;
  t.send("zzz;\n");
}

}  // namespace
