// The Wagner tree builder and the join test against independent oracles:
// a minimum-cost state assignment (dynamic programming over states 0-9) for
// tree lengths, and a greedy builder written here that prices every branch
// by brute force and follows the same addition order, candidate order, scan
// direction and tie rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "held_matrix.h"
#include "interp/program_state.h"
#include "io/settings.h"
#include "interp/storage.h"
#include "matrix/matrix.h"
#include "length/join.h"
#include "length/length.h"
#include "search/wagner.h"
#include "oracle.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

// Loads a matrix given as one text row per taxon: digits, '?' for missing,
// "[..]" for a set of states.  kinds: 'a' additive, 'n' non-additive, per
// character (missing: all non-additive).
void load(const std::vector<std::string>& rows, const std::string& kinds = "") {
  const int ntax = static_cast<int>(rows.size());
  std::vector<std::vector<StateSet>> cells(ntax);
  for (int t = 0; t < ntax; t++) {
    const std::string& r = rows[t];
    for (size_t i = 0; i < r.size(); i++) {
      if (r[i] == '?') {
        cells[t].push_back(MISSING);
      } else if (r[i] == '[') {
        StateSet s = 0;
        for (++i; r[i] != ']'; i++) s |= static_cast<StateSet>(1u << (r[i] - '0'));
        cells[t].push_back(s);
      } else {
        cells[t].push_back(static_cast<StateSet>(1u << (r[i] - '0')));
      }
    }
  }
  load_cells(cells, kinds);
}

// Exact length of a tree given by parent links (children lists derived),
// over the counting characters, by minimum-cost assignment of states.
struct Shape {
  std::vector<int> parent;  // -1 for the root
  std::vector<int> first, second;
  int root = -1;
};

int exact_length(const Shape& s) {
  const OracleTree t{matrix.ntax, s.root, s.first, s.second};
  int total = 0;
  for (int c = 0; c < matrix.nchar; c++)
    if (is_counting(c)) total += chars.weight[c] * oracle_length(t, matrix_column(c), column_additive(c));
  return total;
}

// The builder's rules with brute-force pricing: start (0,(n-1,n-2)), add
// n-3 ... 1, candidates breadth first below the root's other descendant,
// one random number per taxon for the scan direction, first cheapest wins.
Shape greedy_oracle(int rseed) {
  const int ntax = matrix.ntax;
  Shape s;
  s.parent.assign(2 * ntax - 1, -1);
  s.first.assign(2 * ntax - 1, -1);
  s.second.assign(2 * ntax - 1, -1);
  const int root = 2 * ntax - 2;
  s.root = root;
  auto link = [&](int p, int a, int b) {
    s.first[p] = a;
    s.second[p] = b;
    s.parent[a] = p;
    s.parent[b] = p;
  };
  link(root, 0, ntax);
  link(ntax, ntax - 1, ntax - 2);
  random_seed(static_cast<uint32_t>(rseed));
  int next = ntax;
  for (int t = ntax - 3; t > 0; t--) {
    std::vector<int> cand{s.second[root]};
    for (size_t q = 0; q < cand.size(); q++)
      if (cand[q] >= ntax) {
        cand.push_back(s.first[cand[q]]);
        cand.push_back(s.second[cand[q]]);
      }
    if (!(random_draw() & 1)) std::reverse(cand.begin(), cand.end());
    int best = -1, chosen = -1;
    const int v = ++next;
    for (int n : cand) {
      Shape trial = s;
      int p = trial.parent[n];
      int sis = trial.first[p] == n ? trial.second[p] : trial.first[p];
      trial.first[v] = n;
      trial.second[v] = t;
      trial.parent[n] = v;
      trial.parent[t] = v;
      trial.parent[v] = p;
      trial.first[p] = sis;
      trial.second[p] = v;
      int len = exact_length(trial);
      if (best < 0 || len < best) {
        best = len;
        chosen = n;
      }
    }
    int p = s.parent[chosen];
    int sis = s.first[p] == chosen ? s.second[p] : s.first[p];
    link(v, chosen, t);
    s.parent[v] = p;
    s.first[p] = sis;
    s.second[p] = v;
  }
  return s;
}

