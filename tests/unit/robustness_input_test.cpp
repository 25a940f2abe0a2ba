// Robustness: random bytes and random mixes of command words fed to the real
// binary must never crash it, hang it or end it other than through
// end_program (exit status 0, or 1 when an error was shown).  The generator
// is seeded, so a failure reproduces; the failing script is shown.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n') out += "\\n\n";
    else if (c < 32 || c >= 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else out += static_cast<char>(c);
  }
  return out;
}

// The run ended through end_program, and its exit status agrees with what
// it showed: 0 only without error lines, 1 only with at least one ("***"
// lines; a question cut short by the end of input shows only the end of
// input line).
::testing::AssertionResult ended_cleanly(const RunResult& r) {
  if (r.status != 0 && r.status != 1)
    return ::testing::AssertionFailure() << "exit status " << r.status;
  bool error_shown = false, any_stars = false;
  for (const std::string& line : lines_of(r.out)) {
    if (!contains(line, "***")) continue;
    any_stars = true;
    if (!contains(line, "***End of file for standard input !!")) error_shown = true;
  }
  if (r.status == 0 && error_shown) return ::testing::AssertionFailure() << "status 0 after an error line";
  if (r.status == 1 && !any_stars) return ::testing::AssertionFailure() << "status 1 without an error line";
  return ::testing::AssertionSuccess();
}

void expect_clean_end(const std::string& script, const std::vector<std::string>& args = {}) {
  TempDir dir;
  RunResult r = run_tavo(script, args, dir.path, 20);
  ASSERT_TRUE(ended_cleanly(r)) << "script:\n" << printable(script) << "\noutput tail:\n"
                                << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
  EXPECT_FALSE(contains(r.out, "runtime error")) << printable(script);
  EXPECT_FALSE(contains(r.out, "AddressSanitizer")) << printable(script);
}

TEST(Robustness, RandomBytes) {
  std::mt19937 rng(20240611);
  for (int run = 0; run < 60; ++run) {
    std::string s;
    int len = 50 + rng() % 1500;
    for (int i = 0; i < len; ++i) s += static_cast<char>(rng() % 256);
    expect_clean_end(s);
  }
}

// Text made of the characters the reader gives meaning to.
TEST(Robustness, RandomReaderCharacters) {
  const std::string alphabet = " ;\n\r\t'\"%,.-+*/=[]$!<>()0123456789abcdefghijklmnopqrstuvwxyzTAVO";
  std::mt19937 rng(777);
  for (int run = 0; run < 60; ++run) {
    std::string s;
    int len = 20 + rng() % 800;
    for (int i = 0; i < len; ++i) s += alphabet[rng() % alphabet.size()];
    expect_clean_end(s);
  }
}

// Mixes of the interpreter's own command words, options, numbers and
// file names, with command files of the same kind (so that nesting, run
// arguments, sections and errors inside files are all exercised).
TEST(Robustness, RandomCommandMixes) {
  const std::vector<std::string> words = {
      "suboptimal", "su", "duplicate", "discard", "poly", "ambiguous", "break", "naked",
      "qcollapse", "txascii", "report", "rseed", "progseed", "uconst", "watch", "mute",
      "message", "me", "screen", "view", "output", "o", "procedure", "proc", "p", "do", "run",
      "pause", "cls", "tavo", "rukt", "qel", "tolvar52", "all", "data", "holds", "lo",
      "if", "loop", "set", "var", "hold", "h", "help", "xyz", "f1", "f2", "f3.run", "out.txt",
      "'abc'", "\"abc\"", "5'", "60'", "3\"", "%1", "%0", "%", "'"};
  const std::vector<std::string> tails = {";", ";", ";", "-", "+", "*", "=", "/", "[", "]", ".",
                                          "$", " ", "\n", ",", " 3", " 0", " 40x120", " 99999999999"};
  std::mt19937 rng(4242);
  auto mix = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      const std::string& w = words[rng() % words.size()];
      s += w;
      // "pause" with a number waits that many seconds: keep its numbers small.
      int t = rng() % tails.size();
      if (w == "pause") t = rng() % 4;
      s += tails[t];
      if (rng() % 3 == 0) s += ";";
      if (rng() % 5 == 0) s += "\n";
    }
    return s;
  };
  for (int run = 0; run < 80; ++run) {
    TempDir dir;
    dir.write("f1", mix(20) + "\nproc/;\n");
    dir.write("f2", mix(20));
    dir.write("f3.run", "message %1 %2 %9;\n" + mix(10) + "\nproc/;\n");
    dir.write("xyz.run", "do f1;\n" + mix(5));
    std::string script = mix(40);
    RunResult r = run_tavo(script, {}, dir.path, 20);
    ASSERT_TRUE(ended_cleanly(r)) << "script:\n" << printable(script) << "\nf1:\n" << printable(dir.read("f1"))
                                  << "\nf2:\n" << printable(dir.read("f2")) << "\noutput tail:\n"
                                  << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_FALSE(contains(r.out, "runtime error")) << printable(script);
  }
}

// The same kind of text given as program arguments.
TEST(Robustness, RandomProgramArguments) {
  std::mt19937 rng(99);
  for (int run = 0; run < 20; ++run) {
    std::vector<std::string> args;
    int n = 1 + rng() % 6;
    for (int i = 0; i < n; ++i) {
      std::string a;
      int len = rng() % 30;
      for (int j = 0; j < len; ++j) a += static_cast<char>(1 + rng() % 255);
      args.push_back(a);
    }
    expect_clean_end("quit\n", args);
  }
}

}  // namespace
