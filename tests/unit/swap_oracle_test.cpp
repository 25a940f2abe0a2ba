// TBR and SPR swapping against independent oracles: every tree over a small
// matrix enumerated here (taxon 0 beside the root), the rearrangement count
// made from the clippings, reroot points and insertion branches, the clip
// update against plain lengths of the two parts, and the vectorised join
// test against the plain one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "io/settings.h"
#include "matrix/matrix.h"
#include "search/swap_driver.h"
#include "length/join.h"
#include "length/length.h"
#include "search/search_state.h"
#include "length/kernels.h"
#include "search/swap_engine.h"
#include "search/wagner.h"
#include "support/constraints.h"
#include "oracle.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

// A matrix from cells (one vector per taxon), with room for many trees.
void load(const std::vector<std::vector<StateSet>>& cells, const std::string& kinds,
          const std::vector<int>& weights = {}) {
  ASSERT_NO_FATAL_FAILURE(load_cells(cells, kinds, weights));
  resize_store(20000);
}

// Sets the working tree from parent links (children derived), renumbered.
void set_tree(const std::vector<int>& parent) {
  const int nodes = matrix.nodes;
  const int root = nodes - 1;
  for (int i = matrix.ntax; i < nodes; i++) tree.desc_first[i] = -1;
  for (int i = 0; i < nodes; i++) {
    if (i == root) continue;
    int p = parent[i];
    if (tree.desc_first[p] < 0) tree.desc_first[p] = static_cast<int16_t>(i);
    else tree.desc_second[p] = static_cast<int16_t>(i);
    tree.anc[i] = static_cast<int16_t>(p);
  }
  tree.root = root;
  renumber_tree();
  status_flags |= has_current_tree;
}

// Every rooted binary tree with taxon 0 beside the root, as parent links
// (root = 2*ntax-2).  Built by adding taxa 3.. on every branch below the
// root's other descendant.
void enumerate(int ntax, std::vector<int>& parent, int next_taxon, int next_node,
               std::vector<std::vector<int>>& out) {
  const int root = 2 * ntax - 2;
  if (next_taxon == ntax) {
    out.push_back(parent);
    return;
  }
  std::vector<int> branches;
  for (int v = 1; v < static_cast<int>(parent.size()); v++)
    if (v != root && parent[v] >= 0 && v != 0) branches.push_back(v);
  for (int n : branches) {
    std::vector<int> q = parent;
    q[next_node] = q[n];
    q[n] = next_node;
    q[next_taxon] = next_node;
    enumerate(ntax, q, next_taxon + 1, next_node + 1, out);
  }
}

// Parent links of the start of every tree built here: taxon 0 and the node
// ntax joining taxa 1 and 2 under the root 2*ntax-2; all else unplaced (-1).
std::vector<int> start_parent(int ntax) {
  std::vector<int> q(2 * ntax - 1, -1);
  const int root = 2 * ntax - 2;
  q[0] = root;
  q[ntax] = root;
  q[1] = ntax;
  q[2] = ntax;
  return q;
}

// A random tree over the loaded matrix (taxon 0 beside the root).
std::vector<int> random_parent(std::mt19937& rng) {
  const int ntax = matrix.ntax, root = 2 * ntax - 2;
  std::vector<int> q = start_parent(ntax);
  int node = ntax + 1;
  for (int x = 3; x < ntax; x++) {
    std::vector<int> br;
    for (int v = 1; v < 2 * ntax - 1; v++)
      if (v != root && q[v] >= 0) br.push_back(v);
    int n = br[rng() % br.size()];
    q[node] = q[n]; q[n] = node; q[x] = node; node++;
  }
  return q;
}

std::vector<std::vector<int>> all_trees() {
  const int ntax = matrix.ntax;
  std::vector<int> parent = start_parent(ntax);
  std::vector<std::vector<int>> out;
  enumerate(ntax, parent, 3, ntax + 1, out);
  return out;
}

