// The limits of bsupport: more than 32760 trees are refused with the trees
// left as they were; a failing index buffer is refused the same way and
// gives back everything; a full stop during the command's own search, or
// an x during the sort, ends it with the allowance, the store's capacity
// and (after the sort) the order of the trees as before.
#include <gtest/gtest.h>

#include <string>

#include "branch_support/bremer.h"
#include "interp/program_state.h"
#include "io/command_variants.h"
#include "io/settings.h"
#include "platform/alloc.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

TEST(BremerLimits, MoreThan32760TreesAreRefused) {
  // Copies of one tree are enough: tread does not compare the trees it reads.
  std::string trees;
  for (int i = 0; i < 32761; ++i) trees += i ? "*(0 1 2 3 4)" : "(0 1 2 3 4)";
  const std::string script = "xread 2 5 a 00 b 00 c 11 d 11 e 01;\nhold 32800;\ntread " + trees +
                             ";\nbsupport;\nkeep;\nkeep 32760;\nbsupport;\nquit\n";
  RunResult r = run_tavo(script);
  EXPECT_TRUE(contains(r.out, "32761 trees read\n"));
  EXPECT_TRUE(contains(r.out, ">---bsupport\n***Can't do branch supports for more than 32760 trees...\n"
                              ">---keep\n32761 trees in memory\n"))
      << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
  EXPECT_TRUE(contains(r.out, "          32760 trees of max fit \n        + 0     trees up to 0 steps longer\n"));
}

int bsupport() { return bremer_support(BREMER_DIAGRAM); }

TEST(BremerLimits, AFailingIndexBufferIsRefusedAndGivesBackEverything) {
  reset_program_state();
  load_matrix(numbered_names(6), {"000", "000", "110", "111", "011", "001"});
  status_flags &= ~collapse_unsupported;
  for (const char* t : {"(0 (1 (5 (4 (2 3)))))", "(0 (1 (2 (3 (4 5)))))", "(0 (1 (4 (5 (2 3)))))"}) {
    set_tree(t);
    put_tree(0);
  }
  uint16_t** const table = store.trees;
  uint16_t* const second = store.trees[1];
  const int capacity = store.capacity;
  const uint32_t changes = store.changes;

  alloc_failure = {1, 0, 0};  // the first allocation of the command fails
  std::string screen;
  // The error drops the rest of the line; the next line ends the command.
  EXPECT_EQ(run_handler(bsupport, "bsupport", ";\n;\n", &screen), 0);
  EXPECT_EQ(alloc_failure.live, 0);
  alloc_failure = {0, 0, 0};
  EXPECT_TRUE(contains(screen, "Using pre-existing trees to calculate branch supports...\n"
                               "***Not enough memory to calculate branch supports for 3 trees...\n"))
      << screen;
  EXPECT_EQ(store.ntrees, 3);
  EXPECT_EQ(store.trees, table);
  EXPECT_EQ(store.trees[1], second) << "the trees were not sorted";
  EXPECT_EQ(store.capacity, capacity);
  EXPECT_EQ(store.changes, changes);

  // With the memory there, the same command runs and puts the store back.
  EXPECT_EQ(run_handler(bsupport, "bsupport", ";\n", &screen), 1);
  EXPECT_TRUE(contains(screen, "          1     trees of max fit \n        + 2     trees up to 1 steps longer\n"))
      << screen;
  EXPECT_EQ(store.trees, table);
  EXPECT_EQ(store.capacity, capacity);
  EXPECT_EQ(store.ntrees, 3);
  reset_program_state();
}

std::string data_dir() {
  const std::string f = data_file("liljeblad2008.tvo");
  return f.substr(0, f.rfind('/'));
}

TEST(BremerLimits, AFullStopDuringTheSearchEndsTheCommandWithTheSettingsAsBefore) {
  Pty t;
  ASSERT_TRUE(t.start_tavo(data_dir()));
  ASSERT_TRUE(t.wait_for("tavo version"));
  ASSERT_TRUE(t.command("proc liljeblad2008.tvo;", "Reading screen"));
  ASSERT_TRUE(t.command("hold 3000;", "Max. trees=3000"));
  ASSERT_TRUE(t.command("mult*1;", "replications had"));
  ASSERT_TRUE(t.command("report;", ">"));
  size_t mark = t.seen.size();
  // Trees up to 4 steps longer keep the search busy for many seconds.
  ASSERT_TRUE(t.command("bsupport 4;", "trees to swap")) << t.seen.substr(mark);
  mark = t.seen.size();
  t.send(".");
  ASSERT_TRUE(t.wait_for("trees found", mark)) << t.seen.substr(mark);
  ASSERT_TRUE(t.wait_for("\n>", mark)) << t.seen.substr(mark);
  const std::string tail = t.seen.substr(mark);
  EXPECT_TRUE(contains(tail, "Search interrupted, while swapping on tree No. ")) << tail;
  EXPECT_FALSE(contains(tail, "Branch Supports")) << tail;
  mark = t.seen.size();
  ASSERT_TRUE(t.command("suboptimal;", "Keeping trees up to 0 steps longer...")) << t.seen.substr(mark);
  ASSERT_TRUE(t.command("hold *;", "Max. trees=3000")) << t.seen.substr(mark);
  // Every tree kept is whole: the sort lengthens each of them.
  ASSERT_TRUE(t.command("sort;", "sorted ")) << t.seen.substr(mark);
  t.send("zzz;\n");
}

TEST(BremerLimits, AnXDuringTheSortEndsTheCommandWithTheTreesAsBefore) {
  // The x typed with the command line is waiting when the sort polls.
  TempDir dir;
  dir.write("m.tvo", "xread\n3 6\na 000\nb 000\nc 110\nd 111\ne 011\nf 001\n;\nproc/;\n");
  Pty t;
  ASSERT_TRUE(t.start_tavo(dir.path));
  ASSERT_TRUE(t.wait_for("tavo version"));
  ASSERT_TRUE(t.command("proc m.tvo;", "Reading screen"));
  ASSERT_TRUE(t.command("hold 10;", "Max. trees=10"));
  // Lengths 5 and 4: a finished sort would put the second tree first.
  ASSERT_TRUE(t.command("tread (0 (1 (2 (3 (4 5))))) * (0 (1 (5 (4 (2 3)))));", "2 trees read"));
  size_t mark = t.seen.size();
  t.send("bsupport;\nx");
  ASSERT_TRUE(t.wait_for("Tree sorting interrupted...", mark)) << t.seen.substr(mark);
  ASSERT_TRUE(t.command("length*;", "Tree 1, length=")) << t.seen.substr(mark);
  const std::string tail = t.seen.substr(mark);
  EXPECT_FALSE(contains(tail, "Branch Supports")) << tail;
  EXPECT_TRUE(contains(tail, "Tree 0, length=5")) << tail;
  mark = t.seen.size();
  ASSERT_TRUE(t.command("hold *;", "Max. trees=10")) << t.seen.substr(mark);
  t.send("zzz;\n");
}

}  // namespace
