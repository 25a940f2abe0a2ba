// Round trips of the matrix writers, run in this process: a matrix is
// written with each writer form, the text is read back by the commands it
// holds, and the whole matrix (entries, taxon names, weights, types,
// activity, names) is compared with the one written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interp/handlers.h"
#include "interp/program_state.h"
#include "interp/storage.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "test_support.h"

namespace {

// Checks that text produced by the matrix commands rebuilds the matrix it came from. A test loads
// a matrix into the program's global state, copies that state into a Snapshot, captures a writer's
// output through a temporary file, then drops or scrambles the state and feeds the text back
// through the handlers. A second Snapshot is compared with the first. Because the handlers share
// one global matrix, the copy must be taken before anything is released or overwritten.
struct Snapshot {
  int ntax = 0, nchar = 0, dna = 0;
  std::vector<std::string> taxa, names;
  std::vector<StateSet> entries;
  std::vector<int> weights, flags;
};

// Copies by value, so the result outlives release_data. Entries go in taxon by taxon: character c
// of taxon t lands at t * nchar + c, which the tests use for indexing.
Snapshot snapshot() {
  Snapshot s;
  s.ntax = matrix.ntax;
  s.nchar = matrix.nchar;
  s.dna = matrix.dna_mode;
  for (int t = 0; t < matrix.ntax; ++t) {
    s.taxa.push_back(matrix.taxon_names[t]);
    for (int c = 0; c < matrix.nchar; ++c) s.entries.push_back(matrix.node_rows[t][c]);
  }
  for (int c = 0; c < matrix.nchar; ++c) {
    s.weights.push_back(chars.weight[c]);
    // Only these two bits are compared; a difference in other flag bits passes unnoticed.
    s.flags.push_back(chars.flags[c] & (inactive | nonadditive));
    // A character without a name becomes an empty string, so stale text behind a cleared named
    // flag cannot cause a mismatch.
    const bool named = matrix.names_defined && chars.named[c] && chars.names[c];
    s.names.push_back(named ? chars.names[c] : "");
  }
  return s;
}

// Weights, flags and names are compared on request, since some writer forms are not expected to
// carry them. The dna field is not compared here; a test that depends on it checks it separately.
void expect_same(const Snapshot& a, const Snapshot& b, bool settings_too, bool names_too) {
  EXPECT_EQ(a.ntax, b.ntax);
  EXPECT_EQ(a.nchar, b.nchar);
  EXPECT_EQ(a.taxa, b.taxa);
  EXPECT_EQ(a.entries, b.entries);
  if (settings_too) {
    EXPECT_EQ(a.weights, b.weights);
    EXPECT_EQ(a.flags, b.flags);
  }
  if (names_too) {
    EXPECT_EQ(a.names, b.names);
  }
}

// These two carry the file and handler into the lambda in write_with, which cannot capture because
// it is converted to a plain function pointer.
FILE* writer_file = nullptr;
int (*writer_handler)() = nullptr;

// Sets the start values once per process, however many tests call it, so a later call does not
// reset settings changed in between.
int started() {
  static bool done = false;
  if (!done) {
    settings_start_values();
    done = true;
  }
  return 1;
}

// Runs the writer `command` with `options` as its input, with an output
// file as the output channel; returns what it wrote there.
std::string write_with(int (*handler)(), const char* command, const std::string& options) {
  started();
  writer_file = std::tmpfile();
  writer_handler = handler;
  std::string screen;
  int r = run_handler(
      +[] {
        out.output = writer_file;
        int k = writer_handler();
        // Restored before the handler's result is returned, so later output does not go to the
        // temporary file.
        out.output = stdout;
        return k;
      },
      command, options + "\n;\n", &screen);
  EXPECT_EQ(r, 1) << command << options << "\n" << screen;
  return read_back(writer_file);
}

// These wrappers fix the mode argument, giving each command form the no-argument signature that
// run_handler and the tables here take.
int xread_digits() { return cmd_xread(XREAD_DIGITS); }
int xread_dna() { return cmd_xread(XREAD_NUCLEOTIDES); }
int ccode_prefix() { return cmd_ccode(CODE_PREFIX_NAMES); }
int ncode_whole() { return cmd_ccode(CODE_WHOLE_NAMES); }

// Reads back a written text: it is cut into its commands (each begins a
// line with its word), and each is given to its handler.
void read_back_commands(const std::string& text) {
  struct Word {
    const char* word;
    int (*handler)();
  };
  // Matching is case-sensitive, so both spellings of nread are listed. The entries with a null
  // handler are not run, but they still end the text of the command before them.
  const Word words[] = {{"xread", xread_digits}, {"dread", xread_dna}, {"nread", cmd_nread},
                        {"NREAD", cmd_nread},    {"ccode", ccode_prefix}, {"ncode", ncode_whole},
                        {"cnames", cmd_cnames},  {"p/;", nullptr},      {"proc/;", nullptr}};
  std::vector<std::pair<size_t, const Word*>> starts;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    for (const Word& w : words) {
      const size_t n = std::strlen(w.word);
      // The character after the word must not be a letter: "xread*" matches, a longer word
      // starting with "xread" does not. The end-of-line test also keeps the index inside the text
      // when the word is the last thing in it.
      if (text.compare(pos, n, w.word) == 0 && (pos + n == end || !std::isalpha(text[pos + n]))) {
        starts.push_back({pos, &w});
        break;
      }
    }
    pos = end + 1;
  }
  for (size_t i = 0; i < starts.size(); ++i) {
    const Word* w = starts[i].second;
    if (!w->handler) continue;
    const size_t from = starts[i].first + std::strlen(w->word);
    // A command's text runs from just after its word to the next recognised word, or to the end
    // for the last one. Anything before the first word is ignored.
    const size_t to = i + 1 < starts.size() ? starts[i + 1].first : text.size();
    std::string lower = w->word;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
    std::string screen;
    EXPECT_EQ(run_handler(w->handler, lower.c_str(), text.substr(from, to - from) + "\n;\n", &screen), 1)
        << lower << ":\n" << text.substr(from, to - from) << "\nscreen:\n" << screen;
  }
}