Shape current_shape() {
  const int ntax = matrix.ntax;
  Shape s;
  s.parent.assign(2 * ntax - 1, -1);
  s.first.assign(2 * ntax - 1, -1);
  s.second.assign(2 * ntax - 1, -1);
  s.root = tree.root;
  for (int i = ntax; i <= tree.root; i++) {
    s.first[i] = tree.desc_first[i];
    s.second[i] = tree.desc_second[i];
    s.parent[s.first[i]] = i;
    s.parent[s.second[i]] = i;
  }
  return s;
}

// The groups of a tree as taxon bit masks (taxa relabelled through `label`).
std::set<uint64_t> clusters(const Shape& s, const std::vector<int>& label = {}) {
  const int ntax = matrix.ntax;
  std::set<uint64_t> out;
  std::vector<uint64_t> mask(s.parent.size(), 0);
  for (int t = 0; t < ntax; t++) {
    uint64_t bit = 1ull << (label.empty() ? t : label[t]);
    for (int x = t; x != -1; x = s.parent[x]) mask[x] |= bit;
  }
  for (size_t x = ntax; x < s.parent.size(); x++)
    if (s.first[x] >= 0) out.insert(mask[x]);
  return out;
}

std::vector<std::string> random_rows(std::mt19937& rng, int ntax, const std::string& kinds) {
  std::vector<std::string> rows(ntax, std::string(kinds.size(), '0'));
  for (size_t c = 0; c < kinds.size(); c++) {
    int states = kinds[c] == 'a' ? 5 : 2;
    for (int t = 0; t < ntax; t++) rows[t][c] = static_cast<char>('0' + rng() % states);
  }
  return rows;
}

class WagnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    status_flags &= ~collapse_unsupported;  // poly off: no branch collapsed
  }
  void TearDown() override { reset_program_state(); }
};

// With exact state sets (binary characters, and additive ones, without
// missing or polymorphic entries) every insertion the builder makes is the
// first cheapest branch in its scan order, so the builder and the
// brute-force oracle build the same tree.
TEST_F(WagnerTest, EveryInsertionIsACheapestBranch) {
  std::mt19937 rng(20240611);
  const std::string kinds[] = {"nnnnnnnnnnnn", "aaaaaannnnnn", "aaaaaaaa"};
  int trees_checked = 0;
  for (int round = 0; round < 24; round++) {
    const int ntax = 5 + round % 6;
    load(random_rows(rng, ntax, kinds[round % 3]), kinds[round % 3]);
    settings.rseed = 1 + round * 17;
    const int len = build_wagner();
    ASSERT_GE(len, 0);
    EXPECT_EQ(len, tree_length());
    Shape built = current_shape();
    EXPECT_EQ(len, exact_length(built)) << "round " << round;
    Shape oracle = greedy_oracle(settings.rseed);
    EXPECT_EQ(clusters(built), clusters(oracle)) << "round " << round;
    EXPECT_TRUE(status_flags & has_current_tree);
    trees_checked++;
  }
  EXPECT_EQ(trees_checked, 24);
}

