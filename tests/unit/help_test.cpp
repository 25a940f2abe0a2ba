// help through the real program: the transcripts of tests/transcripts/help,
// a section in docs/rukt.doc for every command and script word, where the
// documentation file is looked for, and a damaged file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interp/command_loop.h"
#include "script/script_words.h"
#include "test_support.h"
#include "transcript.h"

namespace fs = std::filesystem;

namespace {

TAVO_TRANSCRIPT_CASES(HelpCases, "help");

const char* const ScriptWords[] = {"if",    "ifnot",    "else",    "end",    "loop",       "endloop",
                                   "continue", "setloop", "set", "var", "inform", "changetree"};

// The topics beside the commands, and "data-" (tested by the command loop
// outside the table).  The option list "/" is longer than a screen by
// design: topics.case shows it.
const char* const Topics[] = {"data", "matrix", "treefile", "searching", "supports", "scripting",
                              "keys", "expressions", "files", "*", "="};

bool in_command_table(const std::string& n) {
  for (int i = 0; i < CommandTableSize; ++i)
    if (n == CommandTable[i].name) return true;
  return false;
}

std::string doc_path() { return std::string(TAVO_SOURCE_DIR) + "/docs/rukt.doc"; }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> documented_names() {
  std::vector<std::string> names;
  for (int i = 0; i < CommandTableSize; ++i) names.push_back(CommandTable[i].name);
  for (const char* w : ScriptWords) {
    EXPECT_TRUE(is_script_word(w)) << w;
    names.push_back(w);
  }
  for (const char* t : Topics) names.push_back(t);
  return names;
}

bool word_end(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Offset of the first word of `text` equal to `w`, or npos.
size_t first_word(const std::string& text, const std::string& w) {
  for (size_t at = 0; (at = text.find(w, at)) != std::string::npos; ++at) {
    const bool starts = at == 0 || word_end(text[at - 1]);
    const size_t after = at + w.size();
    if (starts && (after == text.size() || word_end(text[after]))) return at;
  }
  return std::string::npos;
}

// help finds the first word equal to the topic: for every command and
// script word that word is a heading (at the start of a line after an empty
// line), so that no mention in another section is taken for it.
TEST(HelpDocumentation, EveryNameHasItsOwnHeading) {
  const std::string text = read_file(doc_path());
  ASSERT_FALSE(text.empty());
  for (const std::string& name : documented_names()) {
    const std::string topic = upper(name);
    const size_t at = first_word(text, topic);
    ASSERT_NE(at, std::string::npos) << name << " has no section";
    EXPECT_TRUE(at >= 2 && text[at - 1] == '\n' && text[at - 2] == '\n')
        << name << ": its first mention is not a heading";
    // Shorter than a screen, so that no section of a command pages.
    const size_t end = text.find("\n\n", at);
    size_t lines = 0;
    for (size_t i = at; i < end && i < text.size(); ++i) lines += text[i] == '\n';
    EXPECT_LT(lines, 23u) << name;
  }
}

// Every name, asked for at the program, shows its section; every command's
// options are found too.
TEST(HelpDocumentation, HelpFindsEveryName) {
  TempDir dir;
  std::string script;
  const std::vector<std::string> names = documented_names();
  for (const std::string& n : names) {
    script += "help " + n + ";\n";
    if (in_command_table(n)) script += "help /" + n + ";\n";
  }
  script += "quit\n";
  fs::copy_file(doc_path(), dir.file("rukt.doc"));
  RunResult r = run_tavo(script, {}, dir.path);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "***")) << r.out;
  EXPECT_FALSE(contains(r.out, "\n  ---press key ---")) << r.out;
  const std::string text = read_file(doc_path());
  for (const std::string& n : names) {
    const std::string topic = upper(n);
    const size_t at = first_word(text, topic);
    ASSERT_NE(at, std::string::npos) << n;
    const std::string heading = text.substr(at, text.find('\n', at) - at + 1);
    EXPECT_TRUE(contains(r.out, "\n" + heading)) << n;
    if (in_command_table(n)) {
      EXPECT_TRUE(contains(r.out, "\n" + topic + "\n      ")) << n;
    }
  }
}

// Runs a copy of the program (at `program`) from `cwd` on `script`.
std::string run_copy(const std::string& program, const std::string& cwd, const std::string& script,
                     const std::string& limits = "") {
  const std::string in = cwd + "/../script.txt";
  const std::string out = cwd + "/../out.txt";
  std::ofstream(in) << script;
  const std::string cmd = "cd '" + cwd + "' && " + limits + "'" + program + "' < '" + in + "' > '" + out + "' 2>&1";
  EXPECT_EQ(std::system(("sh -c \"" + cmd + "\"").c_str()) != -1, true);
  return read_file(out);
}

struct Layout {
  TempDir root;
  std::string program;
  std::string empty;
  Layout() {
    fs::create_directories(root.file("bin"));
    fs::create_directories(root.file("work"));
    program = root.file("bin/tavo");
    fs::copy_file(TAVO_BINARY, program);
    empty = root.file("work");
  }
};

TEST(HelpDocumentation, MissingFileNamesThePlacesLookedAt) {
  Layout l;
  const std::string out = run_copy(l.program, l.empty, "help hold;\nhelp;\nquit\n");
  const std::string bin = fs::canonical(l.root.file("bin")).string();
  EXPECT_TRUE(contains(out, ">---help\n***File 'Rukt.doc' must be in current directory...\n"
                            "   (looked for rukt.doc, " + bin + "/rukt.doc, " + bin + "/../docs/rukt.doc, " +
                            bin + "/../share/doc/tavo/docs/rukt.doc and "))
      << out;
  // The built-in list needs no file.
  EXPECT_TRUE(contains(out, "LIST OF COMMANDS, TRUNCATIONS AND ARGUMENTS:\n")) << out;
}

TEST(HelpDocumentation, FoundWhereInstallPutsIt) {
  Layout l;
  fs::create_directories(l.root.file("share/doc/tavo/docs"));
  fs::copy_file(doc_path(), l.root.file("share/doc/tavo/docs/rukt.doc"));
  const std::string out = run_copy(l.program, l.empty, "help hold;\nquit\n");
  EXPECT_TRUE(contains(out, "\nHOLD [n * / + n];\n    room for trees in memory")) << out;
  // One beside the program comes first.
  std::ofstream(l.root.file("bin/rukt.doc")) << "HOLD beside the program\n";
  EXPECT_TRUE(contains(run_copy(l.program, l.empty, "help hold;\nquit\n"), "\nHOLD beside the program\n"));
}

// A file cut anywhere shows what it has, and the file is closed every time:
// with few file descriptors left, many searches still open it.
TEST(HelpDocumentation, TruncatedFileShowsWhatItHas) {
  Layout l;
  const std::string text = read_file(doc_path());
  const size_t at = first_word(text, "HOLD");
  ASSERT_NE(at, std::string::npos);
  std::ofstream(l.empty + "/rukt.doc") << text.substr(0, at + 30);
  std::string script;
  for (int i = 0; i < 40; ++i) script += "help hold;\nhelp nosuch;\n";
  script += "quit\n";
  const std::string out = run_copy(l.program, l.empty, script, "ulimit -n 32; ");
  EXPECT_FALSE(contains(out, "must be in current directory")) << out;
  const std::string shown = "\n" + text.substr(at, 30) + ">---help\n***Command not found: 'NOSUCH'\n";
  size_t count = 0;
  for (size_t p = 0; (p = out.find(shown, p)) != std::string::npos; ++p) ++count;
  EXPECT_EQ(count, 40u) << out;
}

}  // namespace
