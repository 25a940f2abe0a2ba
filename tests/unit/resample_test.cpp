// `resample` and `generate` on the library's own arrays: each mode's weights
// and activity against a model of the draws built here from the generator's
// definition, the refusals that change nothing, the 16-bit weights that stop
// at their top, and the generated characters (same seed, same text; the
// text against the model; the steps a character can have on its tree; the
// matrix left as it was; memory running out).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interp/program_state.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/commands.h"
#include "matrix/matrix.h"
#include "matrix/resample.h"
#include "oracle.h"
#include "platform/alloc.h"
#include "test_support.h"
#include "trees/generate.h"
#include "trees/tree_store.h"

namespace {

// The program's generator, from its definition.
struct Lcg {
  uint32_t state;
  int draw() {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  }
};

constexpr int kChars = 300;

// A matrix of kChars characters with weights 0..5 and every seventh
// character inactive, so that inactive and weightless characters go through
// the draws too.
void load_weighted() {
  reset_program_state();
  out.output = stdout;
  std::vector<std::vector<StateSet>> cells(6, std::vector<StateSet>(kChars));
  std::vector<int> w(kChars);
  for (int t = 0; t < 6; ++t)
    for (int c = 0; c < kChars; ++c) cells[t][c] = static_cast<StateSet>(1u << ((t * (c + 1)) % 3));
  for (int c = 0; c < kChars; ++c) w[c] = c % 6;
  load_cells(cells, "", w);
  for (int c = 0; c < kChars; c += 7) chars.flags[c] |= inactive;
  compute_char_stats();
}

struct Chars {
  std::vector<int> weight;
  std::vector<bool> off;
  bool operator==(const Chars&) const = default;
};

Chars current_chars() {
  Chars s;
  for (int c = 0; c < matrix.nchar; ++c) {
    s.weight.push_back(chars.weight[c]);
    s.off.push_back((chars.flags[c] & inactive) != 0);
  }
  return s;
}

enum class Mode { Eliminate, Duplicate, Symmetric, Poisson };

// What one resampling should leave, drawn with the model generator.
Chars model(Chars s, uint32_t seed, Mode mode, int percent, int up = 2, int down = 1) {
  Lcg g{seed};
  const int thresholds[7] = {3679, 7358, 9197, 9810, 9963, 9994, 9999};
  for (size_t c = 0; c < s.weight.size(); ++c) {
    int& w = s.weight[c];
    if (mode == Mode::Poisson) {
      const int r = g.draw() % 10000 + 1;
      int k = 0;
      for (int t : thresholds) k += t <= r;
      w *= k;
    } else if (mode == Mode::Symmetric) {
      if (g.draw() % 100 < 2 * percent) {
        if (g.draw() % 100 < 50) s.off[c] = true;
        else w *= 2;
      }
    } else {
      w *= down;
      if (g.draw() % 100 + 1 <= percent) {
        if (mode == Mode::Duplicate) w = w * up / down;
        else s.off[c] = true;
      }
    }
  }
  return s;
}

std::string resample(const std::string& input) {
  std::string screen;
  run_handler(cmd_resample, "resample", input + "\n;\n", &screen);  // a second ";" for after an error
  return screen;
}

TEST(Resample, EachModeChangesTheCharactersAsDrawn) {
  struct Case {
    const char* input;
    int rseed;
    Mode mode;
    int percent, up, down;
    const char* line;
  } cases[] = {
      {"50;", 1, Mode::Eliminate, 50, 2, 1, "Eliminating characters (at random) with p(e)=50%\n"},
      {"30;", 77, Mode::Eliminate, 30, 2, 1, "Eliminating characters (at random) with p(e)=30%\n"},
      {"+ 40;", 1, Mode::Duplicate, 40, 2, 1, "Duplicating characters (at random) with p(dup)=40%\n"},
      {"+99;", 5, Mode::Duplicate, 99, 2, 1, "Duplicating characters (at random) with p(dup)=99%\n"},
      {"/ 3 1 50;", 1, Mode::Duplicate, 50, 3, 1, "Up-weighting characters in ratio 3:1\n"},
      {"/5 2 25;", 9, Mode::Duplicate, 25, 5, 2, "Up-weighting characters in ratio 5:2\n"},
      // A Y of 0 is not taken: the ratio is 3:1.
      {"/ 3 0 50;", 1, Mode::Duplicate, 50, 3, 1, "Up-weighting characters in ratio 3:1\n"},
      {"* 10;", 1, Mode::Symmetric, 10, 0, 0, "Resampling with p(up)=p(down)10\n"},
      {"*50;", 3, Mode::Symmetric, 50, 0, 0, "Resampling with p(up)=p(down)50\n"},
      {"p;", 1, Mode::Poisson, 0, 0, 0, "Resampling with Poisson (=bootstrapping)"},
      {"P;", 8, Mode::Poisson, 0, 0, 0, "Resampling with Poisson (=bootstrapping)"},
      // Both given: the symmetric mode is named, and it is the one applied.
      {"* 20 p;", 1, Mode::Symmetric, 20, 0, 0, "Resampling with p(up)=p(down)20\n"},
      {"/ 4 1 + 30;", 2, Mode::Duplicate, 30, 4, 1, "Up-weighting characters in ratio 4:1\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.input);
    load_weighted();
    settings.rseed = k.rseed;
    const Chars before = current_chars();
    const uint32_t changes = matrix.changes;
    EXPECT_EQ(resample(k.input), k.line);
    const Chars after = current_chars();
    EXPECT_EQ(after, model(before, static_cast<uint32_t>(k.rseed), k.mode, k.percent, k.up, k.down));
    EXPECT_NE(after, before);
    // Results that depend on the characters are stale.
    EXPECT_NE(matrix.changes, changes);
  }
}

// The share of draws (0..32767) whose value modulo `mod`, plus one, lies in
// lo..hi: 32768 is no multiple of 10000, so the Poisson draws favour the
// low values a little (weight 0 about 42% rather than 37%).
double share_of_draws(int mod, int lo, int hi) {
  int n = 0;
  for (int d = 0; d < 32768; ++d) n += d % mod + 1 >= lo && d % mod + 1 <= hi;
  return n / 32768.0;
}

// The share each mode changes, counted on a large matrix of weight 1: the
// draws are the generator's, and the counts what the percentages promise.
TEST(Resample, SharesMatchThePercentages) {
  const int n = 4000;
  std::vector<std::vector<StateSet>> cells(4, std::vector<StateSet>(n));
  for (int t = 0; t < 4; ++t)
    for (int c = 0; c < n; ++c) cells[t][c] = static_cast<StateSet>(1u << (t / 2));
  std::vector<int> ones(n, 1);
  struct Case {
    const char* input;
    int weight;      // weight counted
    bool inactive;   // or inactive characters counted
    double share;    // expected share
  } cases[] = {
      {"50;", 0, true, 0.50},     {"+ 99;", 2, false, 0.99}, {"/ 3 1 50;", 3, false, 0.50},
      {"p;", 0, false, share_of_draws(10000, 1, 3678)},
      {"p;", 1, false, share_of_draws(10000, 3679, 7357)},
      {"p;", 2, false, share_of_draws(10000, 7358, 9196)},
      {"p;", 7, false, share_of_draws(10000, 9999, 10000)},
      {"* 10;", 0, true, 0.10},   {"* 10;", 2, false, 0.10},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.input);
    reset_program_state();
    out.output = stdout;
    load_cells(cells, "", ones);
    settings.rseed = 1;
    resample(k.input);
    int count = 0;
    for (int c = 0; c < n; ++c)
      count += k.inactive ? (chars.flags[c] & inactive) != 0 : chars.weight[c] == k.weight;
    EXPECT_NEAR(static_cast<double>(count) / n, k.share, 0.025) << count;
  }
}

// With a fixed rseed every resample draws the same numbers: twice 50% drops
// the same characters, and repeated duplications compound up to the top of
// the 16-bit weight without turning negative.
TEST(Resample, SameSeedSameDrawsAndWeightsStopAtTheTop) {
  load_weighted();
  settings.rseed = 1;
  resample("50;");
  const Chars once = current_chars();
  resample("50;");
  EXPECT_EQ(current_chars(), once);

  load_weighted();
  for (int c = 0; c < kChars; ++c) chars.weight[c] = 100;
  for (int i = 0; i < 12; ++i) resample("+ 99;");
  int top = 0;
  for (int c = 0; c < kChars; ++c) {
    EXPECT_GE(chars.weight[c], 0) << c;
    top += chars.weight[c] == INT16_MAX;
  }
  EXPECT_GT(top, kChars / 2);
  // An X as large as the number reader gives stops at the top as well.
  load_weighted();
  resample("/ 2147483647 1 99;");
  for (int c = 0; c < kChars; ++c)
    EXPECT_TRUE(chars.weight[c] == INT16_MAX || chars.weight[c] == c % 6) << c;
}

// Refusals and silent ends: the message byte for byte (or nothing), and the
// characters, their statistics and the change counter as they were.
TEST(Resample, RefusalsChangeNothing) {
  struct Case {
    const char* input;
    const char* screen;
  } cases[] = {
      {"* ;", "***Must give p(chg), between 1 and 50\n"},
      {"* 0;", "***Must give p(chg), between 1 and 50\n"},
      {"* 51;", "***Must give p(chg), between 1 and 50\n"},
      {"* 2147483647;", "***Must give p(chg), between 1 and 50\n"},
      {"/ 3 50;", "***Use X Y, where X > Y"},
      {"/ 1 1;", "***Use X Y, where X > Y"},
      {"/ ;", "***Use X Y, where X > Y"},
      {"/ 0 0 50;", "***Use X Y, where X > Y"},
      // Character 299 weighs 5 (the highest-numbered over 100 after x25).
      {"/ 30 25 50;", "Cannot re-weight character 299 (5x25>100)\n"},
      {"+ 100;", ""},
      {"100;", ""},
      {"0;", ""},
      {";", ""},
      {"+ ;", ""},
      {"/ 3 1 ;", ""},
      {"/ 0 ;", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.input);
    load_weighted();
    const Chars before = current_chars();
    const uint32_t changes = matrix.changes;
    const int min_total = matrix.min_total, max_total = matrix.max_total;
    EXPECT_EQ(resample(k.input), k.screen);
    EXPECT_EQ(current_chars(), before);
    EXPECT_EQ(matrix.changes, changes);
    EXPECT_EQ(matrix.min_total, min_total);
    EXPECT_EQ(matrix.max_total, max_total);
  }
  reset_program_state();
  EXPECT_EQ(resample("50;"), "***Must read data\n");
}

// ---- generate ----

// Five taxa on a comb, ten characters in the loaded matrix.
void load_five() {
  reset_program_state();
  out.output = stdout;
  load_matrix({"alpha", "beta", "gamma", "delta", "a_long_taxon_name"},
              {"0000000000", "1111111111", "0101010101", "1100110011", "0000011111"});
  set_tree("(0 (1 (2 (3 4))))");
  status_flags |= has_current_tree;
}

std::string generated(uint32_t seed, int p, int n, int s) {
  random_seed(seed);
  testing::internal::CaptureStdout();
  write_generated_matrix(p, n, s);
  return testing::internal::GetCapturedStdout();
}

// The text the model generator gives for the tree in memory.
std::string model_text(uint32_t seed, int p, int n, int s) {
  Lcg g{seed};
  const int root = tree.root;
  std::vector<std::string> rows(static_cast<size_t>(matrix.ntax));
  std::vector<int> st(static_cast<size_t>(root) + 1);
  for (int c = 0; c < n; ++c) {
    st[root] = 0;
    for (int x = root - 1; x >= 0; --x) {
      st[x] = st[tree.anc[x]];
      if (g.draw() % 100 < p) st[x] = g.draw() % s;
    }
    for (int t = 0; t < matrix.ntax; ++t) rows[t] += static_cast<char>('0' + st[t]);
  }
  char head[200];
  std::snprintf(head, sizeof head, "\nxread \n'%i-state data generated with p of change = %i%%'\n%i %i", s, p, n,
                matrix.ntax);
  std::string text = head;
  for (int t = 0; t < matrix.ntax; ++t) {
    std::string name = matrix.taxon_names[t];
    if (name.size() < 10) name.resize(10, ' ');
    text += "\n" + name + "  " + rows[t];
  }
  return text + "\n;\ncc-.;\nproc/;\n";
}

TEST(Generate, SameSeedSameTextAsTheModel) {
  load_five();
  struct Case {
    uint32_t seed;
    int p, n, s;
  } cases[] = {{1, 10, 5, 3}, {12345, 50, 40, 4}, {7, 100, 25, 10}, {3, 1, 8, 2}, {9, 30, 0, 5}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.seed);
    const std::string a = generated(k.seed, k.p, k.n, k.s);
    EXPECT_EQ(a, generated(k.seed, k.p, k.n, k.s));
    EXPECT_EQ(a, model_text(k.seed, k.p, k.n, k.s));
  }
  EXPECT_TRUE(contains(generated(1, 10, 5, 3), "\na_long_taxon_name  "));
  EXPECT_NE(generated(1, 50, 40, 4), generated(2, 50, 40, 4));
}

