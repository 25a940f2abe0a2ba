// The union-construct shortcut: its rows against explicit unions (also
// after the incremental updates of a clipping and their undoing), its kernel at every
// instruction-set level against the plain join test, union_tbr_search
// against tbr_search on random matrices (the same stored trees, in search
// and in command mode, and the same mult results), the switch and its
// allocation failures, and kollswap against enumerated shortest trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "interp/program_state.h"
#include "interp/storage.h"
#include "io/output.h"
#include "io/settings.h"
#include "length/join.h"
#include "length/kernels.h"
#include "length/length.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "platform/console.h"
#include "search/group_marks.h"
#include "search/search_state.h"
#include "search/swap_driver.h"
#include "search/swap_engine.h"
#include "search/union_construct.h"
#include "search/wagner.h"
#include "support/consensus.h"
#include "oracle.h"
#include "test_support.h"
#include "transcript.h"
#include "trees/tree_store.h"

namespace {

TAVO_TRANSCRIPT_CASES(UnionCases, "union");

class UnionConstructTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
  void TearDown() override {
    alloc_failure = {0, 0, 0};
    select_kernels(KERNELS_BEST);
    reset_program_state();
  }
};

// A random matrix of one of the kinds the searches must agree on.
struct Kind {
  int ntax, nchar, nstates, missing_pct, poly_pct;
  bool additive, weighted, poly;
  int suboptimal;
};

void load_kind(std::mt19937& rng, const Kind& k) {
  std::string kinds;
  std::vector<int> weights;
  for (int c = 0; c < k.nchar; c++) {
    kinds += k.additive && c % 3 == 0 ? 'a' : 'n';
    weights.push_back(k.weighted ? 1 + static_cast<int>(rng() % 4) : 1);
  }
  ASSERT_NO_FATAL_FAILURE(
      load_cells(random_cells(rng, k.ntax, k.nchar, k.nstates, k.missing_pct, k.poly_pct), kinds, weights));
  resize_store(5000);
  if (k.poly) status_flags |= collapse_unsupported;
  else status_flags &= ~collapse_unsupported;
  settings.suboptimal = k.suboptimal;
}

// A random tree in the working tree (taxon 0 beside the root).
void random_tree(std::mt19937& rng) {
  const int ntax = matrix.ntax;
  std::vector<int> pool;
  for (int x = 1; x < ntax; x++) pool.push_back(x);
  int next = ntax;
  while (pool.size() > 1) {
    const size_t i = rng() % pool.size();
    const int a = pool[i];
    pool.erase(pool.begin() + static_cast<long>(i));
    const size_t j = rng() % pool.size();
    const int b = pool[j];
    join_nodes(next, a, b);
    pool[j] = next++;
  }
  tree.root = 2 * ntax - 2;
  join_nodes(tree.root, 0, pool[0]);
  renumber_tree();
  status_flags |= has_current_tree;
}

// The union of the non-missing entries of the terminals below v, at
// compact position k.
StateSet explicit_union(int v, int k) {
  const int ch = compact_chars()[k];
  StateSet u = 0;
  for (int x = 0; x < matrix.ntax; x++) {
    bool below = false;
    for (int y = x; y != tree.root; y = tree.anc[y])
      if (tree.anc[y] == v) below = true;
    const StateSet e = ch < 0 ? MISSING : matrix.node_rows[x][ch];
    if (below && e != MISSING) u |= e;
  }
  return u;
}

void prepare_compact() {
  join_fast_prepare();
  tree_length();
  compact_order();
  compact_prepare_tree();
  compute_union_sets();
}