// Gives character c the names text `text`.
void name_char(int c, const char* text) {
  // The old text is given back before its pointer is overwritten, otherwise it would leak. The new
  // text holds the character name first, then its state names, separated by semicolons.
  give_back(chars.names[c]);
  chars.names[c] = text_copy(text);
  chars.named[c] = 1;
  matrix.names_defined = 1;
}

// A matrix with polymorphisms, missing entries, additive and nonadditive
// characters, weights and inactive characters, every character named.
void load_mixed_matrix() {
  reset_program_state();
  started();
  // Each entry is a set with one bit per state: 1 is state 0, 2 is state 1, 4 is state 2, so 1 | 4
  // means states 0 and 2.
  const StateSet M = MISSING;
  load_cells({{1, 2, 1, 4, 1},
              {2, 3, M, 8, 2},
              {4, 1, 2, 1 | 4, 4},
              {1 | 2, 2, 4, M, 8},
              {M, 1, 1 | 2 | 4, 2, 1}},
             "anana", {1, 7, 0, 100, 3});
  // The inactive characters are the last two, so the active ones keep the numbers 0 to 2 when a
  // writer leaves the others out.
  chars.flags[3] |= inactive;
  chars.flags[4] |= inactive;
  std::snprintf(matrix.taxon_names[0], 33, "Alpha");
  std::snprintf(matrix.taxon_names[4], 33, "a_very_lon");
  name_char(0, "leg length;short;medium;long");
  name_char(1, "colour;red;green");
  name_char(2, "a name longer than eighteen;x;y;z");
  name_char(3, "wing;absent;small;medium;large");
  name_char(4, "tail;none;one;two;three");
  compute_char_stats();
}

// Leaves no matrix loaded, so the comparison that follows cannot succeed on data left from before
// the write.
void reload_fresh() {
  release_data();
  status_flags &= ~matrix_loaded;
}

