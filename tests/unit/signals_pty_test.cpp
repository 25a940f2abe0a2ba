// Ctrl-C, SIGTERM and SIGHUP never lose work: Ctrl-C stops a search as the
// full stop does and drops a half-typed line, the end signals end the
// program as zzz does (tree file closed, output file complete), and what a
// command wrote to the output file and the tree file is on disk as soon as
// the command is done.  Under a pseudo-terminal, and with piped input.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "test_support.h"

namespace {

// tavo at the prompt in `dir` with the liljeblad matrix read (file names
// are words: the matrix is copied into the directory), room for many trees
// and suboptimal trees kept, so that searches run for many seconds.
void start_with_matrix(Pty& t, const TempDir& dir) {
  dir.write("m.tvo", read_file(data_file("liljeblad2008.tvo")));
  ASSERT_TRUE(t.start_tavo(dir.path));
  ASSERT_TRUE(t.wait_for("tavo version"));
  ASSERT_TRUE(t.command("proc m.tvo;", "Reading screen")) << t.seen;
  ASSERT_TRUE(t.command("hold 5000;", "Max. trees=5000"));
  ASSERT_TRUE(t.command("suboptimal 2;", "Keeping trees"));
}

// The number of trees in memory, as keep reports it.
int trees_in_memory(Pty& t) {
  const size_t from = t.seen.size();
  if (!t.command("keep;", " trees in memory")) return -1;
  const size_t at = t.seen.find(" trees in memory", from);
  size_t start = t.seen.rfind('\n', at);
  return std::atoi(t.seen.c_str() + (start == std::string::npos ? from : start + 1));
}

// Types a command and waits for `answer` and then for the prompt after it,
// so that the command has ended.
bool command_to_prompt(Pty& t, const std::string& line, const std::string& answer) {
  const size_t from = t.seen.size();
  if (!t.command(line, answer)) return false;
  return t.wait_for("\n>", t.seen.find(answer, from));
}

int exit_status(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : -1; }

TEST(SignalsPty, CtrlCDuringMultKeepsTheTreesAndReturnsToThePrompt) {
  TempDir dir;
  Pty t;
  start_with_matrix(t, dir);
  ASSERT_TRUE(t.command("report;", ">"));
  const size_t mark = t.seen.size();
  ASSERT_TRUE(t.command("mult*1000;", "Replication  1,")) << t.seen.substr(mark);
  t.send("\x03");
  ASSERT_TRUE(t.wait_for(" replications had ", mark)) << t.seen.substr(mark);
  const std::string tail = t.seen.substr(mark);
  // The full stop's own texts: the search ended as interrupted.
  EXPECT_NE(tail.find(" trees of steps="), std::string::npos) << tail;
  EXPECT_EQ(tail.find("out of 1000 replications"), std::string::npos) << tail;
  EXPECT_EQ(tail.find("Swapping of trees found by 'mult'"), std::string::npos) << tail;
  EXPECT_GT(trees_in_memory(t), 0) << t.seen.substr(mark);
  // The Ctrl-C was taken by the search: it does not stop the next one.
  const size_t next = t.seen.size();
  ASSERT_TRUE(t.command("mult*1;", " replications had ")) << t.seen.substr(next);
  EXPECT_NE(t.seen.find("1 out of 1 replications", next), std::string::npos) << t.seen.substr(next);
  t.send("zzz;\n");
  EXPECT_EQ(exit_status(t.wait_exit()), 0);
}

// Ctrl-C at a prompt gives up the line being typed: at the command prompt,
// and at a handler's own prompt, where the handler must not go on with the
// part it has (nor run a search with it).
TEST(SignalsPty, CtrlCAtAPromptDropsTheLine) {
  TempDir dir;
  Pty t;
  start_with_matrix(t, dir);
  ASSERT_TRUE(t.command("mult*1;", " replications had "));
  const int held = trees_in_memory(t);
  ASSERT_GT(held, 0);

  struct Case {
    const char* typed;   // sent first
    const char* prompt;  // seen after it
    const char* more;    // then typed under that prompt, before the Ctrl-C
    const char* never;   // must not appear afterwards
  };
  const Case cases[] = {
      {"suboptimal 7", "suboptimal 7", "", "up to 7 steps"},  // half-typed at ">"
      {"hold\n", "Max. trees: ", "12", "Max. trees=12"},     // hold's own prompt
      {"mult\n", "mult >", "*", "replications had"},         // mult's prompt: no search
      {"empezar\n", "empezar >", "", "Rearranged tree"},     // empezar's prompt: no search
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const size_t mark = t.seen.size();
    t.send(c.typed);
    ASSERT_TRUE(t.wait_for(c.prompt, mark)) << t.seen.substr(mark);
    if (*c.more) {
      const size_t at = t.seen.find(c.prompt, mark) + std::string(c.prompt).size();
      t.send(c.more);
      ASSERT_TRUE(t.wait_for(c.more, at)) << t.seen.substr(mark);
    }
    t.send("\x03");
    // A fresh prompt (typed-ahead text is dropped with the line, so wait for
    // it), then the next command works.
    // The terminal sends the signal, then echoes ^C and throws away the
    // output it still holds, so the program's line end may come before the
    // echo or be lost with that output: only the prompt after the echo is
    // certain.
    ASSERT_TRUE(t.wait_for("^C", mark)) << t.seen.substr(mark);
    ASSERT_TRUE(t.wait_for(">", t.seen.find("^C", mark))) << t.seen.substr(mark);
    ASSERT_TRUE(t.command("suboptimal;", "Keeping trees up to 2 steps longer...")) << t.seen.substr(mark);
    EXPECT_EQ(t.seen.find(c.never, mark), std::string::npos) << t.seen.substr(mark);
    EXPECT_EQ(t.seen.find("no command", mark), std::string::npos) << t.seen.substr(mark);
    EXPECT_EQ(trees_in_memory(t), held) << t.seen.substr(mark);
  }
  ASSERT_TRUE(t.command("hold;", "Max. trees=5000")) << t.seen;
  t.send("zzz;\n");
  EXPECT_EQ(exit_status(t.wait_exit()), 0);
}

// With `break` off a search cannot be aborted: a Ctrl-C is dropped when the
// command ends, and a second one while the first is still pending ends the
// program as zzz does, so that nobody is stuck.
TEST(SignalsPty, BreakOffIgnoresOneCtrlCAndEndsOnTheSecond) {
  TempDir dir;
  Pty t;
  start_with_matrix(t, dir);
  ASSERT_TRUE(t.command("report;", ">"));
  ASSERT_TRUE(t.command("break-;", "Searches can't be aborted"));
  size_t mark = t.seen.size();
  ASSERT_TRUE(t.command("mult*2;", "Replication  1,")) << t.seen.substr(mark);
  t.send("\x03");
  ASSERT_TRUE(t.wait_for(" replications had ", mark)) << t.seen.substr(mark);
  EXPECT_NE(t.seen.find("out of 2 replications", mark), std::string::npos) << t.seen.substr(mark);
  // The dropped Ctrl-C does not stop a search once break is on again.
  ASSERT_TRUE(t.command("break=;", "Searches can be aborted"));
  mark = t.seen.size();
  ASSERT_TRUE(t.command("mult*1;", " replications had ")) << t.seen.substr(mark);
  EXPECT_NE(t.seen.find("1 out of 1 replications", mark), std::string::npos) << t.seen.substr(mark);

  ASSERT_TRUE(t.command("sv* trees.tre;", "saving ")) << t.seen;
  ASSERT_TRUE(t.command("break-;", "Searches can't be aborted"));
  mark = t.seen.size();
  ASSERT_TRUE(t.command("mult*1000;", "Replication  1,")) << t.seen.substr(mark);
  t.send("\x03");
  usleep(100000);
  t.send("\x03");
  EXPECT_EQ(exit_status(t.wait_exit()), 0) << t.seen.substr(mark);
  const std::string trees = dir.read("trees.tre");
  ASSERT_GE(trees.size(), 9u);
  EXPECT_EQ(trees.substr(trees.size() - 9), ";\nproc/;\n");
}

// SIGTERM and SIGHUP end the program as zzz does, at the prompt and during
// a search: the tree file gets its closing lines and the output file holds
// everything reported.  Before that, what sv* and a report wrote is on disk
// while the program runs.
TEST(SignalsPty, EndSignalsCloseTheFiles) {
  const struct {
    int sig;
    bool during_search;
  } cases[] = {{SIGTERM, false}, {SIGTERM, true}, {SIGHUP, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sig == SIGTERM ? "SIGTERM" : "SIGHUP") + (c.during_search ? " during mult" : " at prompt"));
    TempDir dir;
    Pty t;
    start_with_matrix(t, dir);
    ASSERT_TRUE(t.command("mult*1;", " replications had "));
    ASSERT_TRUE(t.command("output= out.txt;", "Outputting to out.txt"));
    ASSERT_TRUE(command_to_prompt(t, "sv* trees.tre;", "saving ")) << t.seen;
    ASSERT_TRUE(command_to_prompt(t, "length;", "---length")) << t.seen;
    // On disk already, the program still running.
    const std::string saved = dir.read("trees.tre");
    EXPECT_EQ(saved.rfind("tread\n'trees from TAVO'\n(0 ", 0), 0u) << saved;
    const std::string report = dir.read("out.txt");
    EXPECT_NE(report.find("length="), std::string::npos) << report;
    if (c.during_search) {
      ASSERT_TRUE(t.command("report;", ">"));
      ASSERT_TRUE(t.command("mult*1000;", "Replication  1,")) << t.seen;
    }
    kill(t.pid, c.sig);
    EXPECT_EQ(exit_status(t.wait_exit()), 0);
    const std::string trees = dir.read("trees.tre");
    EXPECT_EQ(trees.substr(0, saved.size()), saved);
    EXPECT_EQ(trees.substr(saved.size()), ";\nproc/;\n");
    const std::string after = dir.read("out.txt");
    EXPECT_EQ(after.substr(0, report.size()), report);
    if (c.during_search) {
      EXPECT_NE(after.find(" replications had ", report.size()), std::string::npos) << after;
    }
  }
}

