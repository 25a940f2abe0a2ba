// The ratchet (nixwts) through the real program: its refusals, options and
// final lines (tests/transcripts/ratchet), the same output from the same
// seed, the weights given back, the iterations and replications of a
// replicated run and its progress lines; and the weight increments and
// their cap on the library's own arrays.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "interp/program_state.h"
#include "io/output.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "search/ratchet.h"
#include "test_support.h"
#include "transcript.h"
#include "trees/tree_store.h"

namespace {

TAVO_TRANSCRIPT_CASES(RatchetCases, "ratchet");

// A random matrix of three-state characters, all non-additive, with a few
// weights other than 1.
std::string random_matrix(int ntax, int nchar, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text = "xread\n" + std::to_string(nchar) + " " + std::to_string(ntax) + "\n";
  for (int t = 0; t < ntax; t++) {
    text += "T" + std::to_string(t) + " ";
    for (int c = 0; c < nchar; c++) text += static_cast<char>('0' + rng() % 3);
    text += "\n";
  }
  return text + ";\nccode - .;\nccode /3 0 /7 5 /50 6 /99 7 /0 8;\n";
}

int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

// The ccode listings in the output, in order (the echoes of ccode commands
// that set something list nothing).
std::vector<std::string> listings(const std::string& out) {
  std::vector<std::string> found;
  for (size_t at = out.find(">---ccode"); at != std::string::npos; at = out.find(">---ccode", at + 1)) {
    const std::string block = out.substr(at, out.find(">---", at + 4) - at);
    if (contains(block, "p/;")) found.push_back(block);
  }
  return found;
}

TEST(Ratchet, SameSeedSameOutputAndTheWeightsGivenBack) {
  TempDir dir;
  const std::string script = random_matrix(14, 20, 4) +
                             "rseed 7;\nmult 1;\nccode;\nreport;\nnixwts*6 2;\nccode;\nnixwts[2;\n"
                             "nixwts=60;\nnixwts-2 5;\nccode;\nsv= a.tre;\nsv*;\nsv/;\nzzz;\n";
  const RunResult first = run_tavo(script, {}, dir.path);
  const std::string trees = dir.read("a.tre");
  const RunResult second = run_tavo(script, {}, dir.path);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(trees, dir.read("a.tre"));
  EXPECT_TRUE(contains(trees, "(0 ")) << trees;
  EXPECT_EQ(count_of(first.out, "Best length hit "), 2) << first.out;
  // The listing before the runs, after the first and after the re-seeding one.
  const std::vector<std::string> l = listings(first.out);
  ASSERT_EQ(l.size(), 3u) << first.out;
  EXPECT_TRUE(contains(l[0], "/50")) << l[0];
  EXPECT_EQ(l[1], l[0]);
  EXPECT_EQ(l[2], l[0]);
}

TEST(Ratchet, ReplicationsEachRunTheirIterations) {
  const RunResult r = run_tavo(random_matrix(10, 14, 9) + "report;\nnixwts* 10 3;\nrseed;\nhold;\nzzz;\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(count_of(r.out, "\rIter. "), 30) << r.out;
  // Each replication starts again at iteration 1 from a new Wagner tree.
  EXPECT_EQ(count_of(r.out, "\rIter.   1 "), 3) << r.out;
  EXPECT_EQ(count_of(r.out, "\rIter.  10 "), 3) << r.out;
  for (int k = 1; k <= 3; k++)
    EXPECT_TRUE(contains(r.out, "\rReplication   " + std::to_string(k) + " (best length ")) << r.out;
  EXPECT_TRUE(contains(r.out, " out of 3 replications)\n")) << r.out;
  // The seed and the tree limit are given back.
  EXPECT_TRUE(contains(r.out, "Random seed is 1")) << r.out;
  EXPECT_TRUE(contains(r.out, "Max. trees=50")) << r.out;
}

TEST(Ratchet, ProgressLineAndTheBestTreesKept) {
  // With report on, every iteration prints its line; the trees kept are all
  // of the best length (best keeps every one of them).
  const RunResult r = run_tavo(random_matrix(12, 16, 2) + "report;\nmult 1;\nnixwts*8;\nbest;\nzzz;\n");
  const size_t at = r.out.find("\rIter.   8 ");
  ASSERT_NE(at, std::string::npos) << r.out;
  int iter = 0, steps = 0, trees = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str() + at, "\rIter. %d %d steps (%d trees)", &iter, &steps, &trees), 3);
  const size_t end = r.out.find("Steps ", at);
  ASSERT_NE(end, std::string::npos);
  int final_steps = 0, final_trees = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str() + end, "Steps %d (%d trees found)", &final_steps, &final_trees), 2);
  EXPECT_EQ(final_steps, steps);
  EXPECT_EQ(final_trees, trees);
  EXPECT_TRUE(contains(r.out, std::to_string(trees) + " trees inputted... \b\b\b\b, " + std::to_string(trees) +
                                   " retained (steps=" + std::to_string(steps) + ")\n"))
      << r.out;
}

