// The matrix storage, the character statistics and the printing of state
// sets, on matrices built directly in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "interp/program_state.h"
#include "io/output.h"
#include "io/settings.h"
#include "interp/storage.h"
#include "matrix/matrix.h"
#include "search/swap_driver.h"
#include "search/union_construct.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

// Parses one entry: "?" missing, a digit, or "[...]" a set of digits.
StateSet entry(const std::string& s) {
  if (s == "?") return MISSING;
  StateSet e = 0;
  for (char c : s)
    if (c >= '0' && c <= '9') e |= static_cast<StateSet>(1u << (c - '0'));
  return e;
}

// A loaded matrix: rows[t][c] as entry strings, every character additive
// unless listed in `nonadd`, weight 1.
void load(const std::vector<std::vector<std::string>>& rows, const std::set<int>& nonadd = {}) {
  release_data();
  store.maxtrees = 0;
  matrix.ntax = static_cast<int>(rows.size());
  matrix.nchar = static_cast<int>(rows[0].size());
  ASSERT_EQ(allocate_data(), 1);
  status_flags |= matrix_loaded;
  for (int t = 0; t < matrix.ntax; ++t) {
    std::snprintf(matrix.taxon_names[t], 33, "taxon%d", t);
    for (int c = 0; c < matrix.nchar; ++c) matrix.node_rows[t][c] = entry(rows[t][c]);
  }
  for (int c = 0; c < matrix.nchar; ++c) {
    chars.weight[c] = 1;
    chars.flags[c] = nonadd.count(c) ? nonadditive : 0;
  }
}

std::string printed(int node, int ch, int* width) {
  std::FILE* f = std::tmpfile();
  std::FILE* saved = out.output;
  out.output = f;
  *width = print_states(node, ch);
  out.output = saved;
  return read_back(f);
}

class MatrixStats : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
  }
  void TearDown() override { reset_program_state(); }
};

TEST_F(MatrixStats, StorageIsOneAlignedBlockAndReleasedWhole) {
  load({{"0", "1", "2"}, {"1", "0", "2"}, {"0", "0", "1"}, {"1", "1", "0"}, {"?", "?", "?"}});
  EXPECT_EQ(matrix.row_stride % ROW_PAD, 0);
  EXPECT_GE(matrix.row_stride, matrix.nchar);
  for (int i = 0; i < 2 * matrix.ntax; ++i) {
    EXPECT_EQ(matrix.node_rows[i], matrix.node_rows[0] + static_cast<size_t>(i) * matrix.row_stride);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(matrix.node_rows[i]) % 32, 0u);
  }
  EXPECT_EQ(matrix.nodes, 9);
  // The default store: 1000 trees fit, 50 may be kept until hold says otherwise.
  EXPECT_EQ(store.capacity, 1000);
  EXPECT_EQ(store.maxtrees, 50);
  // The union-construct shortcut comes with the matrix.
  EXPECT_EQ(union_construct.on, 1);
  EXPECT_EQ(tbr_swapper, &union_tbr_search);

  EXPECT_EQ(release_data(), 1);
  EXPECT_EQ(matrix.ntax, 0);
  EXPECT_EQ(matrix.nchar, 0);
  EXPECT_EQ(matrix.node_rows, nullptr);
  EXPECT_EQ(chars.weight, nullptr);
  EXPECT_EQ(store.capacity, 100000);
  EXPECT_EQ(store.ntrees, 0);
  EXPECT_EQ(status_flags & (matrix_loaded | has_current_tree), 0u);
  EXPECT_EQ(union_construct.on, 0);
  EXPECT_EQ(union_construct.union_sets, nullptr);
  EXPECT_EQ(tbr_swapper, &tbr_search);
  EXPECT_EQ(release_data(), 0);  // nothing loaded: nothing happens
}