// The two booleans say what the form is expected to bring back, and are passed on to expect_same.
struct Form {
  int (*handler)();
  const char* word;
  const char* options;
  bool settings, names;
};

TEST(MatrixWriters, NamedMatrixRoundTrips) {
  const Form forms[] = {
      {cmd_nread, "nread", "**", true, true},
      {cmd_nread, "nread", " t** 9", true, true},
      {cmd_nread, "nread", " t**", true, true},
      {xread_digits, "xread", "**", true, false},
      {xread_digits, "xread", "*", false, false},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(std::string(f.word) + f.options);
    load_mixed_matrix();
    Snapshot before = snapshot();
    std::string text = write_with(f.handler, f.word, f.options);
    reload_fresh();
    read_back_commands(text);
    expect_same(before, snapshot(), f.settings, f.names);
  }
}

TEST(MatrixWriters, ChangesFormRestoresEntriesAndNames) {
  load_mixed_matrix();
  Snapshot before = snapshot();
  std::string text = write_with(cmd_nread, "nread", "+*");
  // Scramble what the text must restore.
  for (int t = 0; t < matrix.ntax; ++t)
    for (int c = 0; c < matrix.nchar; ++c) matrix.node_rows[t][c] = 1;
  // Nothing is released here: the text is applied to the matrix still in memory. Flags are not
  // scrambled, so for them the comparison shows only that reading leaves them alone.
  for (int c = 0; c < matrix.nchar; ++c) chars.weight[c] = 50;
  name_char(0, "x;short;medium;long");
  read_back_commands(text);
  expect_same(before, snapshot(), true, true);

  text = write_with(cmd_nread, "nread", " t+*");
  EXPECT_NE(text.find("\nNREAD T=\n"), std::string::npos);
  for (int t = 0; t < matrix.ntax; ++t)
    for (int c = 0; c < matrix.nchar; ++c) matrix.node_rows[t][c] = 2;
  read_back_commands(text);
  expect_same(before, snapshot(), true, true);
}

TEST(MatrixWriters, CnamesDefinitionsRoundTrip) {
  load_mixed_matrix();
  // A name that starts with a digit and contains a blank: it must not be taken for a character
  // number, and the blank is written as an underscore and must come back as a blank.
  name_char(1, "2nd colour;red;green");
  Snapshot before = snapshot();
  std::string text = write_with(cmd_cnames, "cnames", "*");
  EXPECT_NE(text.find("{  1 2nd_colour red green;"), std::string::npos) << text;
  for (int c = 0; c < matrix.nchar; ++c) name_char(c, "gone");
  read_back_commands(text);
  expect_same(before, snapshot(), true, true);
}

TEST(MatrixWriters, ActiveOnlyFormsSkipInactiveCharacters) {
  load_mixed_matrix();
  Snapshot before = snapshot();
  for (const Form& f : {Form{xread_digits, "xread", "-*", true, false}, Form{cmd_nread, "nread", "-*", true, true}}) {
    SCOPED_TRACE(std::string(f.word) + f.options);
    load_mixed_matrix();
    std::string text = write_with(f.handler, f.word, f.options);
    reload_fresh();
    read_back_commands(text);
    Snapshot after = snapshot();
    // Stops here on a wrong count, because the strides below depend on it: taxon 2, character 1 is
    // entry 2 * 3 + 1 = 7 after and 2 * 5 + 1 = 11 before.
    ASSERT_EQ(after.nchar, 3);
    for (int t = 0; t < before.ntax; ++t)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(after.entries[t * 3 + c], before.entries[t * 5 + c]);
    // The character of weight 0 stays: a zero weight does not make a character inactive.
    EXPECT_EQ(after.weights, (std::vector<int>{1, 7, 0}));
    if (f.names) {
      EXPECT_EQ(after.names, (std::vector<std::string>(before.names.begin(), before.names.begin() + 3)));
    }
  }
}

