// The keys the apomorphy lists across trees answer, under a pseudo-terminal,
// typed ahead with the command line so that they wait for the first poll:
// - a full stop ends apo/ before the first node ("Apo interrupted..."), and
//   the current tree stays as it was;
// - another key pauses the listing, and a full stop then ends it;
// - a full stop ends apo[ while its lists are prepared, before anything is
//   drawn.
#include <gtest/gtest.h>

#include <string>

#include <termios.h>

#include "test_support.h"

namespace {

const char* const kMatrix =
    "xread 9 5 a 000000100 b 010121110 c 110201111 d 1002211?1 e 101220102;\n"
    "tread (0 (1 (2 (3 4)))) * (0 ((1 2) (3 4)));\nget 0;\nproc/;\n";

TEST(ApoListKeys, FullStopAndPauseEndTheListing) {
  TempDir dir;
  dir.write("m.tvo", kMatrix);
  Pty t;
  ASSERT_TRUE(t.start_tavo(dir.path));
  ASSERT_TRUE(t.wait_for("tavo version"));
  ASSERT_TRUE(t.command("proc m.tvo;", "Reading screen")) << t.seen;
  size_t mark = t.seen.size();
  ASSERT_TRUE(t.lflag_becomes(ICANON, true));
  t.send("apo/;\n.");
  ASSERT_TRUE(t.wait_for("Apo interrupted...", mark)) << t.seen.substr(mark);
  EXPECT_EQ(t.seen.find("In all trees", mark), std::string::npos) << t.seen.substr(mark);

  mark = t.seen.size();
  ASSERT_TRUE(t.lflag_becomes(ICANON, true));
  t.send("apo/;\nk");
  ASSERT_TRUE(t.wait_for("Press any key to continue\r\nor  '.'  to interrupt APO ...", mark))
      << t.seen.substr(mark);
  t.send(".");
  ASSERT_TRUE(t.wait_for("Apo interrupted...", mark)) << t.seen.substr(mark);

  mark = t.seen.size();
  ASSERT_TRUE(t.lflag_becomes(ICANON, true));
  t.send("apo[;\n.");
  ASSERT_TRUE(t.wait_for("Apo interrupted...   ", mark)) << t.seen.substr(mark);
  EXPECT_EQ(t.seen.find("┌──", mark), std::string::npos) << t.seen.substr(mark);

  // The current tree is tree 0 as before (poly draws (d e) collapsed).
  ASSERT_TRUE(t.command("tplot;", "└─4 e")) << t.seen.substr(mark);
  EXPECT_NE(t.seen.find("└─ 6┬─2 c", mark), std::string::npos) << t.seen.substr(mark);
  t.send("zzz;\n");
  EXPECT_EQ(t.wait_exit(), 0);
}

}  // namespace