TEST_F(UnionConstructTest, UnionRowsHoldTheStatesBelowAndFollowEveryClipping) {
  std::mt19937 rng(5);
  // Missing entries in whole subtrees: a character missing in every taxon
  // but two contributes only theirs.
  ASSERT_NO_FATAL_FAILURE(load_kind(rng, {11, 40, 4, 40, 10, true, false, false, 0}));
  for (int round = 0; round < 3; round++) {
    random_tree(rng);
    prepare_compact();
    // The rows cover every counting position; the incremental update below
    // keeps the non-additive ones (the additive ones keep the whole tree's
    // states, more than the clipped tree's).
    const int root = tree.root, ntax = matrix.ntax, npos = compact_nonadditive_end();
    for (int v = ntax; v <= root; v++)
      for (int k = 0; k < compact_positions(); k++)
        ASSERT_EQ(union_construct.union_sets[v][k], explicit_union(v, k)) << v << " " << k;
    // Clip every node as the swappers do: the incremental update matches a
    // fresh computation, and so does the update after putting it back.
    std::vector<StateSet> kept;
    for (int c = 1; c < root; c++) {
      if (tree.anc[c] == root) continue;
      const CutClade cut = cut_clade(c);
      const int p = cut.p, g = cut.g;
      update_union_sets(g);
      auto snapshot = [&] {
        kept.clear();
        for (int v = ntax; v <= root; v++)
          if (v != p) kept.insert(kept.end(), union_construct.union_sets[v], union_construct.union_sets[v] + npos);
      };
      snapshot();
      const std::vector<StateSet> incremental = kept;
      const std::vector<StateSet> p_row(union_construct.union_sets[p], union_construct.union_sets[p] + npos);
      compute_union_sets();
      std::copy(p_row.begin(), p_row.end(), union_construct.union_sets[p]);  // p is out of the tree
      snapshot();
      ASSERT_EQ(incremental, kept) << "clipping " << c;
      put_clade_back(cut);
      restore_union_sets();
      // The rows are those of the whole tree again: a new walk changes
      // nothing.
      update_union_sets(g);
      EXPECT_EQ(union_construct.nundo, 0) << "clipping " << c;
      for (int v = ntax; v <= root; v++)
        for (int k = 0; k < npos; k++)
          ASSERT_EQ(union_construct.union_sets[v][k], explicit_union(v, k)) << "restored " << c;
    }
  }
}

TEST_F(UnionConstructTest, KernelGivesTheJoinTotalAndTheSubtreeBoundAtEveryLevel) {
  std::mt19937 rng(8);
  for (int variant = 0; variant < 4; variant++) {
    ASSERT_NO_FATAL_FAILURE(load_kind(rng, {14, 70 + 9 * variant, 5, 10, 10, variant % 2 == 1, variant >= 2, false, 0}));
    random_tree(rng);
    prepare_compact();
    const int ntax = matrix.ntax, root = tree.root, npos = compact_positions();
    const int16_t* pos_char = compact_chars();
    for (int level = KERNELS_PLAIN; level <= KERNELS_BEST; level++) {
      select_kernels(level);
      for (int trial = 0; trial < 300; trial++) {
        const int n = ntax + static_cast<int>(rng() % (root - ntax));  // internal, not the root
        const StateSet* S = compact_final(static_cast<int>(rng() % root));
        const StateSet* U = union_construct.union_sets[n];
        const StateSet* N = compact_final(n);
        // The positions where S misses both n's union and n's final set
        // cost on every branch below n, whether they cost on n's or not;
        // an additive one at least the states between S and the hull of
        // both (the pass counts up to 3 of them).
        int exact_b = 0;
        for (int k = 0; k < npos; k++) {
          const int ch = pos_char[k];
          if (ch < 0) continue;
          const unsigned h = U[k] | N[k];
          if (S[k] & h) continue;
          if (!(join_kind[ch] & JOIN_ADDITIVE)) {
            exact_b += chars.weight[ch];
            continue;
          }
          int s_low = 0, s_high = 0, h_low = 0, h_high = 0;
          for (int b = 0; b < 16; b++) {
            if (S[k] >> b & 1) s_high = b;
            if (h >> b & 1) h_high = b;
          }
          for (int b = 15; b >= 0; b--) {
            if (S[k] >> b & 1) s_low = b;
            if (h >> b & 1) h_low = b;
          }
          const int gap = s_high < h_low ? h_low - s_high : s_low > h_high ? s_low - h_high : 0;
          exact_b += std::min(gap, 3) * chars.weight[ch];  // counted up to 3
        }
        const int base = static_cast<int>(rng() % 20);
        // What makes it a bound: every branch below n costs at least that.
        for (int y = 0; y < root; y++) {
          int x = y;
          while (x != n && x != root) x = tree.anc[x];
          if (y != n && x == n) {
            ASSERT_GE(compact_join(S, y, base, 1 << 28), base + exact_b) << "below " << n;
          }
        }
        const int full = compact_join(S, n, base, 1 << 28);
        for (int bound : {base + exact_b, base + exact_b - 1, full, full - 1, base, 1 << 28}) {
          int below = 0;
          const int total = compact_union_join(S, n, U, base, bound, &below);
          if (base + exact_b > bound) {
            EXPECT_GT(below, bound) << "level " << level;
            EXPECT_LE(below, base + exact_b) << "level " << level;
          } else {
            EXPECT_EQ(below, base + exact_b) << "level " << level;
          }
          if (full <= bound) EXPECT_EQ(total, full) << "level " << level;
          else EXPECT_GT(total, bound) << "level " << level;
        }
      }
    }
  }
}

