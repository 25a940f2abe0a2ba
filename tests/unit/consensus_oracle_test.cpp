// Oracle for the strict consensus: random sets of related trees are read
// with tread, their consensus (with random taxa excluded or not) is written
// by inters to the tree file, and the groups of each written tree must be
// exactly the groups (bipartitions) shared by every tree, restricted to the
// taxa compared, computed here on sets of taxa.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <random>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Mask = uint32_t;
using Clusters = std::set<Mask>;

// The members of cluster c: its largest proper sub-clusters and the taxa
// in none of them.
std::vector<Mask> members(const Clusters& cl, Mask c) {
  std::vector<Mask> subs;
  for (Mask d : cl) {
    if (d == c || (d & ~c) || !(d & c)) continue;
    bool maximal = true;
    for (Mask e : cl)
      if (e != c && e != d && !(e & ~c) && (d & ~e) == 0 && (e & ~d)) maximal = false;
    if (maximal) subs.push_back(d);
  }
  Mask covered = 0;
  for (Mask d : subs) covered |= d;
  for (int t = 0; t < 32; ++t)
    if ((c & ~covered) >> t & 1) subs.push_back(Mask(1) << t);
  return subs;
}

// Resolves every polytomy by joining random pairs of members.
void resolve(Clusters& cl, std::mt19937& rng) {
  for (bool again = true; again;) {
    again = false;
    for (Mask c : cl) {
      std::vector<Mask> m = members(cl, c);
      if (m.size() <= 2) continue;
      std::shuffle(m.begin(), m.end(), rng);
      cl.insert(m[0] | m[1]);
      again = true;
      break;
    }
  }
}

std::string group_text(const Clusters& cl, Mask c) {
  if (std::popcount(c) == 1) return std::to_string(std::countr_zero(c));
  std::string s = "(";
  for (Mask m : members(cl, c)) s += group_text(cl, m) + " ";
  s.back() = ')';
  return s;
}

// Clusters of tree text written by the program: one per parenthesis.
Mask parse_group(const std::string& s, size_t& i, Clusters& out) {
  Mask m = 0;
  ++i;  // "("
  while (i < s.size() && s[i] != ')') {
    if (s[i] == '(') {
      m |= parse_group(s, i, out);
    } else if (std::isdigit(static_cast<unsigned char>(s[i]))) {
      int t = 0;
      while (std::isdigit(static_cast<unsigned char>(s[i]))) t = t * 10 + (s[i++] - '0');
      m |= Mask(1) << t;
    } else {
      ++i;
    }
  }
  ++i;  // ")"
  out.insert(m);
  return m;
}

// The groups of the trees restricted to `kept` (ingroup taxa compared):
// every nontrivial part of the kept ingroup.
Clusters restricted(const Clusters& cl, Mask kept) {
  Clusters r;
  for (Mask c : cl) {
    Mask d = c & kept;
    if (std::popcount(d) >= 2 && d != kept) r.insert(d);
  }
  return r;
}

TEST(ConsensusOracle, GroupsAreThoseSharedByEveryTree) {
  std::mt19937 rng(20240611);
  std::string script;
  std::vector<Clusters> expected;
  bool opened = false;
  size_t shared_total = 0, dropped_total = 0;  // how much the cases test
  for (int k = 0; k < 30; ++k) {
    const int n = 6 + static_cast<int>(rng() % 9);
    const Mask ingroup = ((Mask(1) << n) - 1) & ~Mask(1);
    if (k > 0) script += "data-;\n";
    script += "xread 1 " + std::to_string(n);
    for (int t = 0; t < n; ++t) script += " t" + std::to_string(t) + " 0";
    script += ";\npoly-;\n";

    Clusters base = {ingroup};
    resolve(base, rng);
    const int ntrees = 2 + static_cast<int>(rng() % 4);
    std::vector<Clusters> trees;
    for (int j = 0; j < ntrees; ++j) {
      Clusters t = base;
      // Loosen a few groups of the base tree and resolve them again.
      const int loosen = 1 + static_cast<int>(rng() % 3);
      for (int l = 0; l < loosen; ++l) {
        std::vector<Mask> inner;
        for (Mask c : t)
          if (c != ingroup) inner.push_back(c);
        if (!inner.empty()) t.erase(inner[rng() % inner.size()]);
      }
      resolve(t, rng);
      trees.push_back(t);
    }
    script += "tread ";
    for (int j = 0; j < ntrees; ++j)
      script += (j ? " * " : "") + std::string("(0 ") + group_text(trees[j], ingroup) + ")";
    script += ";\ninters";

    // Up to three taxa left out, at least three ingroup taxa compared.
    Mask kept = ingroup;
    const int nexcluded = static_cast<int>(rng() % 4);
    if (nexcluded > 0 && n - 1 - nexcluded >= 3) {
      script += " -";
      for (int e = 0; e < nexcluded; ++e) {
        int t = 1 + static_cast<int>(rng() % (n - 1));
        script += " " + std::to_string(t);
        kept &= ~(Mask(1) << t);
      }
    }
    if (!opened) script += " t.tre";
    opened = true;
    script += ";\n";

    Clusters shared = restricted(trees[0], kept);
    for (const Clusters& t : trees) {
      Clusters r = restricted(t, kept), both;
      std::set_intersection(shared.begin(), shared.end(), r.begin(), r.end(), std::inserter(both, both.begin()));
      shared = both;
    }
    shared_total += shared.size();
    dropped_total += restricted(trees.back(), kept).size() - shared.size();
    expected.push_back(shared);
    expected.back().insert(kept);  // marks which taxa were kept, for the check below
  }
  script += "sv/;\n";
  // The cases keep many groups of the current tree and drop many others.
  EXPECT_GT(shared_total, 60u);
  EXPECT_GT(dropped_total, 30u);

  TempDir dir;
  RunResult r = run_tavo(script, {}, dir.path);
  EXPECT_TRUE(contains(r.out, "30 trees saved to t.tre...\n"));
  const std::string file = dir.read("t.tre");
  size_t at = file.find("'trees from TAVO'\n");
  ASSERT_NE(at, std::string::npos);
  at = file.find('(', at);
  for (size_t k = 0; k < expected.size(); ++k) {
    ASSERT_NE(at, std::string::npos) << "case " << k;
    Clusters written;
    size_t i = at;
    parse_group(file, i, written);
    Mask kept = 0;
    for (Mask c : expected[k]) kept |= c;
    Clusters want = expected[k];
    want.erase(kept);
    EXPECT_EQ(restricted(written, kept), want) << "case " << k;
    at = file.find('(', i);
  }
}

}  // namespace