// Along the tree, a character has at most as many steps as the branches on
// which its state changed, none when no branch changed, and its states are
// those asked for; the root is in state 0.
TEST(Generate, StepsOnTheTreeAtMostTheChanges) {
  reset_program_state();
  out.output = stdout;
  load_matrix(numbered_names(12), std::vector<std::string>(12, "0"));
  set_tree("(0 (((1 2) (3 4)) ((5 (6 7)) ((8 9) (10 11)))))");
  const OracleTree t = working_oracle_tree();
  random_seed(42);
  std::vector<uint8_t> st(static_cast<size_t>(tree.root) + 1);
  int unchanged = 0, homoplastic = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int p = 1 + trial % 40, s = 2 + trial % 9;
    generate_character(tree.anc, tree.root, p, s, st.data());
    ASSERT_EQ(st[tree.root], 0);
    int changes = 0;
    for (int x = 0; x < tree.root; ++x) changes += st[x] != st[tree.anc[x]];
    std::vector<StateSet> leaves;
    for (int x = 0; x < matrix.ntax; ++x) {
      ASSERT_LT(st[x], s);
      leaves.push_back(static_cast<StateSet>(1u << st[x]));
    }
    const int steps = oracle_length(t, leaves, false);
    EXPECT_LE(steps, changes);
    if (changes == 0) ++unchanged;
    if (steps < changes) ++homoplastic;
  }
  // Both kinds occur over these draws (a check that the draws vary).
  EXPECT_GT(unchanged, 0);
  EXPECT_GT(homoplastic, 0);
}