// The stored trees as arrays, in order.
std::vector<std::vector<uint16_t>> stored_trees() {
  std::vector<std::vector<uint16_t>> out;
  for (int k = 0; k < store.ntrees; k++) out.emplace_back(store.trees[k], store.trees[k] + matrix.nodes);
  return out;
}

// Swaps the same start tree with `swapper` in search mode; the trees it
// stores, in order, and their lengths.
std::pair<std::vector<std::vector<uint16_t>>, std::vector<int>> swap_from(const std::vector<uint16_t>& start,
                                                                        Swapper swapper) {
  store.ntrees = 0;
  first_new_tree = 0;
  std::copy(start.begin(), start.end(), store.trees[0]);
  set_tree_count(1);
  get_tree(0);
  store.maxtrees = store.capacity;
  swapper(0);
  auto trees = stored_trees();
  std::vector<int> lengths;
  for (int k = 0; k < store.ntrees; k++) {
    get_tree(k);
    lengths.push_back(tree_length());
  }
  return {trees, lengths};
}

TEST_F(UnionConstructTest, StoresExactlyTheTreesOfTbrSearch) {
  const std::vector<Kind> kinds = {
      {8, 12, 3, 0, 0, false, false, false, 0},   {8, 12, 4, 0, 0, true, false, true, 0},
      {9, 15, 4, 15, 15, false, true, false, 0},  {9, 15, 4, 15, 15, true, true, true, 0},
      {10, 14, 3, 5, 5, false, false, false, 1},  {10, 14, 3, 5, 5, true, true, true, 1},
      {16, 40, 4, 10, 10, true, true, false, 0},  {16, 40, 4, 10, 10, false, false, true, 0},
      {20, 60, 5, 30, 5, true, true, true, 0},    {12, 30, 2, 50, 0, false, false, false, 0},
  };
  std::mt19937 rng(2024);
  int compared = 0;
  for (size_t v = 0; v < kinds.size(); v++) {
    SCOPED_TRACE(v);
    ASSERT_NO_FATAL_FAILURE(load_kind(rng, kinds[v]));
    for (int start = 0; start < 3; start++) {
      // A Wagner tree and a random tree as starting points.
      if (start == 0) {
        settings.rseed = static_cast<int>(v) + 1;
        permute_taxa();
        ASSERT_GE(build_wagner(), 0);
        store.ntrees = 0;
        put_tree(0);
        restore_taxa();
      } else {
        random_tree(rng);
        store.ntrees = 0;
        put_tree(0);
      }
      // The walk meets the insertion points in its own order but acts on
      // them in tbr_search's: the same shorter trees are taken and the same
      // trees stored in the same order, also from a random tree.
      // The shortcut's walk is forced: on its own it leaves matrices with
      // more additive than non-additive characters to tbr_search's walk.
      const std::vector<uint16_t> begin(store.trees[0], store.trees[0] + matrix.nodes);
      const auto plain = swap_from(begin, tbr_search);
      const long long counted = swap_rearrangements;
      // The forced walk runs at every kernel level the processor has.
      for (const int walk : {UNION_WALK_ALWAYS, UNION_WALK_BY_MATRIX}) {
        for (int level = KERNELS_PLAIN; level <= KERNELS_BEST; level++) {
          if (walk == UNION_WALK_BY_MATRIX && level != KERNELS_BEST) continue;
          if (select_kernels(level) != level) continue;
          union_construct.walk = walk;
          const auto with_union = swap_from(begin, union_tbr_search);
          union_construct.walk = UNION_WALK_BY_MATRIX;
          select_kernels(KERNELS_BEST);
          EXPECT_GT(counted, 0);
          EXPECT_EQ(swap_rearrangements, 0) << "the shortcut counts no rearrangements";
          EXPECT_EQ(plain.first, with_union.first) << "start " << start << " walk " << walk << " level " << level;
          EXPECT_EQ(plain.second, with_union.second) << "start " << start << " walk " << walk << " level " << level;
        }
      }
      compared++;
    }
  }
  EXPECT_EQ(compared, 30);
}