TEST_F(MatrixStats, MinimumMaximumAndInformative) {
  // c0: all missing.  c1: additive 0/1 only.  c2: additive 0,3,[12].
  // c3: nonadditive 0,1,2,2,0.  c4: constant 1 (uninformative).
  load({{"?", "0", "0", "0", "1"},
        {"?", "1", "3", "1", "1"},
        {"?", "1", "[12]", "2", "1"},
        {"?", "0", "0", "2", "1"},
        {"?", "1", "3", "0", "1"}},
       {3});
  compute_char_stats();
  EXPECT_EQ(chars.min_steps[0], 0);
  EXPECT_FALSE(chars.flags[0] & informative);
  // Only the states 0 and 1 and no polymorphism: made nonadditive.
  EXPECT_EQ(chars.min_steps[1], 1);
  EXPECT_TRUE(chars.flags[1] & nonadditive);
  EXPECT_TRUE(chars.flags[1] & informative);
  // The span 0..3 counts 3, and [12] is reached by widening {0,3} once.
  EXPECT_EQ(chars.min_steps[2], 4);
  EXPECT_EQ(chars.polymorphic[2], 1);
  EXPECT_FALSE(chars.flags[2] & nonadditive);
  EXPECT_EQ(chars.min_steps[3], 2);
  EXPECT_EQ(chars.min_steps[4], 0);
  EXPECT_FALSE(chars.flags[4] & informative);
  // max: c1 2 (two taxa of the minority state), c2 from root 1 or 2:
  // |0-1|+|3-1|+0+1+2 = 6 at s=1, 2+1+0+2+1 = 6 at s=2; c3 3.
  EXPECT_EQ(matrix.min_total, 1 + 4 + 2);
  EXPECT_EQ(matrix.max_total, 2 + 6 + 3);
  EXPECT_EQ(matrix.uninformative_steps, 0);
  EXPECT_EQ(matrix.informative_poly, 1);

  // Weights and activity enter the totals.
  chars.weight[3] = 5;
  chars.flags[1] |= inactive;
  compute_char_stats();
  EXPECT_FALSE(chars.flags[1] & informative);
  EXPECT_EQ(matrix.min_total, 4 + 2 * 5);
  EXPECT_EQ(matrix.max_total, 6 + 3 * 5);
  EXPECT_EQ(matrix.uninformative_steps, 0);  // inactive characters count nowhere
}

TEST_F(MatrixStats, UninformativeStepsAndReferenceLength) {
  // c0: one taxon differs (1 step on every tree).  c1: informative.
  load({{"0", "0"}, {"0", "0"}, {"0", "1"}, {"1", "1"}});
  chars.weight[0] = 3;
  chars.ref_steps[1] = 2;
  status_flags |= ref_defined;
  compute_char_stats();
  EXPECT_FALSE(chars.flags[0] & informative);
  EXPECT_EQ(matrix.uninformative_steps, 3);
  EXPECT_EQ(matrix.ref_length, 2);
  status_flags &= ~ref_defined;
}

TEST_F(MatrixStats, AdditivePolymorphismBecomesRangeWithOneBell) {
  load({{"[02]", "[13]"}, {"0", "1"}, {"2", "3"}, {"1", "[13]"}});
  testing::internal::CaptureStdout();
  compute_char_stats();
  std::string text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(matrix.node_rows[0][0], entry("[012]"));
  EXPECT_EQ(matrix.node_rows[0][1], entry("[123]"));
  EXPECT_EQ(text,
            "\a   CCODE WARNING:     taxon0, char.   0, converted to range\n"
            "   CCODE WARNING:     taxon0, char.   1, converted to range\n"
            "   CCODE WARNING:     taxon3, char.   1, converted to range\n");
  // No mark bit is left behind.
  for (int t = 0; t < matrix.ntax; ++t)
    for (int c = 0; c < matrix.nchar; ++c) EXPECT_FALSE(matrix.node_rows[t][c] & 0x8000);
  // A nonadditive polymorphism stays as it is.
  chars.flags[0] |= nonadditive;
  matrix.node_rows[0][0] = entry("[02]");
  testing::internal::CaptureStdout();
  compute_char_stats();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(matrix.node_rows[0][0], entry("[02]"));
}