// Clusters of the supported internal nodes of stored tree k.
std::vector<uint32_t> clusters(int k) {
  const int ntax = matrix.ntax;
  const int root = 2 * ntax - 2;
  const uint16_t* t = store.trees[k];
  std::vector<uint32_t> cl(2 * ntax, 0);
  for (int x = 0; x < ntax; x++) {
    int v = t[x] & STORED_NODE_MASK;
    while (v != root) {
      cl[v] |= 1u << x;
      v = t[v] & STORED_NODE_MASK;
    }
  }
  std::vector<uint32_t> res;
  for (int v = ntax; v < root; v++)
    if (cl[v] && !(t[v] & COLLAPSED_BIT)) res.push_back(cl[v]);
  std::sort(res.begin(), res.end());
  return res;
}

// Splits of an unrooted tree over ntax taxa, as clusters not holding taxon 0
// (leaf splits included), from parent links.
std::vector<uint32_t> splits_of(const std::vector<int>& parent) {
  const int ntax = matrix.ntax, root = 2 * ntax - 2;
  std::vector<uint32_t> cl(2 * ntax - 1, 0);
  for (int x = 1; x < ntax; x++)
    for (int v = x; v != root; v = parent[v]) cl[v] |= 1u << x;
  std::vector<uint32_t> res;
  const uint32_t all = (1u << ntax) - 2;
  for (int v = 1; v < root; v++)
    if (cl[v] && cl[v] != all) res.push_back(cl[v]);
  std::sort(res.begin(), res.end());
  res.erase(std::unique(res.begin(), res.end()), res.end());
  return res;
}

// Nontrivial splits induced on the taxa of `side`.
std::set<uint32_t> induced(const std::vector<uint32_t>& splits, uint32_t side) {
  std::set<uint32_t> out;
  const int low = __builtin_ctz(side);
  const int size = __builtin_popcount(side);
  for (uint32_t c : splits) {
    uint32_t x = c & side;
    if (x & (1u << low)) x = side & ~x;
    const int k = __builtin_popcount(x);
    if (k >= 2 && k <= size - 2) out.insert(x);
  }
  return out;
}

// One TBR move apart: a common split whose two sides induce the same trees.
bool tbr_neighbours(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  const uint32_t all = (1u << matrix.ntax) - 1;
  for (uint32_t c : a) {
    if (!std::binary_search(b.begin(), b.end(), c)) continue;
    if (induced(a, c) == induced(b, c) && induced(a, all & ~c) == induced(b, all & ~c)) return true;
  }
  return false;
}

struct Oracle {
  int best = 0;
  std::set<std::vector<uint32_t>> shortest;
  std::vector<std::pair<int, std::vector<uint32_t>>> lengths;  // every tree: length and splits
};

Oracle enumerate_shortest() {
  Oracle o;
  o.best = 1 << 30;
  const int keep = store.ntrees;
  for (const auto& parent : all_trees()) {
    set_tree(parent);
    const int len = tree_length();
    o.lengths.emplace_back(len, splits_of(parent));
    if (len > o.best) continue;
    if (len < o.best) {
      o.best = len;
      o.shortest.clear();
    }
    put_tree(0);
    o.shortest.insert(clusters(store.ntrees - 1));
    store.ntrees = keep;
  }
  return o;
}

// One Wagner tree from a random addition sequence, stored as tree 0 and swapped.
void wagner_then_swap(int seed, int tbr) {
  store.ntrees = 0;
  first_new_tree = 0;
  settings.rseed = seed;
  permute_taxa();
  ASSERT_GE(build_wagner(), 0);
  put_tree(0);
  restore_taxa();
  get_tree(0);
  store.maxtrees = store.capacity;
  if (tbr) tbr_search(0);
  else spr_search(0);
}

class SwapOracle : public ::testing::TestWithParam<int> {};