// A matrix as xread text, with polymorphic and missing entries.
std::string matrix_text(std::mt19937& rng, int ntax, int nchar) {
  std::string text = "xread\n" + std::to_string(nchar) + " " + std::to_string(ntax) + "\n";
  for (int t = 0; t < ntax; t++) {
    text += "t" + std::to_string(t) + " ";
    for (int c = 0; c < nchar; c++) {
      const int r = static_cast<int>(rng() % 100);
      if (r < 8) text += "?";
      else if (r < 14) text += "[" + std::to_string(rng() % 2) + std::to_string(2 + rng() % 2) + "]";
      else text += std::to_string(rng() % 4);
    }
    text += "\n";
  }
  return text + ";\n";
}

// What a script prints: the lines of mult's and max*'s reports, and the
// trees it saved (sorted).
struct Outcome {
  std::vector<std::string> reports;
  std::vector<std::string> trees;
};

Outcome run_script(const std::string& script) {
  TempDir dir;
  const RunResult r = run_tavo(script, {}, dir.path);
  EXPECT_EQ(r.status, 0) << r.out;
  Outcome o;
  for (const std::string& line : progress_free_lines(r.out, true)) {
    if (line.find("replications had") != std::string::npos || line.find("retained") != std::string::npos)
      o.reports.push_back(line);
    const size_t at = line.find("Steps=");
    if (at != std::string::npos) o.reports.push_back(line.substr(at));
  }
  for (std::string line : lines_of(dir.read("t.tre"))) {
    // The separator after a tree: "*", or ";" after the last one.
    if (!line.empty() && (line.back() == '*' || line.back() == ';')) line.pop_back();
    o.trees.push_back(line);
  }
  std::sort(o.trees.begin(), o.trees.end());
  return o;
}

TEST_F(UnionConstructTest, CommandSearchesAndMultAgreeWithAndWithoutTheShortcut) {
  std::mt19937 rng(77);
  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE(round);
    const std::string text = matrix_text(rng, 12 + 3 * round, 25);
    const std::string settings_text = std::string(round % 2 ? "ccode -.;\npoly-;\n" : "poly=;\n") +
                                      (round == 3 ? "sub 1;\n" : "") + "hold 3000;\nrseed " +
                                      std::to_string(round + 3) + ";\n";
    const std::string search = "mult*6;\nmax*;\nsv* t.tre;\nzzz;\n";
    const Outcome without = run_script(text + settings_text + "uconst-;\n" + search);
    const Outcome with = run_script(text + settings_text + "uconst+;\n" + search);
    ASSERT_EQ(without.reports.size(), 4u);  // mult's two lines, max*'s filter and steps
    EXPECT_EQ(without.reports, with.reports);
    EXPECT_EQ(without.trees, with.trees);
    EXPECT_GT(with.trees.size(), 2u);
  }
}

TEST_F(UnionConstructTest, SwitchAndItsAllocationFailures) {
  std::string screen;
  ASSERT_NO_FATAL_FAILURE(load_cells(std::vector<std::vector<StateSet>>(6, {1, 2}), ""));
  EXPECT_EQ(union_construct.on, 1);
  EXPECT_EQ(tbr_swapper, &union_tbr_search);
  // The quiet codes print nothing; switching off gives every row back.
  alloc_failure = {-1, 0, 0};
  EXPECT_EQ(uconst_switch('1'), 1);
  EXPECT_EQ(alloc_failure.live, -(8 + 5));
  EXPECT_EQ(tbr_swapper, &tbr_search);
  EXPECT_EQ(union_construct.union_sets, nullptr);
  // Each allocation of the switch failing in turn: the shortcut stays off
  // and nothing is kept.
  for (int k = 1; k <= 8 + 5; k++) {
    SCOPED_TRACE(k);
    alloc_failure = {k, 0, 0};
    EXPECT_EQ(uconst_switch('0'), 0);
    EXPECT_EQ(alloc_failure.live, 0);
    EXPECT_EQ(union_construct.on, 0);
    EXPECT_EQ(tbr_swapper, &tbr_search);
    alloc_failure = {k, 0, 0};
    EXPECT_EQ(uconst_switch('+'), 0);
    EXPECT_EQ(alloc_failure.live, 0);
    EXPECT_EQ(union_construct.on, 0);
  }
  alloc_failure = {0, 0, 0};
  EXPECT_EQ(uconst_switch('0'), 1);
  EXPECT_EQ(union_construct.on, 1);
  EXPECT_EQ(tbr_swapper, &union_tbr_search);
}