// The finished tree is in post-order numbering with taxon 0 at the root,
// and its length is the full length, also with polymorphic and missing
// entries where the carried length is only an estimate.
TEST_F(WagnerTest, FinishedTreeIsRenumberedAndMeasured) {
  std::mt19937 rng(7);
  for (int round = 0; round < 10; round++) {
    auto rows = random_rows(rng, 9, "nnnnaaaannnn");
    rows[2][1] = '?';
    rows[3][5] = '?';
    rows[4].replace(0, 1, "[01]");
    rows[5].replace(6, 1, "[13]");
    load(rows, "nnnnaaaannnn");
    settings.rseed = round + 3;
    const int len = build_wagner();
    ASSERT_GE(len, 0);
    const int root = 2 * matrix.ntax - 2;
    EXPECT_EQ(tree.root, root);
    EXPECT_EQ(tree.desc_first[root] == 0 || tree.desc_second[root] == 0, true);
    for (int i = matrix.ntax; i <= root; i++) {
      EXPECT_LT(tree.desc_first[i], i);
      EXPECT_LT(tree.desc_second[i], i);
    }
    EXPECT_EQ(len, exact_length(current_shape()));
  }
}

// Three taxa: the tree is (0,(2,1)) and no random number is drawn.
TEST_F(WagnerTest, ThreeTaxa) {
  load({"001", "011", "110"});
  settings.rseed = 5;
  random_seed(99);
  const int len = build_wagner();
  EXPECT_EQ(len, tree_length());
  EXPECT_EQ(clusters(current_shape()), (std::set<uint64_t>{0b111, 0b110}));
  EXPECT_EQ(tree.desc_first[4], 0);
  // The builder seeded the generator with rseed and drew nothing.
  EXPECT_EQ(random_state(), 5u);
}

// Matrix order: taxon 0, then the last, the second-to-last, ..., taxon 1.
// Here each new taxon fits one place only, so the tree is a comb that
// follows the addition order: (0,(1,(2,(3,(4,5))))).
TEST_F(WagnerTest, MatrixOrderAddsFromTheLastTaxon) {
  load({"00000", "10000", "11000", "11100", "11110", "11111"});
  for (int seed : {1, 2, 3, 10}) {
    settings.rseed = seed;
    const int len = build_wagner();
    EXPECT_EQ(len, 3);  // characters 1-3 change once each; 0 and 4 do not count
    std::set<uint64_t> want = {0b111111, 0b111110, 0b111100, 0b111000, 0b110000};
    EXPECT_EQ(clusters(current_shape()), want);
  }
}

// A taxon identical to one in the tree goes to the first zero-cost branch
// met in the scan direction: with taxa 1 and 2 identical to taxon 3, the
// direction decides whether they land next to taxon 3 or elsewhere only as
// the oracle says.
TEST_F(WagnerTest, IdenticalTaxonTakesTheFirstFreeBranch) {
  load({"0000", "1100", "1100", "1100", "0011", "0011"});
  for (int seed = 1; seed <= 8; seed++) {
    settings.rseed = seed;
    ASSERT_GE(build_wagner(), 0);
    EXPECT_EQ(clusters(current_shape()), clusters(greedy_oracle(seed))) << seed;
  }
}

// A bound below every possible length abandons the build.
TEST_F(WagnerTest, BoundAbandonsTheBuild) {
  load({"0000", "1100", "0110", "1011", "0101", "1110", "0111"});
  settings.rseed = 4;
  const int full = build_wagner();
  ASSERT_GT(full, 2);
  wagner_bound = full - 1;
  settings.rseed = 4;
  EXPECT_EQ(build_wagner(), -1);
  EXPECT_FALSE(status_flags & has_current_tree);
  wagner_bound = full;
  settings.rseed = 4;
  EXPECT_EQ(build_wagner(), full);
  wagner_bound = 0;
}