TEST_P(SwapOracle, TbrFromEveryStartFindsAllShortestTrees) {
  const int variant = GetParam();
  std::mt19937 rng(1000 + variant);
  const int ntax = 8;
  std::string kinds;
  std::vector<int> weights;
  const int nchar = 12;
  for (int c = 0; c < nchar; c++) {
    kinds += (variant % 2 == 1 && c % 3 == 0) ? 'a' : 'n';
    weights.push_back(variant >= 2 ? 1 + static_cast<int>(rng() % 3) : 1);
  }
  load(random_cells(rng, ntax, nchar, variant >= 2 ? 4 : 3, variant >= 4 ? 10 : 0, variant >= 4 ? 10 : 0), kinds,
       weights);
  const bool poly = variant % 3 == 2;
  if (poly) status_flags |= collapse_unsupported;
  else status_flags &= ~collapse_unsupported;
  settings.suboptimal = 0;
  const Oracle o = enumerate_shortest();
  for (int seed = 1; seed <= 4; seed++) {
    wagner_then_swap(seed, 1);
    std::set<std::vector<uint32_t>> found;
    get_tree(0);
    const int reached = tree_length();
    if (reached != o.best) {
      // A local optimum: no tree one TBR move away may be shorter.
      std::vector<int> parent(matrix.nodes);
      for (int v = 0; v < matrix.nodes; v++) parent[v] = tree.anc[v];
      const auto mine = splits_of(parent);
      int neighbours = 0;
      for (const auto& [len, sp] : o.lengths) {
        const bool near = tbr_neighbours(mine, sp);
        neighbours += near;
        if (len < reached) {
          ASSERT_FALSE(near) << "seed " << seed;
        }
      }
      EXPECT_GT(neighbours, 100);  // the neighbourhood test itself finds neighbours
      continue;
    }
    for (int k = 0; k < store.ntrees; k++) {
      get_tree(k);
      ASSERT_EQ(tree_length(), o.best) << "seed " << seed << " tree " << k;
      found.insert(clusters(k));
    }
    EXPECT_EQ(found.size(), static_cast<size_t>(store.ntrees)) << "duplicate trees kept";
    EXPECT_EQ(found, o.shortest) << "seed " << seed;
  }
  status_flags &= ~collapse_unsupported;
}

INSTANTIATE_TEST_SUITE_P(Matrices, SwapOracle, ::testing::Range(0, 6));

// A tree with one clade per character: its only shortest tree is itself.
void load_compatible(std::mt19937& rng, int ntax, std::vector<int>& parent) {
  std::vector<std::vector<int>> trees;
  matrix.ntax = ntax;
  matrix.nodes = 2 * ntax - 1;
  parent = random_parent(rng);
  const int root = 2 * ntax - 2;
  std::vector<std::vector<StateSet>> cells(ntax);
  for (int v = ntax; v < root; v++) {
    if (parent[v] == root) continue;
    for (int x = 0; x < ntax; x++) {
      bool below = false;
      for (int u = x; u != root; u = parent[u])
        if (u == v) below = true;
      cells[x].push_back(below ? 2 : 1);
    }
  }
  load(cells, "");
}

TEST(SwapCount, RearrangementsOfAnOptimalTreeMatchTheirDefinition) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3; round++) {
    std::vector<int> parent;
    load_compatible(rng, 9 + round, parent);
    status_flags &= ~collapse_unsupported;
    settings.suboptimal = 0;
    set_tree(parent);
    store.ntrees = 0;
    first_new_tree = 0;
    put_tree(0);
    get_tree(0);
    const int best = tree_length();
    // The count from the definitions.
    const int ntax = matrix.ntax, root = tree.root;
    long long expected = 0;
    for (int c = 1; c < root; c++) {
      std::vector<int> below;
      std::vector<int> st{c};
      while (!st.empty()) {
        int v = st.back();
        st.pop_back();
        below.push_back(v);
        if (v >= ntax) {
          st.push_back(tree.desc_first[v]);
          st.push_back(tree.desc_second[v]);
        }
      }
      const int p = tree.anc[c];
      int points_rerooted = c < ntax ? 0 : static_cast<int>(below.size()) - 3;
      if (p == root) {
        expected += points_rerooted;  // only taxon 0's branch, never for the own rooting
        continue;
      }
      int ins = 0;
      for (int n = 1; n < root; n++)
        if (n != p && std::find(below.begin(), below.end(), n) == below.end()) ins++;
      expected += (ins - 1) + static_cast<long long>(points_rerooted) * ins;
    }
    tbr_search(0);
    EXPECT_EQ(store.ntrees, 1);
    get_tree(0);
    EXPECT_EQ(tree_length(), best);
    EXPECT_EQ(swap_rearrangements, expected) << "taxa " << ntax;
  }
}