// The increments on the library's arrays: a weight grows by its original
// value only while it stays below 100; weight 0 never grows.
TEST(RatchetWeights, IncrementsStopBelowOneHundred) {
  reset_program_state();
  const std::vector<int> w = {1, 49, 50, 99, 0, 33, 20};
  std::vector<std::vector<StateSet>> cells;
  for (int t = 0; t < 5; t++) {
    std::vector<StateSet> row;
    for (size_t c = 0; c < w.size(); c++) row.push_back(static_cast<StateSet>(1u << ((t + c) % 2)));
    cells.push_back(row);
  }
  load_cells(cells, "", w);
  ASSERT_NE(ratchet.saved_weights, nullptr);
  const int nchar = static_cast<int>(w.size());
  random_seed(3);
  std::vector<int> highest(w.size(), 0);
  for (int round = 0; round < 50; round++) {
    for (int c = 0; c < nchar; c++) ratchet.saved_weights[c] = chars.weight[c] = static_cast<int16_t>(w[c]);
    for (int i = 0; i < 10; i++) {
      const std::vector<int16_t> before(chars.weight, chars.weight + nchar);
      ratchet_raise_weights(1);
      int changed = 0;
      for (int c = 0; c < nchar; c++) {
        const int now = chars.weight[c];
        if (now != before[c]) {
          ++changed;
          EXPECT_EQ(now, before[c] + w[c]) << "character " << c;
        }
        EXPECT_LT(now, 100) << "character " << c;
        EXPECT_EQ(now % (w[c] ? w[c] : 1), 0) << "character " << c;
        if (now > highest[c]) highest[c] = now;
      }
      EXPECT_LE(changed, 1);
    }
  }
  // 1 can reach 10 within ten increments, 33 reaches 99, 49 reaches 98,
  // 20 reaches 80; 50, 99 and 0 keep their weights.
  EXPECT_EQ(highest, (std::vector<int>{highest[0], 98, 50, 99, 0, 99, 80}));
  EXPECT_GE(highest[0], 2);
}

// A store too small for the unweighted search's trees is grown for the run
// and shrunk back after it; when it cannot grow, the run ends with its
// message, the trees it started from and the original weights.
TEST(RatchetStore, GrownForTheRunOrEndedWithoutMemory) {
  struct Case {
    int buffer_limit;  // -1: no limit
    bool ends_for_memory;
  };
  for (const Case c : {Case{-1, false}, Case{5, true}}) {
    SCOPED_TRACE(c.buffer_limit);
    reset_program_state();
    out.output = stdout;
    const std::vector<int> w = {1, 2, 3, 4, 5, 6};
    load_cells({{1, 1, 1, 1, 1, 1}, {2, 2, 1, 1, 1, 1}, {2, 2, 2, 1, 1, 1}, {2, 2, 2, 2, 2, 1}, {2, 2, 2, 2, 2, 2}},
               "", w);
    resize_store(3);
    store.max_start_trees = 3;
    set_tree("(0 (1 (2 (3 4))))");
    put_tree(0);
    tree_buffer_limit = c.buffer_limit;
    std::string screen;
    run_handler(cmd_nixwts, "nixwts", "2;\n", &screen);
    tree_buffer_limit = -1;
    EXPECT_EQ(contains(screen, "***Not enough memory to do more replications\n"), c.ends_for_memory) << screen;
    EXPECT_TRUE(contains(screen, "Best length hit ")) << screen;
    EXPECT_EQ(store.capacity, 3);
    EXPECT_EQ(store.maxtrees, 3);
    EXPECT_EQ(store.max_start_trees, 3);
    EXPECT_EQ(store.ntrees, 1);
    for (int i = 0; i < 6; i++) EXPECT_EQ(chars.weight[i], w[i]);
  }
}

}  // namespace