// permute_taxa keeps taxon 0 first and records a permutation of the rest;
// the same seed gives the same permutation and the same tree, and
// restore_taxa brings the rows back and relabels the stored tree.
TEST_F(WagnerTest, PermuteBuildRestore) {
  std::mt19937 rng(3);
  load(random_rows(rng, 10, "nnnnnnnnnnnnnnnn"));
  std::vector<std::vector<StateSet>> original(10);
  for (int t = 0; t < 10; t++) original[t].assign(matrix.node_rows[t], matrix.node_rows[t] + matrix.nchar);

  settings.rseed = 77;
  permute_taxa();
  std::vector<int> perm(taxon_perm, taxon_perm + 10);
  EXPECT_EQ(perm[0], 0);
  std::vector<int> sorted = perm;
  std::sort(sorted.begin(), sorted.end());
  for (int t = 0; t < 10; t++) EXPECT_EQ(sorted[t], t);
  for (int i = 0; i < 10; i++)
    EXPECT_TRUE(std::equal(original[perm[i]].begin(), original[perm[i]].end(), matrix.node_rows[i]));
  settings.rseed = 5;
  const int len = build_wagner();
  ASSERT_GE(len, 0);
  std::set<uint64_t> permuted_groups = clusters(current_shape(), perm);
  first_new_tree = store.ntrees;
  put_tree(0);
  restore_taxa();
  for (int t = 0; t < 10; t++)
    EXPECT_TRUE(std::equal(original[t].begin(), original[t].end(), matrix.node_rows[t]));
  ASSERT_EQ(store.ntrees, 1);
  get_tree(0);
  EXPECT_EQ(clusters(current_shape()), permuted_groups);
  EXPECT_EQ(tree_length(), len);

  // Same seeds, same permutation and same tree.
  settings.rseed = 77;
  permute_taxa();
  EXPECT_EQ(std::vector<int>(taxon_perm, taxon_perm + 10), perm);
  settings.rseed = 5;
  EXPECT_EQ(build_wagner(), len);
  EXPECT_EQ(clusters(current_shape(), perm), permuted_groups);
  first_new_tree = store.ntrees;
  restore_taxa();
}

// The join test against the length difference of the tree with a taxon
// attached, on random trees whose final sets are exact (binary and additive
// characters without missing or polymorphic entries).  Taxon 1 is left out
// of a random post-order tree of the others (root 2*ntax-3; the spare node
// 2*ntax-2 gets harmless links) and priced on every branch.
TEST_F(WagnerTest, JoinTestPricesAnInsertionExactly) {
  std::mt19937 rng(11);
  for (int round = 0; round < 30; round++) {
    const std::string kinds = round % 2 ? "aaaaaannnn" : "nnnnnnnnnn";
    const int ntax = 6 + round % 4;
    load(random_rows(rng, ntax, kinds), kinds);
    Shape rest;
    rest.parent.assign(2 * ntax - 1, -1);
    rest.first.assign(2 * ntax - 1, -1);
    rest.second.assign(2 * ntax - 1, -1);
    auto link = [&](Shape& s, int p, int a, int b) {
      s.first[p] = a;
      s.second[p] = b;
      s.parent[a] = p;
      s.parent[b] = p;
    };
    std::vector<int> pool;
    for (int t = 2; t < ntax; t++) pool.push_back(t);
    int next = ntax;
    const int last = join_at_random(pool, pick_in_turn(modulo_draw(rng)), [&](int a, int b) {
      link(rest, next, a, b);
      return next++;
    });
    const int root = next;
    ASSERT_EQ(root, 2 * ntax - 3);
    link(rest, root, 0, last);
    rest.root = root;
    const int spare = 2 * ntax - 2;
    for (int i = ntax; i <= spare; i++) {
      tree.desc_first[i] = static_cast<int16_t>(rest.first[i] < 0 ? 0 : rest.first[i]);
      tree.desc_second[i] = static_cast<int16_t>(rest.second[i] < 0 ? 0 : rest.second[i]);
    }
    for (int x = 0; x <= spare; x++)
      tree.anc[x] = static_cast<int16_t>(rest.parent[x] < 0 ? root : rest.parent[x]);
    tree.root = root;
    const int base = optimize_for_insertion();
    ASSERT_EQ(base, exact_length(rest));
    ASSERT_EQ(join_prepare(), 1);
    for (int n = 2; n < root; n++) {
      Shape trial = rest;
      const int q = trial.parent[n];
      if (trial.first[q] == n) trial.first[q] = spare; else trial.second[q] = spare;
      trial.parent[spare] = q;
      link(trial, spare, n, 1);
      const int want = exact_length(trial);
      EXPECT_EQ(join_swap(matrix.node_rows[1], n, base, 1 << 20), want) << round << " n=" << n;
      EXPECT_EQ(join_wagner(matrix.node_rows[1], n, base, 1 << 20), want) << round << " n=" << n;
      // With the bound below the total the test stops above the bound.
      if (want > base) EXPECT_GT(join_swap(matrix.node_rows[1], n, base, want - 1), want - 1);
      else EXPECT_EQ(join_swap(matrix.node_rows[1], n, base, base), base);
    }
  }
}