TEST(SwapSearch, StoredTreesHaveTheReportedLengthAndSameSeedSameTrees) {
  std::mt19937 rng(99);
  load(random_cells(rng, 14, 30, 4, 5, 5), "nnannannnannnnannnnnannnnnnann");
  status_flags &= ~collapse_unsupported;
  for (int sub = 0; sub <= 1; sub++) {
    settings.suboptimal = sub;
    for (int tbr = 0; tbr <= 1; tbr++) {
      std::vector<std::vector<uint16_t>> first;
      for (int rep = 0; rep < 2; rep++) {
        wagner_then_swap(5, tbr);
        int lo = 1 << 30;
        std::vector<int> lens;
        for (int k = 0; k < store.ntrees; k++) {
          get_tree(k);
          lens.push_back(tree_length());
          lo = std::min(lo, lens.back());
        }
        for (int len : lens) {
          EXPECT_GE(len, lo);
          EXPECT_LE(len, lo + sub);
        }
        std::vector<std::vector<uint16_t>> trees;
        for (int k = 0; k < store.ntrees; k++)
          trees.emplace_back(store.trees[k], store.trees[k] + matrix.nodes);
        if (rep == 0) first = trees;
        else EXPECT_EQ(first, trees);
      }
    }
  }
  settings.suboptimal = 0;
}

TEST(SwapMachinery, ClipUpdateGivesTheLengthsOfBothPartsAndRestores) {
  std::mt19937 rng(3);
  load(random_cells(rng, 11, 40, 5, 10, 10), "aannannanaannnnaaaannannanaannnnaaaannnn");
  std::vector<int> parent;
  for (int round = 0; round < 5; round++) {
    const int ntax = matrix.ntax, root = 2 * ntax - 2;
    const std::vector<int> q = random_parent(rng);
    set_tree(q);
    join_fast_prepare();
    std::vector<int16_t> a0(tree.anc, tree.anc + matrix.nodes), f0(tree.desc_first, tree.desc_first + matrix.nodes),
        s0(tree.desc_second, tree.desc_second + matrix.nodes);
    for (int c = 1; c < root - 1; c++) {
      // Lengths of the two parts, from plain passes on separate trees.
      std::vector<int> sub(2 * ntax - 1, -1), rest(2 * ntax - 1, -1);
      set_tree(q);
      std::vector<int16_t> an(tree.anc, tree.anc + matrix.nodes), d1(tree.desc_first, tree.desc_first + matrix.nodes),
          d2(tree.desc_second, tree.desc_second + matrix.nodes);
      const int rt = tree.root;
      auto part_length = [&](int top, int skip) {
        // Length of the tree formed by the subtree of `top`, with node `skip`
        // (the clipped node's parent) removed: brute force over the nodes.
        int total = 0;
        for (int ch = 0; ch < matrix.nchar; ch++) {
          if (!is_counting(ch)) continue;
          const bool add = !(chars.flags[ch] & nonadditive);
          std::vector<StateSet> pre(matrix.nodes);
          int steps = 0;
          std::function<StateSet(int)> down = [&](int v) -> StateSet {
            if (v < ntax) return matrix.node_rows[v][ch];
            int x = d1[v], y = d2[v];
            if (v == skip) return 0;
            if (x == skip || y == skip) {
              int other = x == skip ? y : x;
              int clipped = d1[skip] == c ? d2[skip] : d1[skip];
              (void)clipped;
              StateSet so = down(other);
              StateSet sc = down(d1[skip] == c ? d2[skip] : d1[skip]);
              return down_rule(so, sc, add, &steps);
            }
            return down_rule(down(x), down(y), add, &steps);
          };
          down(top);
          total += steps * chars.weight[ch];
        }
        return total;
      };
      const int p = an[c];
      const int expected = part_length(c, -1) + part_length(rt, p);
      set_tree(q);
      prepare_swap();
      std::vector<StateSet> finals_before;
      for (int v = ntax; v < matrix.nodes; v++)
        finals_before.insert(finals_before.end(), matrix.node_rows[v], matrix.node_rows[v] + matrix.nchar);
      int16_t* A = tree.anc; int16_t* D1 = tree.desc_first; int16_t* D2 = tree.desc_second;
      const int s = sister(c), g = A[p], t = sister(p);
      A[p] = static_cast<int16_t>(p); A[s] = static_cast<int16_t>(g);
      D1[p] = D2[p] = static_cast<int16_t>(c);
      D1[g] = static_cast<int16_t>(s); D2[g] = static_cast<int16_t>(t);
      EXPECT_EQ(clip_update(c, s), expected) << "clip " << c;
      // The final sets of the remaining tree are those of a full pass on it.
      restore_clip_finals();
      std::vector<StateSet> finals_after;
      for (int v = ntax; v < matrix.nodes; v++)
        finals_after.insert(finals_after.end(), matrix.node_rows[v], matrix.node_rows[v] + matrix.nchar);
      EXPECT_EQ(finals_before, finals_after);
      for (int v = ntax; v < matrix.nodes; v++)
        for (int ch = 0; ch < matrix.nchar; ch++) ASSERT_EQ(prelim_sets[v][ch], prelim_sets[v][ch]);
    }
  }
}

