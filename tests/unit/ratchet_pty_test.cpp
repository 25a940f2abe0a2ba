// Interrupting the ratchet: a full stop typed on the terminal, and a SIGINT
// with piped input, end a run that would go on until interrupted (r shows
// where the running search is).  The
// weights are given back (the ccode listing is the same as before), the
// final lines are printed, and every tree kept has the length reported.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "test_support.h"

namespace {

const char* kSetup = "proc m.tvo;\nccode -.;\nccode /3 0 /7 5 /50 6 /99 7 /0 8 /2 100.200;\n";

// The ccode listing that starts at or after `from`, up to its "p/;".
std::string listing_after(const std::string& seen, size_t from) {
  const size_t at = seen.find("/3-[0", from);
  if (at == std::string::npos) return "";
  const size_t end = seen.find("p/;", at);
  return seen.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Checks the end of an interrupted run in `tail`: the final lines, and the
// filter run after it keeping every tree at the length reported.
void check_consistent(const std::string& tail) {
  EXPECT_NE(tail.find("Search interrupted..."), std::string::npos) << tail;
  // The final line is the last "Steps" before the hits (the swappers'
  // progress lines also begin with "Steps").
  const size_t hits = tail.find("Best length hit ");
  ASSERT_NE(hits, std::string::npos) << tail;
  const size_t at = tail.rfind("Steps ", hits);
  ASSERT_NE(at, std::string::npos) << tail;
  int steps = 0, trees = 0;
  ASSERT_EQ(std::sscanf(tail.c_str() + at, "Steps %d (%d trees found)", &steps, &trees), 2) << tail;
  EXPECT_NE(tail.find(std::to_string(trees) + " trees inputted... \b\b\b\b, " + std::to_string(trees) +
                          " retained (steps=" + std::to_string(steps) + ")"),
            std::string::npos)
      << tail;
}

TEST(RatchetInterrupt, FullStopGivesTheWeightsBackAndKeepsTheTrees) {
  TempDir dir;
  dir.write("m.tvo", read_file(data_file("liljeblad2008.tvo")));
  Pty t;
  ASSERT_TRUE(t.start_tavo(dir.path));
  ASSERT_TRUE(t.wait_for("tavo version"));
  ASSERT_TRUE(t.command(kSetup, "Reading screen")) << t.seen;
  size_t mark = t.seen.size();
  ASSERT_TRUE(t.command("ccode;", "p/;")) << t.seen.substr(mark);
  const std::string before = listing_after(t.seen, mark);
  ASSERT_TRUE(contains(before, "/50-[6")) << t.seen.substr(mark);
  ASSERT_TRUE(t.command("mult*1;", "replications had"));
  ASSERT_TRUE(t.command("report;", ">"));
  mark = t.seen.size();
  ASSERT_TRUE(t.command("nixwts*;", "Iter.   3 ")) << t.seen.substr(mark);
  // r shows where the running search is.
  const size_t asked = t.seen.size();
  t.send("r");
  ASSERT_TRUE(t.wait_for(" trees to swap ", asked)) << t.seen.substr(asked);
  t.send(".");
  ASSERT_TRUE(t.wait_for("Best length hit ", mark)) << t.seen.substr(mark);
  const size_t after_run = t.seen.size();
  ASSERT_TRUE(t.command("ccode;", "p/;")) << t.seen.substr(after_run);
  EXPECT_EQ(listing_after(t.seen, after_run), before);
  ASSERT_TRUE(t.command("best;", " retained")) << t.seen.substr(after_run);
  check_consistent(t.seen.substr(mark));
  t.send("zzz;\n");
  const int st = t.wait_exit();
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
}

TEST(RatchetInterrupt, InterruptSignalWithPipedInput) {
  TempDir dir;
  dir.write("m.tvo", read_file(data_file("liljeblad2008.tvo")));
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    dup2(from_child[1], 2);
    close(to_child[1]);
    close(from_child[0]);
    setsid();
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    execl(TAVO_BINARY, TAVO_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  std::string seen;
  auto wait_for = [&](const std::string& text, size_t from) {
    char buf[4096];
    while (seen.find(text, from) == std::string::npos) {
      const ssize_t n = read(from_child[0], buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<size_t>(n));
    }
    return true;
  };
  auto send = [&](const std::string& s) {
    ASSERT_EQ(write(to_child[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
  };
  send(std::string(kSetup) + "ccode;\nmult*1;\nreport;\nnixwts-2;\n");
  ASSERT_TRUE(wait_for("Iter.   4 ", 0)) << seen;
  const std::string before = listing_after(seen, 0);
  ASSERT_FALSE(before.empty()) << seen;
  const size_t mark = seen.find("Iter.   1 ");
  kill(pid, SIGINT);
  ASSERT_TRUE(wait_for("Best length hit ", mark)) << seen.substr(mark);
  const size_t after_run = seen.size();
  send("ccode;\nbest;\nzzz;\n");
  close(to_child[1]);
  EXPECT_TRUE(wait_for(" retained", after_run)) << seen.substr(after_run);
  wait_for("\x01", after_run);  // read to the end
  close(from_child[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  EXPECT_EQ(listing_after(seen, after_run), before);
  check_consistent(seen.substr(mark));
}

}  // namespace
