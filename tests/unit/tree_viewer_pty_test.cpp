// The tree viewer on a terminal: the window follows the cursor keys as the
// terminal sends them, stays inside the diagram, takes the screen size from
// the terminal, and leaves the terminal in its normal mode and on its
// ordinary screen.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <string>

#include "test_support.h"

namespace {

// The diagram of the tree below, line by line (its first line is empty):
//   0 ""
//   1 "╔══ 0 Outgroup"
//   2 "╚═ 9╦═ 6╦═1 Alpha"
//   3 "    ║   ╚═2 Beta"
//   4 "    ╚═ 8╦═3 Gamma"
//   5 "        ╚═ 7╦═4 Delta"
//   6 "            ╚═5 Epsilon"
const char* const kMatrix = "xread 2 6 Outgroup 00 Alpha 11 Beta 11 Gamma 10 Delta 10 Epsilon 10;\n";
const char* const kTrees = "tread (0 ((1 2) (3 (4 5)))) * (0 (1 (2 (3 (4 5)))));\n";

// What a window starts with: the screen cleared, the title, then its first
// line (the terminal turns each newline into a carriage return and newline).
std::string window(const std::string& title, const std::string& first_line) {
  return "\x1b[2J" + title + "\r\n" + first_line;
}

struct KeyStep {
  const char* what;
  const char* keys;        // as the terminal sends them
  const char* title;
  const char* first_line;  // the first line shown afterwards
};

TEST(TreeViewerPty, CursorKeysMoveTheWindowAndEscapeLeaves) {
  Pty t;
  ASSERT_TRUE(t.start_tavo());
  // 5 rows and 16 columns: windows of 4 lines of at most 15 characters,
  // pages of 3 lines.
  winsize ws{};
  ws.ws_row = 5;
  ws.ws_col = 16;
  ASSERT_EQ(ioctl(t.master, TIOCSWINSZ, &ws), 0);
  ASSERT_TRUE(t.wait_for("tavo version"));
  ASSERT_TRUE(t.command(kMatrix, ">"));
  ASSERT_TRUE(t.command(kTrees, "2 trees read"));
  ASSERT_TRUE(t.command("poly-;\n", "Treating trees as dichotomous..."));
  size_t mark = t.seen.size();
  t.send("vplot;\n");
  ASSERT_TRUE(t.wait_for(window("Tree 0", "\r\n╔══ 0 Outgr"), mark)) << t.seen.substr(mark);
  // The viewer takes its keys one by one, without echo.
  EXPECT_TRUE(t.lflag_becomes(ECHO | ICANON, false));
  // The alternate screen keeps what was on the screen.
  EXPECT_NE(t.seen.find("\x1b[?1049h", mark), std::string::npos);

  const KeyStep steps[] = {
      {"down", "\x1b[B", "Tree 0", "╔══ 0 Outgr"},
      {"right: the whole window one column on", "\x1b[C", "Tree 0", "══ 0 Outgro"},
      {"home: back to the start", "\x1b[H", "Tree 0", "\r\n╔═"},
      {"page down: three lines", "\x1b[6~", "Tree 0", "    ║   ╚═2 Bet\r\n"},
      {"page down: no further than the last line", "\x1b[6~", "Tree 0", "            ╚═5\r\n"},
      {"down at the last line stays", "\x1b[B", "Tree 0", "            ╚═5\r\n"},
      {"up", "\x1b[A", "Tree 0", "        ╚═ 7"},
      {"end: the last four lines, the end of the last one in sight", "\x1b[F", "Tree 0",
       "═2 Beta"},
      {"an unknown key shows the same window", "q", "Tree 0", "═2 Beta"},
      {"left", "\x1b[D", "Tree 0", "╚═2 Beta"},
      {"F1: fifteen columns left, not before the first", "\x1bOP", "Tree 0",
       "    ║   ╚═2 Be"},
      {"F2: fifteen columns right", "\x1bOQ", "Tree 0", "a\r\n"},
      {"enter: the next tree, from its start", "\n", "Tree 1", "\r\n╔"},
      {"backspace: the previous tree", "\x7f", "Tree 0", "\r\n╔"},
      {"backspace from the first tree: the last one, the current tree", "\x7f", "Current tree", "\r\n╔"},
  };
  for (const KeyStep& s : steps) {
    mark = t.seen.size();
    t.send(s.keys);
    EXPECT_TRUE(t.wait_for(window(s.title, s.first_line), mark)) << s.what << "\n" << t.seen.substr(mark);
  }
  mark = t.seen.size();
  t.send("\x1b");
  // Escape leaves: the ordinary screen comes back, then the prompt in line
  // mode.
  ASSERT_TRUE(t.wait_for("\x1b[?1049l", mark)) << t.seen.substr(mark);
  ASSERT_TRUE(t.wait_for(">", mark));
  EXPECT_TRUE(t.lflag_becomes(ECHO | ICANON, true));
  EXPECT_TRUE(t.command("suboptimal 3;\n", "Keeping trees up to 3 steps longer..."));
  t.send("quit\n");
  int st = t.wait_exit();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

}  // namespace