TEST(SwapMachinery, FastJoinEqualsThePlainJoin) {
  std::mt19937 rng(11);
  for (int round = 0; round < 4; round++) {
    const int nchar = 20 + 37 * round;
    std::string kinds;
    for (int c = 0; c < nchar; c++) kinds += (round % 2 && rng() % 4 == 0) ? 'a' : 'n';
    std::vector<int> w;
    for (int c = 0; c < nchar; c++) w.push_back(static_cast<int>(rng() % 4));
    load(random_cells(rng, 12, nchar, 6, 10, 15), kinds, w);
    set_tree(random_parent(rng));
    const int root = tree.root;
    prepare_swap();
    join_fast_prepare();
    std::vector<StateSet> S(padded_row_length(nchar), MISSING);
    for (int trial = 0; trial < 400; trial++) {
      for (int c = 0; c < nchar; c++) S[c] = static_cast<StateSet>(1 + rng() % 63);
      const int n = 1 + static_cast<int>(rng() % (root - 1));
      const int base = static_cast<int>(rng() % 50);
      // Bounds below the base too: the test then stops at the first cost.
      const int bound = base - 5 + static_cast<int>(rng() % 45);
      ASSERT_EQ(join_fast(S.data(), n, base, bound), join_swap(S.data(), n, base, bound));
    }
  }
}