// Independent counts for characters without polymorphism: the minimum is the
// number of distinct states less one (nonadditive) or the span (additive);
// the maximum is the best root state of the star tree.
TEST_F(MatrixStats, RandomSingleStateCharactersAgainstDirectCounts) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    int ntax = 4 + static_cast<int>(rng() % 8);
    std::vector<std::vector<std::string>> rows(ntax, std::vector<std::string>(6));
    for (auto& r : rows)
      for (auto& e : r) e = rng() % 5 == 0 ? "?" : std::string(1, static_cast<char>('0' + rng() % 6));
    std::set<int> nonadd = {0, 2, 4};
    load(rows, nonadd);
    compute_char_stats();
    for (int c = 0; c < 6; ++c) {
      std::set<int> states;
      for (auto& r : rows)
        if (r[c] != "?") states.insert(r[c][0] - '0');
      bool additive = !nonadd.count(c);
      int m = states.empty() ? 0
              : additive   ? *states.rbegin() - *states.begin()
                           : static_cast<int>(states.size()) - 1;
      int M = 1 << 30;
      for (int s = 0; s < 10; ++s) {
        int k = 0;
        for (auto& r : rows) {
          if (r[c] == "?") continue;
          int d = r[c][0] - '0';
          k += additive ? std::abs(d - s) : (d != s);
        }
        M = std::min(M, k);
      }
      EXPECT_EQ(chars.min_steps[c], m) << "round " << round << " char " << c;
      EXPECT_EQ(static_cast<bool>(chars.flags[c] & informative), m != M) << "round " << round;
    }
  }
}

TEST_F(MatrixStats, PrintStatesForms) {
  load({{"[0123]", "[013]", "?", "[01]"}, {"0", "0", "0", "[02]"}, {"1", "1", "1", "3"}, {"3", "3", "3", "1"}},
       {1});
  struct Case {
    int node, ch;
    const char* text;
    int width;
  } cases[] = {
      {0, 0, "0.3", 3},  // additive range
      {0, 3, "01", 2},   // additive pair
      {1, 3, "0.2", 3},  // additive, printed as its range
      {0, 1, "013", 3},  // nonadditive: every state
      {0, 2, "?", 1},
      {2, 0, "1", 1},
  };
  for (const Case& k : cases) {
    int w = -1;
    EXPECT_EQ(printed(k.node, k.ch, &w), k.text) << k.node << "," << k.ch;
    EXPECT_EQ(w, k.width) << k.node << "," << k.ch;
  }
}

TEST_F(MatrixStats, PrintStatesWithNamesAndNucleotides) {
  load({{"[01]", "0"}, {"2", "0"}, {"[012]", "1"}, {"?", "1"}});
  char size_names[] = "size;small;large";
  chars.names[0] = strdup(size_names);
  chars.named[0] = 1;
  matrix.names_defined = 1;
  int w = 0;
  EXPECT_EQ(printed(0, 0, &w), "small, or large");
  EXPECT_EQ(w, 15);
  EXPECT_EQ(printed(1, 0, &w), "2");
  EXPECT_EQ(w, 1);
  EXPECT_EQ(printed(2, 0, &w), "small, or large, or 2");
  EXPECT_EQ(w, 21);
  EXPECT_EQ(printed(3, 0, &w), "?");
  EXPECT_EQ(printed(0, 1, &w), "0");  // a character without names prints digits

  matrix.names_defined = 0;
  matrix.dna_mode = 1;
  matrix.node_rows[0][1] = 0x3;    // r
  matrix.node_rows[1][1] = 0xF;    // n
  matrix.node_rows[2][1] = 0x10;   // gap as a fifth state
  EXPECT_EQ(printed(0, 1, &w), "AG");
  EXPECT_EQ(w, 2);
  EXPECT_EQ(printed(1, 1, &w), "AGCT");
  EXPECT_EQ(w, 4);
  EXPECT_EQ(printed(2, 1, &w), "-");
  matrix.dna_mode = 0;
}

}  // namespace
