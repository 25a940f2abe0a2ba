// Clade moves on the current tree: every refusal, and permitted moves
// checked against the clusters the move should give, computed on sets of
// taxa.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <vector>

#include "io/settings.h"
#include "matrix/matrix.h"
#include "length/length.h"
#include "support/consensus.h"
#include "oracle.h"
#include "test_support.h"
#include "trees/clade_move.h"
#include "trees/tree_store.h"

namespace {

using Cluster = std::vector<char>;
using Clusters = std::set<Cluster>;

// The tree and matrix are global, so a Fixture must exist before the tree is touched and must
// outlive its use. It first frees arrays left from earlier, because their size depends on ntax.
struct Fixture {
  explicit Fixture(int ntax) {
    release_tree_arrays();
    matrix.ntax = ntax;
    matrix.nchar = 1;
    matrix.nodes = 2 * ntax - 1;
    EXPECT_EQ(allocate_tree_arrays(), 1);
  }
  ~Fixture() { release_tree_arrays(); }
};

// Node numbers run from 0 to nodes() - 1, taxa first: with 8 taxa there are 15 nodes, 0-7 the taxa
// and 8-14 internal.
int nodes() { return 2 * matrix.ntax - 1; }

// A random tree in renumbered form.
void random_tree(std::mt19937& rng) {
  const int ntax = matrix.ntax;
  std::vector<int> pool;
  // Taxon 0 stays out of the pool so that it can be joined last, directly at the root. With 4
  // taxa, 1-3 are joined by nodes 4 and 5, and the root 6 gets 0 and 5.
  for (int t = 1; t < ntax; t++) pool.push_back(t);
  int next = ntax;
  const int last = join_at_random(pool, pick_in_turn(modulo_draw(rng)), [&](int a, int b) {
    join_nodes(next, a, b);
    return next++;
  });
  tree.root = next;
  join_nodes(tree.root, 0, last);
  renumber_tree();
}

// Both sets need the same length, one flag per taxon. Equal sets count as subsets, which the
// refusal tests below use to cover a move onto itself.
bool subset(const Cluster& a, const Cluster& b) {
  for (size_t i = 0; i < a.size(); i++)
    if (a[i] && !b[i]) return false;
  return true;
}
// The first set is taken by value, so the caller's set stays as it was; join_sets works the same
// way.
Cluster minus(Cluster a, const Cluster& b) {
  for (size_t i = 0; i < a.size(); i++)
    if (b[i]) a[i] = 0;
  return a;
}
Cluster join_sets(Cluster a, const Cluster& b) {
  for (size_t i = 0; i < a.size(); i++)
    if (b[i]) a[i] = 1;
  return a;
}
int count(const Cluster& a) { return static_cast<int>(std::count(a.begin(), a.end(), 1)); }

// A copy of the global tree at the moment of construction. Snapshot() == before therefore compares
// the present tree with an earlier one, child order and the root's own anc entry included.
struct Snapshot {
  std::vector<int16_t> anc, f, s;
  int root;
  Snapshot() : anc(tree.anc, tree.anc + nodes()), f(tree.desc_first, tree.desc_first + nodes()),
               s(tree.desc_second, tree.desc_second + nodes()), root(tree.root) {}
  bool operator==(const Snapshot& o) const { return anc == o.anc && f == o.f && s == o.s && root == o.root; }
};

// The tree is valid (every node below the root is a child exactly once and
// reaches the root), taxon 0 hangs from the root.
void expect_valid_tree() {
  const int ntax = matrix.ntax;
  std::vector<int> seen(nodes(), 0);
  for (int i = ntax; i < nodes(); i++)
    for (int c : {tree.desc_first[i], tree.desc_second[i]}) {
      // A failed ASSERT leaves this helper but not the test that called it.
      ASSERT_EQ(tree.anc[c], i);
      seen[c]++;
    }
  for (int i = 0; i < nodes(); i++) ASSERT_EQ(seen[i], i == tree.root ? 0 : 1) << "node " << i;
  // Walking up from the taxa is enough: an internal node has two different children, so a ring of
  // internal nodes cut off from the root would have a taxon below it. The step limit ends the walk
  // in such a ring.
  for (int t = 0; t < ntax; t++) {
    int n = t, steps = 0;
    while (n != tree.root && steps++ < nodes()) n = tree.anc[n];
    ASSERT_EQ(n, tree.root);
  }
  EXPECT_EQ(tree.anc[0], tree.root);
}

// Renumbers the global tree, so node numbers noted before the call may mean other nodes
// afterwards; clusters can still be compared. Afterwards every child has a smaller number than its
// parent and the root has the highest.
void expect_renumbered_valid() {
  renumber_tree();
  expect_valid_tree();
  ASSERT_EQ(tree.root, 2 * matrix.ntax - 2);
  for (int i = matrix.ntax; i < nodes(); i++) {
    ASSERT_LT(tree.desc_first[i], i);
    ASSERT_LT(tree.desc_second[i], i);
  }
}

// Clusters after moving the clade A (whose parent's cluster is P) so that it
// becomes the sister of the clade B (as it is once A is cut out), where `inside` are the clusters that
// the clade A contributes (A itself included).
Clusters regraft(const Clusters& before, const Cluster& a, const Cluster& p, const Cluster& b_whole,
                 const Clusters& inside) {
  const Cluster b = minus(b_whole, a);  // b may be an ancestor of a
  Clusters out = inside;
  for (const Cluster& c : before) {
    // The parent's cluster goes because that node is taken out with the clade, and clusters within
    // A are replaced by `inside`, which may hold a different rooting of them.
    if (c == p || subset(c, a)) continue;
    Cluster d = minus(c, a);
    // Clusters that strictly contain B gain A, while B itself stays without it. Moving 4 onto 10
    // in the fixed tree: {4,5} is dropped, {4,5,6,7} loses 4 and gets it back as it contains
    // {6,7}, and {4,6,7} is added last.
    if (d != b && subset(b, d)) d = join_sets(d, a);
    out.insert(d);
  }
  out.insert(join_sets(a, b));
  return out;
}

// The clusters of clade x rerooted on the branch above y.
Clusters rerooted(int x, int y) {
  Cluster a = clade_taxa(x);
  if (x < matrix.ntax) return {};
  Clusters out = {a};
  for (int c = 0; c < nodes(); c++) {
    if (c == x || c < matrix.ntax || !subset(clade_taxa(c), a)) continue;
    Cluster cc = clade_taxa(c);
    Cluster yc = clade_taxa(y);
    // Clusters between y and x turn round: each becomes the rest of the clade, since the root now
    // lies on its other side. For x = 13 and y = 4, {4,5} becomes {1,2,3,6,7} and {4,5,6,7}
    // becomes {1,2,3}; clusters without y stay.
    if (y != x && c != y && subset(yc, cc)) out.insert(minus(a, cc)); else out.insert(cc);
  }
  if (y != x) {
    // The new root splits the clade into y and everything else, here {1,2,3,5,6,7} for y = 4.
    Cluster rest = minus(a, clade_taxa(y));
    if (count(rest) > 1) out.insert(rest);
  }
  // Single taxa are not internal clusters.
  for (auto it = out.begin(); it != out.end();) it = count(*it) < 2 ? out.erase(it) : std::next(it);
  return out;
}

// A fixed tree of 8 taxa, renumbered:
//   root 14 (0, 13); 13 (11, 12); 11 (8, 1); 8 (2, 3); 12 (9, 10);
//   9 (4, 5); 10 (6, 7)
void fixed_tree() {
  join_nodes(8, 2, 3);
  join_nodes(9, 4, 5);
  join_nodes(10, 6, 7);
  join_nodes(11, 8, 1);
  join_nodes(12, 9, 10);
  join_nodes(13, 11, 12);
  join_nodes(14, 0, 13);
  tree.root = 14;
  // The root's anc entry is set to 15, one past the last node, so that snapshots compare a known
  // value there.
  tree.anc[14] = 15;
}

TEST(CladeMove, MoveCladeRefusals) {
  Fixture fx(8);
  fixed_tree();
  struct Case { int a, b; const char* why; };
  const Case cases[] = {
      {2, 8, "onto its own parent"},      {9, 12, "onto its own parent"},
      {14, 5, "the root moves"},          {5, 14, "onto the root"},
      {15, 5, "not a node"},              {-1, 5, "not a node"},
      {0, 5, "the outgroup moves"},       {5, 0, "onto the outgroup"},
      {12, 9, "onto a node inside"},      {12, 4, "onto a taxon inside"},
      {9, 9, "onto itself"},              {2, 3, "onto its sister"},
      {11, 12, "onto its sister"},        {13, 5, "hangs from the root"},
  };
  for (const Case& c : cases) {
    Snapshot before;
    // The cache state is set to a nonzero value first, so that a refused move that reset it would
    // show; a move that is made must bring it to 0.
    set_consensus_cache(1);
    EXPECT_EQ(move_clade(c.a, c.b), 0) << c.a << " to " << c.b << ": " << c.why;
    EXPECT_TRUE(Snapshot() == before) << c.why;
    EXPECT_EQ(consensus_cache_state(), 1);
  }
}

TEST(CladeMove, MoveCladeJoinsTheCladesAtTheFormerParent) {
  Fixture fx(8);
  fixed_tree();
  set_consensus_cache(2);
  ASSERT_EQ(move_clade(4, 10), 1);
  EXPECT_EQ(consensus_cache_state(), 0);
  // 9 was 4's parent and now joins 4 and 10; 5 takes 9's place under 12.
  EXPECT_EQ(tree.desc_first[9], 4);
  EXPECT_EQ(tree.desc_second[9], 10);
  EXPECT_EQ(tree.anc[9], 12);
  EXPECT_EQ(tree.anc[5], 12);
  expect_valid_tree();
  // The clusters are taken before renumbering, which may change node numbers but not the clades.
  Clusters moved = tree_clades();
  expect_renumbered_valid();
  EXPECT_EQ(tree_clades(), moved);
}

TEST(CladeMove, MoveOntoTheParentsSister) {
  // Moving 2 beside 1 (the sister of 2's parent 8) keeps 3 in the tree.
  Fixture fx(8);
  fixed_tree();
  Cluster two = clade_taxa(2), one = clade_taxa(1);
  ASSERT_EQ(move_clade(2, 1), 1);
  expect_valid_tree();
  // Node 8 leaves its place to join 2 and 1, so 3 moves up to 8's former parent.
  EXPECT_EQ(tree.anc[3], 11);
  EXPECT_TRUE(tree_clades().count(join_sets(two, one)));
}

TEST(CladeMove, RandomMovesMatchTheClusterOracle) {
  std::mt19937 rng(17);
  int moved = 0;
  for (int trial = 0; trial < 3000; trial++) {
    Fixture fx(4 + trial % 12);
    random_tree(rng);
    int a = rng() % nodes(), b = rng() % nodes();
    Snapshot before;
    Clusters start = tree_clades();
    const int root = tree.root;
    // Worked out before the move, while anc and the clades still describe the old tree. The subset
    // test covers b equal to a and b inside a. An ancestor of a other than its parent and the root
    // is a permitted target: 4 may go onto 12.
    bool refused = b == tree.anc[a] || a == root || b == root || a == 0 || b == 0 ||
                   subset(clade_taxa(b), clade_taxa(a)) ||
                   (b != a && tree.anc[b] == tree.anc[a]) || tree.anc[a] == root;
    Cluster ca = clade_taxa(a), cb = clade_taxa(b), cp = clade_taxa(tree.anc[a]);
    Clusters inside;
    for (const Cluster& c : start)
      if (subset(c, ca)) inside.insert(c);
    int result = move_clade(a, b);
    ASSERT_EQ(result, refused ? 0 : 1) << "trial " << trial << ": " << a << " to " << b;
    if (!result) {
      ASSERT_TRUE(Snapshot() == before);
      continue;
    }
    moved++;
    Clusters want = regraft(start, ca, cp, cb, inside);
    expect_valid_tree();
    ASSERT_EQ(tree_clades(), want) << "trial " << trial;
    expect_renumbered_valid();
    ASSERT_EQ(tree_clades(), want);
  }
  // Makes sure that enough trials reached the cluster comparison instead of ending as refusals.
  EXPECT_GT(moved, 1000);
}

// The arguments are the node y that gets the root above it, then the clade x; move_rerooted_clade
// takes x before y.
TEST(CladeMove, RerootClade) {
  Fixture fx(8);
  fixed_tree();
  Snapshot start;
  // Refusals: a terminal clade, y a child of x.
  EXPECT_EQ(reroot_clade(2, 2), 0);
  EXPECT_EQ(reroot_clade(11, 13), 0);
  EXPECT_EQ(reroot_clade(9, 12), 0);
  EXPECT_EQ(reroot_clade(5, 14), 0);  // the root's clade is the whole tree
  EXPECT_TRUE(Snapshot() == start);
  // Clade 13 = ((2 3) 1) ((4 5) (6 7)) rerooted above taxon 4: the path is
  // 4, 9, 12 (k = 2), and o = 11.
  ASSERT_EQ(reroot_clade(4, 13), 1);
  expect_valid_tree();
  // The path nodes are turned round and keep their children off the path: 13 is now (9, 4), 9 is
  // (12, 5) and 12 is (10, 11).
  EXPECT_EQ(tree.desc_first[13], 9);
  EXPECT_EQ(tree.desc_second[13], 4);
  EXPECT_EQ(tree.desc_first[9], 12);
  EXPECT_EQ(tree.desc_second[9], 5);
  EXPECT_EQ(tree.desc_first[12], 10);
  EXPECT_EQ(tree.desc_second[12], 11);
  // Rerooting on 11 (x's former first child, now o's place) gives back the
  // original rooting.
  Clusters original;
  {
    // fixed_tree() overwrites the global tree, so the rerooted one is kept here and copied back.
    // The root needs no copying, being 14 in both.
    Snapshot now;
    fixed_tree();
    original = tree_clades();
    for (int i = 0; i < nodes(); i++) {
      tree.anc[i] = now.anc[i];
      tree.desc_first[i] = now.f[i];
      tree.desc_second[i] = now.s[i];
    }
  }
  EXPECT_NE(tree_clades(), original);
  ASSERT_EQ(reroot_clade(11, 13), 1);
  expect_valid_tree();
  EXPECT_EQ(tree_clades(), original);
}

TEST(CladeMove, RandomRerootsKeepTheUnrootedClade) {
  std::mt19937 rng(23);
  for (int trial = 0; trial < 2000; trial++) {
    Fixture fx(5 + trial % 12);
    random_tree(rng);
    // Relies on the renumbering in random_tree, which makes the root the last node: with 8 taxa
    // this draws 8 to 13.
    int x = matrix.ntax + rng() % (matrix.ntax - 2);  // any internal node but the root
    std::vector<int> below;
    for (int n = 0; n < nodes(); n++)
      if (n != x && subset(clade_taxa(n), clade_taxa(x))) below.push_back(n);
    int y = below[rng() % below.size()];
    // Used as a flag: -1 means that y is already a child of x, so the rooting would not change and
    // the call must refuse.
    int o = tree.anc[y] == x ? -1 : -2;
    // rerooted() reads the global tree, so it has to run before reroot_clade changes it.
    Clusters want = rerooted(x, y);
    Clusters outside;
    for (const Cluster& c : tree_clades())
      if (!subset(c, clade_taxa(x))) outside.insert(c);
    Snapshot before;
    int result = reroot_clade(y, x);
    if (o == -1) {
      ASSERT_EQ(result, 0);
      ASSERT_TRUE(Snapshot() == before);
      continue;
    }
    ASSERT_EQ(result, 1);
    expect_valid_tree();
    Clusters now;
    // Clusters within x are collected for comparison; any other must have been in the tree before,
    // as rerooting rearranges the inside of x alone.
    for (const Cluster& c : tree_clades())
      if (subset(c, clade_taxa(x))) now.insert(c); else ASSERT_TRUE(outside.count(c));
    ASSERT_EQ(now, want) << "trial " << trial;
    // y now hangs from x.
    ASSERT_EQ(tree.anc[y], x);
  }
}

TEST(CladeMove, MoveRerootedCladeRefusals) {
  Fixture fx(8);
  fixed_tree();
  // Clade x is rerooted above y and becomes the sister of z; y equal to x asks for no rerooting.
  struct Case { int x, y, z; const char* why; };
  const Case cases[] = {
      {9, 9, 12, "onto its own parent"},
      {14, 14, 5, "the root moves"},
      {5, 5, 14, "onto the root"},
      {16, 16, 5, "not a node"},
      {0, 0, 5, "the outgroup moves"},
      {12, 4, 0, "onto the outgroup from inside the ingroup"},
      {12, 4, 10, "onto a node inside"},
      {12, 12, 12, "onto itself"},
      {2, 3, 1, "terminal rerooted elsewhere"},
      {12, 3, 1, "y outside the clade"},
      {12, 11, 1, "y outside the clade"},
      {2, 2, 3, "terminal onto its sister"},
      {12, 9, 11, "y a child of x, onto its sister"},
      {12, 12, 11, "no rerooting, onto its sister"},
      {13, 11, 0, "whole ingroup rerooted on a child of x"},
  };
  for (const Case& c : cases) {
    Snapshot before;
    set_consensus_cache(1);
    EXPECT_EQ(move_rerooted_clade(c.x, c.y, c.z), 0) << c.why;
    EXPECT_TRUE(Snapshot() == before) << c.why;
    EXPECT_EQ(consensus_cache_state(), 1);
  }
}

TEST(CladeMove, MoveRerootedCladeBackToItsPlaceWithANewRoot) {
  Fixture fx(8);
  fixed_tree();
  Clusters start = tree_clades();
  // Clade 12 = ((4 5) (6 7)) comes back beside 11, rooted above 4.
  set_consensus_cache(2);
  // Going back beside the sister 11 is permitted because the rooting changes; with y = 12 or y = 9
  // the same move would change nothing and is refused.
  ASSERT_EQ(move_rerooted_clade(12, 4, 11), 1);
  EXPECT_EQ(consensus_cache_state(), 0);
  expect_valid_tree();
  Clusters now = tree_clades();
  EXPECT_NE(now, start);
  Cluster four(8, 0);
  four[4] = 1;
  // Rooted above 4 the clade reads (4 (5 (6 7))), so {5,6,7} is a clade that the start tree did
  // not have.
  Cluster rest(8, 0);
  rest[5] = rest[6] = rest[7] = 1;
  EXPECT_TRUE(now.count(rest));
  expect_renumbered_valid();
  EXPECT_EQ(tree_clades(), now);
}

TEST(CladeMove, WholeIngroupRerootedOnTheOutgroup) {
  Fixture fx(8);
  fixed_tree();
  // Clade 13 already hangs beside taxon 0, so this move changes nothing but the rooting of the
  // ingroup.
  ASSERT_EQ(move_rerooted_clade(13, 5, 0), 1);
  expect_valid_tree();
  EXPECT_EQ(tree.root, 14);
  Cluster five(8, 0);
  five[5] = 1;
  Cluster others(8, 1);
  others[0] = others[5] = 0;
  Clusters now = tree_clades();
  EXPECT_TRUE(now.count(others));
  expect_renumbered_valid();
  EXPECT_EQ(tree_clades(), now);
}

TEST(CladeMove, RandomRerootedMovesMatchTheClusterOracle) {
  std::mt19937 rng(29);
  int moved = 0;
  for (int trial = 0; trial < 4000; trial++) {
    Fixture fx(4 + trial % 12);
    random_tree(rng);
    const int root = tree.root;
    int x = rng() % nodes(), z = rng() % nodes();
    // Forces the whole ingroup onto the outgroup, a pair that free draws seldom give. After
    // renumbering, root - 1 must hang from the root, as no other node has a higher number.
    if (trial % 5 == 0) { x = root - 1; z = 0; }
    int y = x;
    std::vector<int> below;
    for (int n = 0; n < nodes(); n++)
      if (x < nodes() && subset(clade_taxa(n), clade_taxa(x))) below.push_back(n);
    // Two trials in three draw y from the clade, x included; every 17th takes any node, so that a
    // y outside the clade is tried too.
    if (trial % 3 != 0) y = below[rng() % below.size()];
    if (trial % 17 == 0) y = rng() % nodes();
    Cluster cx = clade_taxa(x), cz = clade_taxa(z), cp = clade_taxa(tree.anc[x]);
    bool y_in_x = subset(clade_taxa(y), cx) && (y == x || y != tree.anc[x]);
    int sister = tree.desc_first[tree.anc[x]] == x ? tree.desc_second[tree.anc[x]] : tree.desc_first[tree.anc[x]];
    // Differs from move_clade in two ways: the outgroup is a permitted target for the whole
    // ingroup, and the sister is refused just when y is x or its child, where the rooting stays
    // the same.
    bool refused = z == tree.anc[x] || x == root || z == root || x == 0 || (z == 0 && x != root - 1) ||
                   subset(cz, cx) || (x < matrix.ntax && y != x) || !y_in_x ||
                   ((y == x || tree.anc[y] == x) && z == sister);
    Clusters start = tree_clades();
    Clusters want;
    if (!refused) want = regraft(start, cx, cp, cz, rerooted(x, y));
    Snapshot before;
    int result = move_rerooted_clade(x, y, z);
    ASSERT_EQ(result, refused ? 0 : 1) << "trial " << trial << ": " << x << " " << y << " " << z;
    if (!result) {
      ASSERT_TRUE(Snapshot() == before);
      continue;
    }
    moved++;
    expect_valid_tree();
    ASSERT_EQ(tree_clades(), want) << "trial " << trial << ": " << x << " " << y << " " << z;
    expect_renumbered_valid();
    ASSERT_EQ(tree_clades(), want);
  }
  EXPECT_GT(moved, 1000);
}

}  // namespace