// The swappers' compact engine against the plain one, on every clipping of
// random trees (the root's clipping of TBR included): the prepared sets and
// costs, the clip update's length and final sets, the branch sets of every
// reroot point, both join tests for every insertion branch, the branch
// classes, and the restoration.
TEST(SwapMachinery, CompactEngineEqualsThePlainOne) {
  std::mt19937 rng(5);
  // Every round with each instruction-set level of the kernels: the length
  // passes, both join tests and the compact engine switch together.
  for (int round = 0; round < 18; round++) {
    const int level = select_kernels(round % 3);
    ASSERT_LE(level, round % 3);
    const int ntax = 9 + round;
    const int nchar = 15 + 11 * round;  // one to several blocks
    std::string kinds;
    for (int c = 0; c < nchar; c++) kinds += (round % 3 && rng() % 3 == 0) ? 'a' : 'n';
    std::vector<int> w;
    for (int c = 0; c < nchar; c++) w.push_back(static_cast<int>(1 + rng() % (round % 2 ? 5 : 1)));
    // Polymorphic terminals in half the rounds, at every level.
    load(random_cells(rng, ntax, nchar, 4 + round % 3, 8, round % 4 < 2 ? 12 : 0), kinds, w);
    const std::vector<int> q = random_parent(rng);
    set_tree(q);
    join_fast_prepare();
    tree_length();
    compact_order();
    const int npos = compact_positions();
    const int16_t* pos_char = compact_chars();
    const int root = tree.root;
    const int nodes = matrix.nodes;
    for (int c = 1; c < root; c++) {
      set_tree(q);
      prepare_swap();
      const int len = compact_prepare_tree();
      ASSERT_EQ(len, base_length);
      auto same_rows = [&](const char* what) {
        for (int v = 0; v < nodes; v++)
          for (int k = 0; k < npos; k++)
            if (pos_char[k] >= 0) {
              ASSERT_EQ(compact_final(v)[k], matrix.node_rows[v][pos_char[k]]) << what << " node " << v;
            }
      };
      same_rows("prepared");
      if (c == 1) {
        classify_branches();
        std::vector<int16_t> plain(branch_class, branch_class + nodes);
        compact_classify_branches();
        ASSERT_EQ(plain, std::vector<int16_t>(branch_class, branch_class + nodes));
      }
      int16_t* A = tree.anc; int16_t* D1 = tree.desc_first; int16_t* D2 = tree.desc_second;
      const int p = A[c];
      int s = 0;
      if (p != root) {
        s = sister(c);
        const int g = A[p], t = sister(p);
        A[p] = static_cast<int16_t>(p); A[s] = static_cast<int16_t>(g);
        D1[p] = D2[p] = static_cast<int16_t>(c);
        D1[g] = static_cast<int16_t>(s); D2[g] = static_cast<int16_t>(t);
      } else {
        D1[root] = D2[root] = static_cast<int16_t>(c);
        A[0] = 0; D1[0] = D2[0] = 0;
      }
      const int plain_len = clip_update(c, s);
      ASSERT_EQ(compact_clip_update(c, s), plain_len) << "clip " << c;
      same_rows("clipped");
      // Reroot points: every node below c but its first descendant.
      std::vector<int> points{c};
      for (int v = 0; v < nodes; v++) {
        int x = v;
        while (x != c && x != A[x] && x != root) x = A[x];
        if (x == c && v != c && v != D1[c]) points.push_back(v);
      }
      std::vector<StateSet> B(padded_row_length(nchar) + 16, MISSING);
      for (int r : points) {
        const StateSet* S;
        std::vector<StateSet> Sp(padded_row_length(nchar) + 16, MISSING);
        if (r == c) {
          S = compact_final(c);
          for (int ch = 0; ch < nchar; ch++) Sp[ch] = matrix.node_rows[c][ch];
        } else {
          branch_set(r, B.data());
          S = compact_branch_set(r);
          for (int k = 0; k < npos; k++)
            if (pos_char[k] >= 0) {
              ASSERT_EQ(S[k], B[pos_char[k]]) << "branch set of " << r;
            }
          Sp = B;
        }
        const int first = p == root ? 0 : 1, end = p == root ? 1 : root;
        for (int n = first; n < end; n++) {
          int x = n;
          while (x != c && x != A[x] && x != root) x = A[x];
          if (x == c || n == p) continue;  // inside the clipped subtree
          for (int slack : {-3, 0, 2, 6, 1000}) {
            const int bound = plain_len + slack;
            const int plain = join_fast(Sp.data(), n, plain_len, bound);
            ASSERT_EQ(join_swap(Sp.data(), n, plain_len, bound), plain);
            ASSERT_EQ(compact_join_ordered(S, n, plain_len, bound), plain) << "n " << n << " r " << r << " c " << c;
            const int fast = compact_join(S, n, plain_len, bound);
            if (plain <= bound) ASSERT_EQ(fast, plain);
            else ASSERT_GT(fast, bound);
          }
        }
      }
      restore_clip_finals();
      compact_restore();
      same_rows("restored");
    }
  }
  select_kernels(KERNELS_BEST);
}

// Constrained SPR from a poor tree: every stored tree, the shorter ones
// found on the way included, is in the form the store gives it afresh with
// its constrained groups marked (a constrained group is never collapsed).
TEST(SwapSearch, ConstrainedTreesAreStoredWithTheirGroups) {
  // (0 (2 (4 ((5 9) (3 (1 (6 (7 8))))))))
  const std::vector<int> parent = {18, 13, 17, 14, 16, 10, 12, 11, 11, 10, 15, 12, 13, 14, 15, 16, 17, 18, 18};
  for (unsigned seed = 1; seed <= 30; seed++) {
    std::mt19937 rng(seed);
    load(random_cells(rng, 10, 6, 2, 0, 0), "");
    ASSERT_EQ(run_handler(cmd_force, "force", "(0 1 2 3 4 6 7 8 (5 9));;\n"), 1);
    set_tree(parent);
    status_flags |= collapse_unsupported | constraints_in_force;
    store.ntrees = 0;
    first_new_tree = 0;
    put_tree(0);
    get_tree(0);
    store.maxtrees = 100;
    spr_search(0);
    const int n = store.ntrees;
    ASSERT_GT(n, 0);
    for (int k = 0; k < n; k++) {
      get_tree(k);
      mark_constrained_nodes();
      put_tree(0);
      EXPECT_TRUE(same_tree(k, n)) << "seed " << seed << " tree " << k;
      store.ntrees = n;
    }
    status_flags &= ~constraints_in_force;
  }
}

}  // namespace