// The bundled matrices through xread** (and dread** for the nucleotide one).
TEST(MatrixWriters, BundledMatricesRoundTrip) {
  const char* files[] = {"vinther2008.tvo", "wortley2006.tvo", "eklund2004.tvo", "agnarsson2004.tvo",
                         "liljeblad2008.tvo", "laurasiatherian.tvo"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    reset_program_state();
    std::string text = read_file(data_file(name));
    read_back_commands(text);
    // Must hold before the lines below index into the character arrays.
    ASSERT_TRUE(status_flags & matrix_loaded);
    // Some settings the writers must carry.
    chars.weight[0] = 9;
    chars.flags[matrix.nchar - 1] |= inactive;
    compute_char_stats();
    Snapshot before = snapshot();
    const bool dna = matrix.dna_mode;
    std::string written = write_with(dna ? xread_dna : xread_digits, dna ? "dread" : "xread", "**");
    reload_fresh();
    read_back_commands(written);
    expect_same(before, snapshot(), true, false);
    // Checked here because expect_same leaves the mode out.
    EXPECT_EQ(snapshot().dna, dna ? 1 : 0);
  }
}

TEST(MatrixWriters, DreadWritesMatchSymbolsAndXreadDigits) {
  reset_program_state();
  started();
  std::string s;
  // Two characters for four taxa, using a gap, a match symbol and the ambiguity codes n, r and y.
  ASSERT_EQ(run_handler(xread_dna, "dread", " gap - match . 2 4 t1 ac t2 .g t3 -n t4 ry\n;\n", &s), 1);
  // In t2 the A equals the first taxon's and is written as the match symbol; ambiguity codes come
  // out as bracketed lists, so r becomes [AG].
  EXPECT_EQ(write_with(xread_dna, "dread", "*"),
            "dread\n\ngap ; match . \n'matrix from Ruk-Tam'\n 2 4\n\nt1         AC\nt2         .G\n"
            "t3         -[AGCT]\nt4         [AG][CT]\n\n");
  // The same cells as digits: A, G, C and T are 0, 1, 2 and 3 and the gap is 4, so "ac" gives 02.
  // The match symbol is resolved, so ".g" gives 01.
  EXPECT_EQ(write_with(xread_digits, "xread", "*"),
            "xread 'matrix from Ruk-Tam' 2 4\n\nt1         02\nt2         01\nt3         4[0123]\n"
            "t4         [01][23]\n\n");
}

// Every allocation a cnames command makes may fail: the command is refused
// with its message, the names stay as they were and nothing is lost.
TEST(MatrixWriters, CnamesRefusedWhenMemoryRunsOut) {
  load_mixed_matrix();
  const Snapshot before = snapshot();
  const char* messages[] = {"***Not enough memory to define names\n", "***Not enough memory to define names\n",
                            "***Not enough memory for names of ch. 1...\n",
                            "***Not enough memory for names of ch. 2...\n"};
  // Makes the k-th allocation fail. With k = 4 the failure comes at character 2, after character 1
  // got past its own allocation, yet its old name must still be in place: the command applies
  // wholly or not at all.
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    alloc_failure = {k, 0, 0};
    std::string screen;
    EXPECT_EQ(run_handler(cmd_cnames, "cnames", " {1 hue r g; {+ width narrow wide;\n;\n", &screen), 0);
    // Read before the reset below, which would zero the count.
    const long long live = alloc_failure.live;
    alloc_failure = {0, 0, 0};
    EXPECT_EQ(live, 0);
    EXPECT_NE(screen.find(messages[k - 1]), std::string::npos) << screen;
    expect_same(before, snapshot(), true, true);
  }
  std::string screen;
  EXPECT_EQ(run_handler(cmd_cnames, "cnames", " {1 hue r g; {+ width narrow wide;\n;\n", &screen), 1);
  // "{+" names the character after the previous one, here 2 after 1.
  EXPECT_EQ(snapshot().names[2], "width;narrow;wide");
}

}  // namespace
