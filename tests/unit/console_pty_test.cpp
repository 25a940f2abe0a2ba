// The terminal side of the console layer, under a pseudo-terminal: keys read
// without echo, the key test, extended keys, and the terminal given back in
// its normal mode.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(ConsolePty, KeyIsReadWithoutEchoAndLineModeComesBack) {
  Pty t;
  ASSERT_TRUE(t.start_tavo());
  ASSERT_TRUE(t.wait_for("tavo version"));
  ASSERT_TRUE(t.wait_for(">"));
  EXPECT_TRUE(t.lflag() & ECHO);
  t.send("pause;\n");
  ASSERT_TRUE(t.wait_for("Press key to continue..."));
  size_t mark = t.seen.size();
  // While the program waits for the key, the terminal neither echoes nor
  // collects lines.
  EXPECT_TRUE(t.lflag_becomes(ECHO | ICANON, false));
  t.send("Q");
  // The rest of the typed line is read next, in line mode again; then the
  // prompt comes.
  ASSERT_TRUE(t.wait_for(">", mark));
  EXPECT_TRUE(t.lflag_becomes(ECHO | ICANON, true));
  t.send("suboptimal 3;\n");
  ASSERT_TRUE(t.wait_for("Keeping trees up to 3 steps longer...", mark)) << t.seen;
  // The key was not echoed; the line typed afterwards was (line mode).
  std::string after = t.seen.substr(mark);
  EXPECT_EQ(after.find('Q'), std::string::npos) << after;
  EXPECT_NE(after.find("suboptimal 3;"), std::string::npos) << after;
  t.send("quit\n");
  int st = t.wait_exit();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

// The terminal is given back whatever signal arrives while the program waits
// for a key: a fatal one (SIGQUIT) ends it by that signal; SIGTERM and SIGHUP
// end it as zzz does (status 0); Ctrl-C answers the wait as a key and the
// program goes on at its prompt in line mode.
TEST(ConsolePty, TerminalModeGivenBackOnSignal) {
  for (int sig : {SIGQUIT, SIGTERM, SIGHUP, SIGINT}) {
    Pty t;
    ASSERT_TRUE(t.start_tavo());
    ASSERT_TRUE(t.wait_for("tavo version"));
    t.send("pause;\n");
    ASSERT_TRUE(t.wait_for("Press key to continue..."));
    ASSERT_TRUE(t.lflag_becomes(ECHO, false));
    size_t mark = t.seen.size();
    if (sig == SIGINT) {
      t.send("\x03");  // Ctrl-C typed at the terminal
      ASSERT_TRUE(t.wait_for(">", mark)) << t.seen;
      EXPECT_TRUE(t.lflag_becomes(ECHO | ICANON, true));
      ASSERT_TRUE(t.command("suboptimal 3;", "Keeping trees up to 3 steps longer...")) << t.seen;
      t.send("quit\n");
    } else {
      kill(t.pid, sig);
    }
    int st = t.wait_exit();
    if (sig == SIGQUIT) {
      ASSERT_TRUE(WIFSIGNALED(st)) << "signal " << sig;
      EXPECT_EQ(WTERMSIG(st), sig);
    } else {
      ASSERT_TRUE(WIFEXITED(st)) << "signal " << sig;
      EXPECT_EQ(WEXITSTATUS(st), 0);
    }
    EXPECT_TRUE(t.lflag() & ECHO) << "signal " << sig;
    EXPECT_TRUE(t.lflag() & ICANON) << "signal " << sig;
  }
}

