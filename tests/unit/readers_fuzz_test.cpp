// Malformed matrix texts: every text, however broken, must end either in a
// loaded matrix that keeps the matrix invariants or in an error message with
// no matrix and no storage left.  The keyboard cases run the reader in this
// process (so a sanitizer build checks every access); the command-file cases
// cut one matrix file at every byte and run the real program on the pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interp/handlers.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "interp/storage.h"
#include "matrix/matrix.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

// Runs the reader on `text` as keyboard input, from the settings' start
// values.  Lines that close a quote and end the command follow, so that no
// text can run the keyboard dry.
int run_reader(const char* command, const std::string& text, std::string* screen) {
  std::string tail;
  for (int i = 0; i < 6; ++i) tail += "\n';\n\";\n;\n";
  settings_start_values();
  int (*reader)() = std::strcmp(command, "dread") == 0 ? +[] { return cmd_xread(XREAD_NUCLEOTIDES); }
                                                       : +[] { return cmd_xread(XREAD_DIGITS); };
  return run_handler(reader, command, text + tail, screen);
}

// A small deterministic generator (the program's own formula).
unsigned seed = 12345;
int draw(int n) {
  seed = seed * 1103515245u + 12345u;
  return static_cast<int>((seed >> 16) & 0x7FFF) % n;
}
const char* pick(const char* const* list, int n) { return list[draw(n)]; }

std::string random_text(bool dna) {
  static const char* const counts[] = {"0", "1", "2", "3", "4", "5", "6", "-2", "+3", "x",
                                       "3x", "4,", "7", "9999", "4;", "''", "5"};
  static const char* const names[] = {"t1", "Ab", "aB", "x", "[", "]", ";", "0", "'v'",
                                      "a_very_long_name_that_goes_past_thirty_two", "?", "t2"};
  static const char* const entries[] = {"0", "1", "2", "9", "?", "-", "[", "]", "[01]", "[]", "[0 1",
                                        " ", "\n", "a", "c", "g", "t", "n", "r", "y", ".", "x", ";",
                                        "'", "\"", "[?1]", "]]", "[[0]", "\t", "%"};
  std::string s;
  if (dna) {
    static const char* const heads[] = {"gap ? match . ", "gap - match . ", "gap ? match a ",
                                        "gap - match 0 ", "gop ? match . ", "gap ? mutch . ",
                                        "gap", "gap ? match", "gap ?match . ", "gap ; match ; "};
    s += pick(heads, 10);
  }
  if (draw(4) == 0) s += draw(3) ? "'a title; with \"marks\"' " : "'unclosed title ";
  s += pick(counts, 17);
  s += ' ';
  s += pick(counts, 17);
  const int rows = draw(9);
  for (int i = 0; i < rows; ++i) {
    s += draw(5) ? " " : "\n";
    s += pick(names, 12);
    s += ' ';
    const int n = draw(7);
    for (int k = 0; k < n; ++k) s += pick(entries, 30);
  }
  // Now and then one byte changed, dropped or added anywhere.
  if (draw(3) == 0 && !s.empty()) {
    static const char bytes[] = "0?-[]';\"% \t\r\nxa.\x80\x01";
    const size_t at = static_cast<size_t>(draw(static_cast<int>(s.size())));
    const char b = bytes[draw(static_cast<int>(sizeof bytes - 1))];
    switch (draw(3)) {
      case 0: s[at] = b; break;
      case 1: s.erase(at, 1); break;
      default: s.insert(at, 1, b); break;
    }
  }
  return s;
}

// The invariants of a loaded matrix, or the absence of any matrix storage.
void check_state(int result, const std::string& screen, const std::string& text) {
  SCOPED_TRACE(text);
  EXPECT_EQ(keep_case, 0);
  EXPECT_EQ(quotes_literal, 0);
  if (status_flags & matrix_loaded) {
    ASSERT_EQ(result, 1);
    ASSERT_GE(matrix.ntax, 4);
    ASSERT_GE(matrix.nchar, 1);
    ASSERT_NE(matrix.node_rows, nullptr);
    EXPECT_FALSE(status_flags & has_current_tree);
    EXPECT_EQ(store.ntrees, 0);
    ASSERT_NE(store.trees, nullptr);
    for (int t = 0; t < matrix.ntax; ++t)
      for (int c = 0; c < matrix.nchar; ++c) {
        const StateSet e = matrix.node_rows[t][c];
        ASSERT_NE(e & MISSING, 0) << "taxon " << t << " char " << c;
        ASSERT_EQ(e & ~MISSING, 0) << "taxon " << t << " char " << c;
      }
    for (int c = 0; c < matrix.nchar; ++c) {
      EXPECT_GE(chars.min_steps[c], 0);
      if (chars.flags[c] & inactive) {
        EXPECT_FALSE(chars.flags[c] & informative);
      }
    }
  } else if (text.find_first_not_of(" \t\n") != std::string::npos &&
             std::strchr(";+].$", text[text.find_first_not_of(" \t\n")]) && !(text.rfind("gap", 0) == 0)) {
    // "xread;" ends the command and does nothing; so do the option
    // characters that neither write nor edit the matrix ("xread+").
    EXPECT_EQ(result, 1);
    EXPECT_EQ(matrix.node_rows, nullptr);
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(matrix.ntax, 0);
    EXPECT_EQ(matrix.nchar, 0);
    EXPECT_EQ(matrix.node_rows, nullptr);
    EXPECT_EQ(store.trees, nullptr);
    EXPECT_NE(screen.find("***"), std::string::npos) << screen;
  }
}

TEST(ReadersFuzz, KeyboardTexts) {
  for (int k = 0; k < 1500; ++k) {
    const bool dna = draw(3) == 0;
    const std::string text = random_text(dna);
    release_data();
    store.maxtrees = 0;
    std::string screen;
    const int r = run_reader(dna ? "dread" : "xread", text, &screen);
    check_state(r, screen, text);
    if (HasFatalFailure()) return;
  }
  release_data();
}

TEST(ReadersFuzz, CommandFileCutAtEveryByte) {
  // A file that ends anywhere: in the title, in the counts, in the gap and
  // match words, in a name or among the entries.
  const std::string full = "dread gap - match .\n'A title'\n3 4\nTa ac[gt]\nTb .-n\nTc r?y\nTd ...;\n";
  TempDir d;
  std::string script;
  for (size_t cut = 1; cut < full.size(); ++cut) {
    const std::string name = "p" + std::to_string(cut) + ".tvo";
    d.write(name, full.substr(0, cut));
    script += "data-;\nprocedure " + name + ";\n;\n;\n";
  }
  script += "zzz;\n";
  RunResult r = run_tavo(script, {}, d.path);
  // Each piece ends without proc/;, an error: the run ends normally, as a
  // failed batch run.
  EXPECT_EQ(r.status, 1) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
  EXPECT_FALSE(contains(r.out, "Sanitizer")) << r.out;
  EXPECT_FALSE(contains(r.out, "runtime error")) << r.out;
  // Every piece was reached: each one names its file as it is read.
  EXPECT_TRUE(contains(r.out, "Reading p" + std::to_string(full.size() - 1) + ".tvo")) << r.out;
}

}  // namespace