TEST(UnionConstructMessages, FailedSwitchMessagesAndAMatrixReadWithoutTheShortcut) {
  // The messages of a failed switch, through the real program: the
  // allocations cannot be made to fail there, so the messages are checked
  // in-process with the output captured.
  reset_program_state();
  ASSERT_NO_FATAL_FAILURE(load_cells(std::vector<std::vector<StateSet>>(6, {1, 2}), ""));
  uconst_switch('1');
  alloc_failure = {3, 0, 0};
  testing::internal::CaptureStdout();
  EXPECT_EQ(uconst_switch('+'), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not enough memory to use union-construct...\n");
  alloc_failure = {2, 0, 0};
  testing::internal::CaptureStdout();
  EXPECT_EQ(uconst_switch('0'), 0);
  const std::string warned = testing::internal::GetCapturedStdout();
  EXPECT_EQ(warned, "***WARNING: not enough memory to use union-construct shortcut...\n");
  alloc_failure = {0, 0, 0};
  EXPECT_EQ(union_construct.on, 0);
  // A matrix is still read when the shortcut cannot be had: the rows come
  // last, after every array of the storage table.
  release_data();
  matrix.ntax = 6;
  matrix.nchar = 2;
  matrix.nodes = 11;
  alloc_failure = {-1, 0, 0};
  ASSERT_EQ(allocate_data(), 1);
  status_flags |= matrix_loaded;
  const long long all = alloc_failure.made;
  release_data();
  matrix.ntax = 6;
  matrix.nchar = 2;
  matrix.nodes = 11;
  alloc_failure = {all, 0, 0};
  testing::internal::CaptureStdout();
  ASSERT_EQ(allocate_data(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "***WARNING: not enough memory to use union-construct shortcut...\n");
  status_flags |= matrix_loaded;
  EXPECT_EQ(union_construct.on, 0);
  EXPECT_EQ(tbr_swapper, &tbr_search);
  alloc_failure = {0, 0, 0};
  reset_program_state();
}

// Every tree over the loaded matrix (taxon 0 beside the root), its length
// and its groups.
void enumerate(std::vector<int>& parent, int next_taxon, int next_node,
               const std::function<void(const std::vector<int>&)>& visit) {
  const int ntax = matrix.ntax, root = 2 * ntax - 2;
  if (next_taxon == ntax) {
    visit(parent);
    return;
  }
  for (int n = 1; n < static_cast<int>(parent.size()); n++) {
    if (n == root || parent[n] < 0) continue;
    std::vector<int> q = parent;
    q[next_node] = q[n];
    q[n] = next_node;
    q[next_taxon] = next_node;
    enumerate(q, next_taxon + 1, next_node + 1, visit);
  }
}

// Makes the tree of parent links the working tree, renumbered.
void set_from_parent(const std::vector<int>& parent) {
  const int ntax = matrix.ntax, root = 2 * ntax - 2;
  for (int v = ntax; v <= root; v++) tree.desc_first[v] = -1;
  for (int v = 0; v < root; v++) {
    const int p = parent[v];
    if (tree.desc_first[p] < 0) tree.desc_first[p] = static_cast<int16_t>(v);
    else tree.desc_second[p] = static_cast<int16_t>(v);
    tree.anc[v] = static_cast<int16_t>(p);
  }
  tree.root = root;
  renumber_tree();
  status_flags |= has_current_tree;
}

std::set<uint32_t> groups_from(const std::vector<int>& parent) {
  const int ntax = matrix.ntax, root = 2 * ntax - 2;
  std::vector<uint32_t> below(parent.size(), 0);
  for (int x = 0; x < ntax; x++)
    for (int v = parent[x]; v != root; v = parent[v]) below[v] |= 1u << x;
  std::set<uint32_t> out;
  for (int v = ntax; v < root; v++) out.insert(below[v]);
  return out;
}

// The groups of the working tree left unmarked by mark_broken_groups.
std::set<uint32_t> unmarked_groups() {
  std::set<uint32_t> out;
  for (int v = matrix.ntax; v < tree.root; v++) {
    if (consensus_flags[v]) continue;
    uint32_t g = 0;
    for (int x = 0; x < matrix.ntax; x++)
      for (int y = tree.anc[x];; y = tree.anc[y]) {
        if (y == v) g |= 1u << x;
        if (y == tree.root) break;
      }
    out.insert(g);
  }
  return out;
}

TEST_F(UnionConstructTest, KollswapKeepsEveryGroupOfTheStrictConsensusOfTheShortestTrees) {
  std::mt19937 rng(404);
  int with_several = 0;
  for (int round = 0; round < 8; round++) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(load_kind(rng, {8, 9, 3, round % 3 ? 10 : 0, round % 2 ? 10 : 0, round % 2 == 0, round >= 4, false, 0}));
    const int ntax = matrix.ntax, root = 2 * ntax - 2;
    std::vector<int> start(2 * ntax - 1, -1);
    start[0] = root;
    start[ntax] = root;
    start[1] = ntax;
    start[2] = ntax;
    int best = 1 << 30;
    std::vector<std::vector<int>> shortest;
    enumerate(start, 3, ntax + 1, [&](const std::vector<int>& parent) {
      set_from_parent(parent);
      const int len = tree_length();
      if (len < best) {
        best = len;
        shortest.clear();
      }
      if (len == best) shortest.push_back(parent);
    });
    std::set<uint32_t> strict = groups_from(shortest[0]);
    for (const auto& t : shortest) {
      std::set<uint32_t> both;
      for (uint32_t g : groups_from(t))
        if (strict.count(g)) both.insert(g);
      strict = both;
    }
    if (shortest.size() > 1) with_several++;
    // Each shortest tree: the groups kollswap's walk leaves unmarked keep
    // the strict consensus; with a single shortest tree nothing is marked
    // unless an equally short neighbour exists, which it cannot.
    for (size_t k = 0; k < shortest.size() && k < 6; k++) {
      set_from_parent(shortest[k]);
      ASSERT_EQ(mark_broken_groups(), 1);
      const std::set<uint32_t> left = unmarked_groups();
      for (uint32_t g : strict) EXPECT_TRUE(left.count(g)) << "group " << g;
      if (shortest.size() > 1) continue;
      EXPECT_EQ(left.size(), static_cast<size_t>(ntax - 2)) << "nothing marked";
    }
  }
  EXPECT_GT(with_several, 2);
}

TEST_F(UnionConstructTest, KollswapInterruptedKeepsTheStoreConsistent) {
  std::mt19937 rng(12);
  ASSERT_NO_FATAL_FAILURE(load_kind(rng, {14, 20, 3, 10, 10, true, true, false, 0}));
  for (int k = 0; k < 4; k++) {
    random_tree(rng);
    put_tree(0);
  }
  std::vector<int> lengths;
  for (int k = 0; k < store.ntrees; k++) {
    get_tree(k);
    lengths.push_back(tree_length());
  }
  const uint32_t flags = status_flags;
  settings.break_mode = 1;
  // A pending Ctrl-C answers the first poll with a full stop.
  console_signals.interrupt_pending = 1;
  std::string screen;
  run_handler(cmd_kollswap, "kollswap", ";", &screen);
  console_signals.interrupt_pending = 0;
  EXPECT_EQ(settings.break_mode, 2);
  EXPECT_EQ(status_flags, flags);
  EXPECT_EQ(settings.trees_collapsed, 0);
  EXPECT_EQ(consensus_cache_state(), 0);
  EXPECT_FALSE(contains(screen, "(0 ")) << "no consensus is shown";
  EXPECT_EQ(store.ntrees, 4);
  for (int k = 0; k < store.ntrees; k++) {
    get_tree(k);
    EXPECT_EQ(tree_length(), lengths[k]) << k;
  }
}

}  // namespace