// Ctrl-Z (SIGTSTP) while the program waits for a key, and at the prompt:
// the handler gives the terminal back and stops the program.  Here its
// process group has no shell, so the system drops the stop and the program
// must simply go on (it once kept re-entering its own handler instead).
TEST(ConsolePty, StopSignalLetsTheProgramGoOn) {
  Pty t;
  ASSERT_TRUE(t.start_tavo());
  ASSERT_TRUE(t.wait_for("tavo version"));
  ASSERT_TRUE(t.wait_for(">"));
  t.send("pause;\n");
  ASSERT_TRUE(t.wait_for("Press key to continue..."));
  ASSERT_TRUE(t.lflag_becomes(ECHO | ICANON, false));
  kill(t.pid, SIGTSTP);
  size_t mark = t.seen.size();
  t.send("k");
  ASSERT_TRUE(t.wait_for(">", mark)) << t.seen;
  EXPECT_TRUE(t.lflag_becomes(ECHO | ICANON, true));
  kill(t.pid, SIGTSTP);
  ASSERT_TRUE(t.command("suboptimal 3;", "Keeping trees up to 3 steps longer...")) << t.seen;
  t.send("quit\n");
  int st = t.wait_exit();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

// An arrow key answers one key wait, not two: its scan code must not be
// left over to answer the next wait.
TEST(ConsolePty, ExtendedKeyAnswersOneKeyWait) {
  Pty t;
  ASSERT_TRUE(t.start_tavo());
  ASSERT_TRUE(t.wait_for("tavo version"));
  ASSERT_TRUE(t.wait_for(">"));
  t.send("pause;\n");
  ASSERT_TRUE(t.wait_for("Press key to continue..."));
  ASSERT_TRUE(t.lflag_becomes(ECHO | ICANON, false));
  size_t mark = t.seen.size();
  t.send("\x1b[A");  // Up
  ASSERT_TRUE(t.wait_for(">", mark)) << t.seen;
  ASSERT_TRUE(t.lflag_becomes(ECHO | ICANON, true));
  mark = t.seen.size();
  t.send("pause;\n");
  ASSERT_TRUE(t.wait_for("Press key to continue...", mark));
  // The second pause waits for a key of its own.
  ASSERT_TRUE(t.lflag_becomes(ECHO | ICANON, false));
  t.send("k");
  ASSERT_TRUE(t.wait_for(">", mark)) << t.seen;
  ASSERT_TRUE(t.command("suboptimal 3;", "Keeping trees up to 3 steps longer...")) << t.seen;
  EXPECT_EQ(t.seen.find("no command"), std::string::npos) << t.seen;
  t.send("quit\n");
  int st = t.wait_exit();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

// In-process: the key test and the decoding of extended keys.
TEST(ConsolePty, KeyTestAndExtendedKeys) {
  Pty t;
  ASSERT_TRUE(t.start([] {
    console_init();
    std::printf("terminal=%d waiting=%d\n", console_is_terminal() ? 1 : 0, key_waiting());
    std::printf("ready\n");
    std::fflush(stdout);
    // Poll as a search does until the key arrives.
    auto end = Clock::now() + std::chrono::seconds(10);
    while (!key_waiting() && Clock::now() < end) usleep(1000);
    std::printf("seen=%d\n", key_waiting());
    int k[5];
    for (int& v : k) v = key_read();
    std::printf("keys=%d,%d,%d,%d,%d\n", k[0], k[1], k[2], k[3], k[4]);
    std::fflush(stdout);
    console_restore();
  }));
  ASSERT_TRUE(t.wait_for("ready"));
  EXPECT_NE(t.seen.find("terminal=1 waiting=0"), std::string::npos) << t.seen;
  // "a", Up arrow, Page-down.
  t.send("a\x1b[A\x1b[6~");
  ASSERT_TRUE(t.wait_for("keys=")) << t.seen;
  ASSERT_TRUE(t.wait_for("\n", t.seen.find("keys=")));
  EXPECT_NE(t.seen.find("seen=1"), std::string::npos) << t.seen;
  std::string keys = t.seen.substr(t.seen.find("keys="));
  keys = keys.substr(0, keys.find_first_of("\r\n"));
  // 'a'; 0 then the scan code of Up; 0 then that of Page-down.
  EXPECT_EQ(keys, "keys=97,0,72,0,81") << t.seen;
  int st = t.wait_exit();
  EXPECT_TRUE(WIFEXITED(st));
}

TEST(ConsolePty, LoneEscapeAndUnknownSequencesAreOrdinaryKeys) {
  Pty t;
  ASSERT_TRUE(t.start([] {
    console_init();
    std::printf("ready\n");
    std::fflush(stdout);
    int k[6];
    for (int& v : k) v = key_read();
    std::printf("keys=%d,%d,%d,%d,%d,%d\n", k[0], k[1], k[2], k[3], k[4], k[5]);
    std::fflush(stdout);
    std::exit(0);  // still in key mode: the exit handler gives the terminal back
  }));
  ASSERT_TRUE(t.wait_for("ready"));
  t.send("\x1b[15~");  // F5
  usleep(100000);
  t.send("\x1b");      // Escape alone
  usleep(200000);
  t.send("\x1bxy");    // Escape and x in one burst: no known key
  ASSERT_TRUE(t.wait_for("keys="));
  ASSERT_TRUE(t.wait_for("\n", t.seen.find("keys=")));
  std::string keys = t.seen.substr(t.seen.find("keys="));
  keys = keys.substr(0, keys.find_first_of("\r\n"));
  EXPECT_EQ(keys, "keys=0,63,27,27,120,121") << t.seen;
  int st = t.wait_exit();
  EXPECT_TRUE(WIFEXITED(st));
  // console_init arranged for the terminal to be given back at exit.
  EXPECT_TRUE(t.lflag() & ECHO);
  EXPECT_TRUE(t.lflag() & ICANON);
}

}  // namespace