// With piped input a SIGINT (kill -INT) still stops a running search, and
// the commands that follow run.
TEST(SignalsPiped, InterruptSignalStopsASearch) {
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    dup2(from_child[1], 2);
    close(to_child[1]);
    close(from_child[0]);
    setsid();
    const std::string matrix = data_file("liljeblad2008.tvo");
    if (chdir(matrix.substr(0, matrix.rfind('/')).c_str()) != 0) _exit(126);
    execl(TAVO_BINARY, TAVO_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  std::string seen;
  auto wait_for = [&](const std::string& text, size_t from) {
    char buf[4096];
    while (seen.find(text, from) == std::string::npos) {
      ssize_t n = read(from_child[0], buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<size_t>(n));
    }
    return true;
  };
  auto send = [&](const std::string& s) {
    ASSERT_EQ(write(to_child[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
  };
  send("proc liljeblad2008.tvo;\nhold 5000;\nsuboptimal 2;\nreport;\nmult*1000;\n");
  ASSERT_TRUE(wait_for("Replication  1,", 0)) << seen;
  const size_t mark = seen.size();
  kill(pid, SIGINT);
  ASSERT_TRUE(wait_for(" replications had ", mark)) << seen.substr(mark);
  EXPECT_EQ(seen.find("out of 1000 replications", mark), std::string::npos) << seen.substr(mark);
  send("keep;\nzzz;\n");
  close(to_child[1]);
  EXPECT_TRUE(wait_for(" trees in memory", mark)) << seen.substr(mark);
  wait_for("\x01", mark);  // read to the end
  close(from_child[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_EQ(exit_status(st), 0);
  EXPECT_EQ(seen.find("End of file", mark), std::string::npos) << seen.substr(mark);
}

}  // namespace