// More characters than the loaded matrix has; the entries, the node rows,
// the weights and the tree are as they were; memory running out is told and
// everything made is given back.
TEST(Generate, LeavesTheMatrixAndSaysWhenMemoryRunsOut) {
  load_five();
  const size_t row_bytes = sizeof(StateSet) * static_cast<size_t>(matrix.row_stride);
  const std::string rows_before(reinterpret_cast<const char*>(matrix.node_rows[0]),
                                row_bytes * static_cast<size_t>(matrix.nodes));
  const std::vector<int16_t> anc_before(tree.anc, tree.anc + matrix.nodes);
  const std::string text = generated(5, 20, 50, 6);
  EXPECT_TRUE(contains(text, "\n50 5\nalpha       ")) << text;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(matrix.node_rows[0]), rows_before.size()), rows_before);
  EXPECT_EQ(std::vector<int16_t>(tree.anc, tree.anc + matrix.nodes), anc_before);
  EXPECT_EQ(matrix.nchar, 10);

  for (long long k : {1, 2}) {
    feed_input("");  // the error drops the rest of this keyboard line
    current_char = ' ';
    alloc_failure = {k, 0, 0};
    const std::string said = generated(5, 20, 7, 3);
    const long long live = alloc_failure.live;
    alloc_failure = {0, 0, 0};
    EXPECT_EQ(said, "***Not enough memory to generate 7 characters\n");
    EXPECT_EQ(live, 0);
  }
}

}  // namespace
