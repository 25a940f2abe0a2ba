// Exit status of batch runs (standard input not a terminal) and of runs at a
// terminal, and the --help and --version arguments.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string kMatrix = "xread 2 4 a 01 b 10 c 11 d 00;\n";

struct StatusCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // written first
  std::string script;                                      // standard input
  int status;
  std::vector<std::string> shown;  // texts the output must hold, in order
};

// The texts must occur in `out` in this order.
::testing::AssertionResult shows_in_order(const std::string& out, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& t : texts) {
    size_t p = out.find(t, at);
    if (p == std::string::npos) return ::testing::AssertionFailure() << "missing (in order): " << t;
    at = p + t.size();
  }
  return ::testing::AssertionSuccess();
}

const StatusCase kStatusCases[] = {
    // Clean runs, ended by a command or by the end of the script.
    {"clean_run_ended_by_zzz", {}, kMatrix + "hold 5;\nmessage done;\nzzz;\n", 0, {"Max. trees=5", " done\n"}},
    {"clean_run_ended_by_end_of_input", {}, kMatrix + "message done;\n", 0,
     {" done\n", "***End of file for standard input !!\n"}},
    {"clean_command_file", {{"f.tvo", "hold 7;\nproc/;\n"}}, "proc f.tvo;\nquit\n", 0, {"Max. trees=7"}},
    // An error in the middle fails the run; the commands after it still run.
    {"error_then_more_commands", {}, "holds;\nhold 9;\nmessage after;\nzzz;\n", 1,
     {"***holds: no command\n", "Max. trees=9", " after\n"}},
    {"error_with_own_line", {}, "screen 3;\nmessage after;\nzzz;\n", 1,
     {"***Screen size (3) too small, left as 24\n", " after\n"}},
    {"error_in_command_file", {{"f.tvo", "tplot;\nproc/;\n"}}, "proc f.tvo;\nmessage after;\nzzz;\n", 1,
     {"ERROR reading f.tvo:\n", "***No current tree\n", " after\n"}},
    {"command_file_without_end", {{"f.tvo", "hold 3;\n"}}, "proc f.tvo;\nmessage after;\n", 1,
     {"***EOF reading file\n", " after\n", "***End of file for standard input !!\n"}},
    {"error_while_muted", {}, "mute=;\nholds;\nmute-;\nmessage after;\nzzz;\n", 1,
     {"***holds: no command\n", " after\n"}},
    // Input that ends while a question waits for its answer.
    {"input_ends_at_discard_question", {}, kMatrix + kMatrix, 1,
     {"Discard previous data set? ***End of file for standard input !!\n"}},
    {"input_ends_at_overwrite_question", {{"o.txt", "old\n"}}, "output o.txt;", 1,
     {"o.txt exists. Overwrite? ", "***End of file for standard input !!\n"}},
    {"input_ends_at_pause", {}, "pause 0\n", 1, {"Press key to continue...\n***End of file for standard input !!\n"}},
    // Stops the user asked for are no failures.
    {"procedure_close_all_from_keyboard", {}, "procedure];\nmessage after;\nzzz;\n", 0,
     {"Reading screen...\n", " after\n"}},
    {"procedure_close_all_in_file", {{"f.tvo", "message in;\nprocedure];\nmessage skipped;\n"}},
     "proc f.tvo;\nmessage after;\nzzz;\n", 0, {" in\n", "Reading screen...\n", " after\n"}},
    {"overwrite_answered_no", {{"o.txt", "old\n"}}, "output o.txt;n\nmessage after;\nzzz;\n", 0,
     {"o.txt exists. Overwrite? ", " after\n"}},
    {"tree_file_overwrite_answered_no", {{"o.tre", "old\n"}},
     kMatrix + "tread (0 (1 (2 3)));\nsv o.tre;n\nmessage after;\nzzz;\n", 0,
     {"o.tre exists. Overwrite? ", " after\n"}},
    {"discard_answered_no", {}, kMatrix + kMatrix + "n\nmessage after;\nzzz;\n", 0,
     {"Discard previous data set? ", "interrupted parsing of new data...\n", " after\n"}},
    // Warnings are no errors.
    {"warning_only", {}, "xread 1 5 ab 0 AB 1 cd 0 ef 1 gh 0;\nzzz;\n", 0, {"XREAD WARNING"}},
};

class BatchStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(BatchStatus, ExitStatus) {
  const StatusCase& c = GetParam();
  TempDir dir;
  for (const auto& [name, text] : c.files) dir.write(name, text);
  RunResult r = run_tavo(c.script, {}, dir.path, 30);
  std::string out = after_banner(r.out);
  EXPECT_EQ(r.status, c.status) << out;
  EXPECT_TRUE(shows_in_order(out, c.shown)) << out;
}

INSTANTIATE_TEST_SUITE_P(Runs, BatchStatus, ::testing::ValuesIn(kStatusCases),
                         [](const ::testing::TestParamInfo<StatusCase>& i) { return std::string(i.param.name); });

// The overwrite question answered "n" leaves the file as it was.
TEST(BatchStatusDetail, RefusedOverwriteKeepsTheFile) {
  TempDir dir;
  dir.write("o.txt", "old\n");
  RunResult r = run_tavo("output o.txt;n\nzzz;\n", {}, dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("o.txt"), "old\n");
}

TEST(ProgramOptions, VersionIsOneLine) {
  RunResult r = run_tavo("", {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tavo version 0.1\n");
}

// The banner shows the same version.
TEST(ProgramOptions, BannerShowsTheVersion) {
  RunResult r = run_tavo("zzz;\n");
  EXPECT_TRUE(contains(r.out, "\ntavo version 0.1 - parsimony analysis\n")) << r.out;
}

TEST(ProgramOptions, HelpShowsUsageWithoutBannerOrPrompt) {
  RunResult r = run_tavo("zzz;\n", {"--help"});
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> lines = lines_of(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Usage: tavo [commands...]");
  EXPECT_TRUE(contains(r.out, "tavo proc f.tvo\\;")) << r.out;
  EXPECT_TRUE(contains(r.out, "--version")) << r.out;
  EXPECT_TRUE(contains(r.out, "Exit status: 1 when standard input is not a terminal")) << r.out;
  EXPECT_TRUE(contains(r.out, "share/doc/tavo")) << r.out;
  EXPECT_FALSE(contains(r.out, "parsimony analysis\n")) << r.out;  // the banner's version line
  EXPECT_FALSE(contains(r.out, ">")) << r.out;                     // no prompt, no command read
  EXPECT_FALSE(contains(r.out, "---zzz")) << r.out;
}

// Anything but a lone --help or --version is the first input line.
TEST(ProgramOptions, OtherArgumentsAreInput) {
  struct Case {
    std::vector<std::string> args;
    std::string shown;
    int status;
  } cases[] = {
      {{"proc", "f.tvo;"}, "---procedure\nReading f.tvo...\n---hold\nMax. trees=4\n", 0},
      {{"--help", "zzz;"}, "***-: no command\n", 1},
      {{"--version;"}, "***-: no command\n", 1},
      {{"--helpx"}, "***-: no command\n", 1},
      {{"-h"}, "***-: no command\n", 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("f.tvo", "hold 4;\nproc/;\n");
    RunResult r = run_tavo("zzz;\n", c.args, dir.path);
    SCOPED_TRACE(c.args[0]);
    EXPECT_TRUE(contains(r.out, "tavo version 0.1 - parsimony analysis\n")) << r.out;
    EXPECT_TRUE(contains(after_banner(r.out), c.shown)) << r.out;
    EXPECT_FALSE(contains(r.out, "Usage:")) << r.out;
    EXPECT_EQ(r.status, c.status);
  }
}

// At a terminal the errors were seen and answered there: the status stays 0,
// also when the session ends with the end of input (Ctrl-D) at the prompt.
TEST(TerminalStatus, ErrorsAtATerminalLeaveStatusZero) {
  Pty t;
  ASSERT_TRUE(t.start_tavo());
  ASSERT_TRUE(t.wait_for("tavo version"));
  ASSERT_TRUE(t.wait_for(">"));
  ASSERT_TRUE(t.command("holds;", "***holds: no command")) << t.seen;
  ASSERT_TRUE(t.wait_for(">", t.seen.find("no command")));
  t.send("\x04");
  int st = t.wait_exit();
  ASSERT_TRUE(WIFEXITED(st)) << t.seen;
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_TRUE(contains(t.seen, "***End of file for standard input !!")) << t.seen;
}

}  // namespace
