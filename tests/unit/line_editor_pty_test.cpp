// Keyboard lines at a terminal with cursor control go through the line
// editor: Up recalls earlier commands, the history is kept in
// ~/.tavo_history between runs, and Ctrl-C and Ctrl-D at the prompt do what
// they do without the editor.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

const char* const UP = "\x1b[A";

int exit_status(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : -1; }

void start_at_prompt(Pty& t, const TempDir& dir, const std::string& home) {
  ASSERT_TRUE(t.start_tavo_editing(dir.path, home));
  ASSERT_TRUE(t.wait_for("tavo version"));
  ASSERT_TRUE(t.wait_for(">"));
  // The editor may show its prompt before it takes the terminal out of line
  // mode; a Ctrl-D that reached the terminal still in line mode would be
  // taken by the terminal, not by the editor.
  ASSERT_TRUE(t.lflag_becomes(ICANON, false));
}

// Ends the program with zzz and expects a clean exit.
void quit(Pty& t) {
  t.send("zzz;\n");
  EXPECT_EQ(exit_status(t.wait_exit()), 0) << t.seen;
}

}  // namespace

TEST(LineEditorPty, UpRecallsEarlierCommandsAndTheyRunAgain) {
  TempDir dir, home;
  Pty t;
  start_at_prompt(t, dir, home.path);
  ASSERT_TRUE(t.command("hold 77;", "Max. trees=77")) << t.seen;
  ASSERT_TRUE(t.command("suboptimal 3;", "Keeping trees up to 3 steps longer...")) << t.seen;
  size_t mark = t.seen.size();
  // Up twice: the command before the last one; it runs as typed.
  t.send(std::string(UP) + UP + "\n");
  ASSERT_TRUE(t.wait_for("Max. trees=77", mark)) << t.seen.substr(mark);
  // The recalled command is the newest entry now; a recalled line can be
  // edited before it runs (Ctrl-H deletes the ";" and the digit).
  ASSERT_TRUE(t.wait_for(">", t.seen.find("Max. trees=77", mark)));
  mark = t.seen.size();
  t.send(std::string(UP) + "\b\b5;\n");
  ASSERT_TRUE(t.wait_for("Max. trees=75", mark)) << t.seen.substr(mark);
  quit(t);
}

TEST(LineEditorPty, HistoryFileIsWrittenAndReadAtTheNextStart) {
  TempDir dir, home;
  {
    Pty t;
    start_at_prompt(t, dir, home.path);
    ASSERT_TRUE(t.command("hold 77;", "Max. trees=77")) << t.seen;
    // Blank lines stay out of the history.
    t.send("\n");
    quit(t);
  }
  std::string saved = read_file(home.file(".tavo_history"));
  EXPECT_NE(saved.find("hold"), std::string::npos) << saved;
  {
    Pty t;
    start_at_prompt(t, dir, home.path);
    // The newest entry is the zzz that ended the first run.
    const size_t mark = t.seen.size();
    t.send(std::string(UP) + UP + "\n");
    ASSERT_TRUE(t.wait_for("Max. trees=77", mark)) << t.seen.substr(mark);
    quit(t);
  }
}

TEST(LineEditorPty, WithoutHomeThereIsNoHistoryFileButUpStillWorks) {
  TempDir dir;
  Pty t;
  start_at_prompt(t, dir, "");
  ASSERT_TRUE(t.command("hold 77;", "Max. trees=77")) << t.seen;
  const size_t mark = t.seen.size();
  t.send(std::string(UP) + "\n");
  ASSERT_TRUE(t.wait_for("Max. trees=77", mark)) << t.seen.substr(mark);
  quit(t);
  EXPECT_EQ(read_file(dir.file(".tavo_history")), "");
}

TEST(LineEditorPty, CtrlCDropsTheLineBeingTyped) {
  TempDir dir, home;
  Pty t;
  start_at_prompt(t, dir, home.path);
  struct Case {
    const char* typed;   // sent first
    const char* prompt;  // seen after it
    const char* more;    // then typed under that prompt, before the Ctrl-C
    const char* never;   // must not appear afterwards
  };
  const Case cases[] = {
      {"hold 12", "hold 12", "", "Max. trees=12"},         // half-typed at ">"
      {"hold\n", "Max. trees: ", "13", "Max. trees=13"},  // hold's own prompt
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
    ASSERT_TRUE(t.wait_for("^C", mark)) << t.seen.substr(mark);
    ASSERT_TRUE(t.wait_for(">", t.seen.find("^C", mark))) << t.seen.substr(mark);
    ASSERT_TRUE(t.command("hold;", "Max. trees=")) << t.seen.substr(mark);
    EXPECT_EQ(t.seen.find(c.never, mark), std::string::npos) << t.seen.substr(mark);
    EXPECT_EQ(t.seen.find("no command", mark), std::string::npos) << t.seen.substr(mark);
  }
  quit(t);
}

// Ctrl-Z gives the terminal back while the program is stopped; when it goes
// on, the line is still edited (typed keys are echoed once, by the editor).
TEST(LineEditorPty, StopSignalKeepsTheLineBeingEdited) {
  TempDir dir, home;
  Pty t;
  start_at_prompt(t, dir, home.path);
  const size_t mark = t.seen.size();
  t.send("hold 3");
  ASSERT_TRUE(t.wait_for("hold 3", mark));
  // The process group has no shell here, so the system drops the stop
  // itself: the handler gives the terminal back and takes the editor's mode
  // again at once.  Give it a moment to run.
  ASSERT_EQ(kill(t.pid, SIGTSTP), 0);
  usleep(200000);
  EXPECT_FALSE(t.lflag() & ECHO);
  t.send("4;\n");
  ASSERT_TRUE(t.wait_for("Max. trees=34", mark)) << t.seen.substr(mark);
  const std::string after = t.seen.substr(mark);
  EXPECT_EQ(after.find("4;"), after.rfind("4;")) << after;
  quit(t);
}

TEST(LineEditorPty, CtrlDOnAnEmptyLineEndsTheInput) {
  TempDir dir, home;
  Pty t;
  start_at_prompt(t, dir, home.path);
  t.send("\x04");
  ASSERT_TRUE(t.wait_for("***End of file for standard input !!")) << t.seen;
  EXPECT_EQ(exit_status(t.wait_exit()), 0) << t.seen;
}