// The rule table of the join test on hand-set final sets: one character of
// weight 2; N the set of the branch's lower end n, A that of its ancestor.
TEST_F(WagnerTest, JoinTestRules) {
  load({"0", "1", "0", "1", "2"});
  struct Case {
    StateSet s, n, a;
    bool terminal, additive, poly;
    int swap_cost, wagner_cost;
  };
  const StateSet X = MISSING;
  const Case cases[] = {
      {0x1, 0x4, 0x3, false, false, false, 0, 0},    // S meets A
      {0x4, 0x4, 0x2, false, false, false, 0, 0},    // S meets N
      {0x4, 0x2, 0x1, false, false, false, 2, 2},    // non-additive change
      {0x1, 0x3, 0x6, true, false, true, 0, 2},      // polymorphic terminal, A not within N
      {0x1, 0x7, 0x6, true, false, true, 2, 2},      // polymorphic terminal, A within N
      {0x1, 0x3, 0x6, true, false, false, 0, 0},     // no polymorphic terminals: X is N
      {0x1, X, 0x2, true, false, false, 2, 2},       // missing terminal
      {0x4, 0x1, 0x10, false, true, false, 0, 0},    // additive, S between the ends
      {0x40, 0x1, 0x10, false, true, false, 4, 4},   // additive, 2 states above {0,4}
      {0x1, 0x20, 0x8, false, true, false, 6, 6},    // additive, 3 states below {3,5}
      {0x1, 0xC, 0x20, true, true, true, 6, 6},      // polymorphic additive terminal: nearest state 3
      {0x1, 0xC, 0x20, true, true, false, 4, 4},     // the same entry without the rule
      {0x1, X, 0x4, false, true, false, 4, 4},       // additive, missing end: from A
      {0x1, 0x6, 0x4, true, true, true, 4, 4},       // polymorphic additive terminal overlapping A: from A
      {0x1, 0x6, 0x4, true, true, false, 2, 2},      // the same entry without the rule: from {1,2}
  };
  int k = 0;
  for (const Case& c : cases) {
    chars.weight[0] = 2;
    chars.flags[0] = static_cast<uint16_t>(informative | (c.additive ? 0 : nonadditive));
    chars.polymorphic[0] = c.poly ? 1 : 0;
    matrix.informative_poly = c.poly ? 1 : 0;
    ASSERT_EQ(join_prepare(), 1);
    ASSERT_EQ(join_ncounting, 1);
    const int n = c.terminal ? 2 : 6;
    tree.anc[n] = 7;
    matrix.node_rows[n][0] = c.n;
    matrix.node_rows[7][0] = c.a;
    StateSet s[1] = {c.s};
    EXPECT_EQ(join_swap(s, n, 10, 1000), 10 + c.swap_cost) << "case " << k;
    EXPECT_EQ(join_wagner(s, n, 10, 1000), 10 + c.wagner_cost) << "case " << k;
    k++;
  }
  // An uncounted character is never priced.
  chars.flags[0] = nonadditive;
  ASSERT_EQ(join_prepare(), 1);
  EXPECT_EQ(join_ncounting, 0);
}

}  // namespace
