// The keys of the multiple swappers, under a pseudo-terminal: "r" shows
// the progress line again, "x" goes on with the next tree, a full stop ends
// the search with the trees found so far kept (and the store in order), and
// "x" on the last tree ends it like a full stop.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "test_support.h"

namespace {

std::string data_dir() {
  const std::string f = data_file("liljeblad2008.tvo");
  return f.substr(0, f.rfind('/'));
}

int count_of(const std::string& text, const std::string& needle, size_t from) {
  int n = 0;
  for (size_t at = text.find(needle, from); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

TEST(MultiSwapKeys, RedrawNextTreeAndStop) {
  Pty t;
  ASSERT_TRUE(t.start_tavo(data_dir()));
  ASSERT_TRUE(t.wait_for("tavo version"));
  // 68 taxa: swapping one tree with two clipping points takes a while.
  ASSERT_TRUE(t.command("proc liljeblad2008.tvo;", "Reading screen"));
  ASSERT_TRUE(t.command("ccode -.;", ">"));
  ASSERT_TRUE(t.command("hold 1000;", "Max. trees=1000"));
  ASSERT_TRUE(t.command("mult*1;", "replications had"));
  ASSERT_TRUE(t.command("report;", ">"));
  size_t mark = t.seen.size();
  ASSERT_TRUE(t.command("mswap 2;", " steps,    0 of ")) << t.seen.substr(mark);
  const int shown = count_of(t.seen, " steps,    0 of ", mark);
  t.send("r");
  ASSERT_TRUE(t.wait_for(" steps,    0 of ", t.seen.rfind(" steps,    0 of ") + 1)) << t.seen.substr(mark);
  EXPECT_EQ(count_of(t.seen, " steps,    0 of ", mark), shown + 1);
  t.send("x");
  ASSERT_TRUE(t.wait_for("Swapping next tree (1)...", mark)) << t.seen.substr(mark);
  ASSERT_TRUE(t.wait_for(" steps,    1 of ", mark)) << t.seen.substr(mark);
  t.send(".");
  ASSERT_TRUE(t.wait_for(" trees found", mark)) << t.seen.substr(mark);
  const std::string tail = t.seen.substr(mark);
  const size_t at = tail.find("Search aborted, swapping taxa ");
  ASSERT_NE(at, std::string::npos) << tail;
  int a = -1, b = -1, tree_no = -1;
  ASSERT_EQ(std::sscanf(tail.c_str() + at, "Search aborted, swapping taxa %d,%d, of tree %d...", &a, &b, &tree_no), 3)
      << tail;
  EXPECT_LT(a, b);
  EXPECT_EQ(tree_no, 1);
  int steps = -1, found = -1;
  const size_t fin = tail.find("Steps=", at);
  ASSERT_NE(fin, std::string::npos);
  ASSERT_EQ(std::sscanf(tail.c_str() + fin, "Steps=%d, %d trees found", &steps, &found), 2);
  EXPECT_GE(found, 12);
  // The store holds what was reported, all of one length.
  mark = t.seen.size();
  const std::string kept = std::to_string(found) + " trees inputted";
  // Waiting for the whole line: the terminal may hand it over in pieces.
  ASSERT_TRUE(t.command("best;", std::to_string(found) + " retained (steps=" + std::to_string(steps) + ")"))
      << t.seen.substr(mark);
  EXPECT_NE(t.seen.find(kept, mark), std::string::npos) << t.seen.substr(mark);

  // One tree only: "x" ends the search as a full stop does.
  ASSERT_TRUE(t.command("keep 1;", "1 trees in memory"));
  mark = t.seen.size();
  ASSERT_TRUE(t.command("sswap;", " steps,    0 of 1")) << t.seen.substr(mark);
  t.send("x");
  ASSERT_TRUE(t.wait_for(" trees found", mark)) << t.seen.substr(mark);
  EXPECT_NE(t.seen.find("Search aborted, swapping descendants of ", mark), std::string::npos) << t.seen.substr(mark);
  EXPECT_EQ(t.seen.find("Swapping next tree", mark), std::string::npos) << t.seen.substr(mark);
  t.send("zzz;\n");
}

}  // namespace
