// Oracle for bsupport and tsupport: for random matrices of up to 8 taxa
// every tree is enumerated here and its length worked out by the
// independent oracle of testkit/oracle.h.  The exact Bremer support of a
// group of the strict consensus of the shortest trees is the length of the
// shortest tree lacking it minus the least length.  Every tree up to S
// steps longer is read with tread; tsupport must write those supports
// (groups that no tree in memory lacks get the largest extra steps, which
// bsupport draws with ">"), and tsupport* the relative supports counted
// here from the same trees.  On the smaller matrices tsupport S, starting
// from the shortest trees alone, must find the same supports by its own
// suboptimal search.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "oracle.h"
#include "test_support.h"

namespace {

using Mask = uint32_t;

// One tree of the enumeration: the parent of every node (taxon 0 hangs from
// the root), its length, the steps of each character and its groups (the
// taxa below each internal node but the root and the node below it).
struct Enumerated {
  OracleTree shape;
  int length = 0;
  std::vector<int> steps;
  std::set<Mask> groups;
  std::string text;
};

// All rooted binary trees of the ingroup 1..ntax-1 (taxon 0 as outgroup),
// by adding each taxon in turn on every branch.
void enumerate(int ntax, std::vector<int>& parent, int next, int added, std::vector<std::vector<int>>& out) {
  if (added == ntax) {
    out.push_back(parent);
    return;
  }
  // The branches: every node of the ingroup tree built so far (its branch
  // to its parent); node ntax is the root, which holds taxon 0 and the
  // ingroup.
  std::vector<int> nodes;
  for (int x = 1; x < static_cast<int>(parent.size()); ++x)
    if (x != ntax && parent[x] >= 0 && (x < added || x > ntax)) nodes.push_back(x);
  for (int x : nodes) {
    const int p = parent[x];
    parent[next] = p;
    parent[x] = next;
    parent[added] = next;
    enumerate(ntax, parent, next + 1, added + 1, out);
    parent[added] = -1;
    parent[x] = p;
    parent[next] = -1;
  }
}

std::vector<Enumerated> all_trees(const std::vector<std::string>& rows, int nstates) {
  const int ntax = static_cast<int>(rows.size());
  const int nchar = static_cast<int>(rows[0].size());
  std::vector<int> parent(2 * ntax, -1);
  // Start: the root (node ntax) with taxon 0 and the first ingroup node
  // holding taxa 1 and 2.
  parent[0] = ntax;
  parent[ntax + 1] = ntax;
  parent[1] = ntax + 1;
  parent[2] = ntax + 1;
  std::vector<std::vector<int>> parents;
  enumerate(ntax, parent, ntax + 2, 3, parents);

  std::vector<std::vector<StateSet>> leaves(nchar, std::vector<StateSet>(ntax));
  for (int c = 0; c < nchar; ++c)
    for (int t = 0; t < ntax; ++t) leaves[c][t] = static_cast<StateSet>(1u << (rows[t][c] - '0'));

  std::vector<Enumerated> trees;
  for (const auto& par : parents) {
    Enumerated e;
    e.shape.ntax = ntax;
    e.shape.root = ntax;
    e.shape.first.assign(2 * ntax, -1);
    e.shape.second.assign(2 * ntax, -1);
    for (int x = 0; x < 2 * ntax - 1; ++x) {
      const int p = par[x];
      if (p < 0) continue;
      if (e.shape.first[p] < 0) e.shape.first[p] = x;
      else e.shape.second[p] = x;
    }
    for (int c = 0; c < nchar; ++c) {
      e.steps.push_back(oracle_length(e.shape, leaves[c], true, nstates));
      e.length += e.steps.back();
    }
    // Groups and tread text.
    std::vector<Mask> below(2 * ntax, 0);
    std::function<std::string(int)> walk = [&](int x) -> std::string {
      if (x < ntax) {
        below[x] = Mask(1) << x;
        return std::to_string(x);
      }
      std::string s = "(" + walk(e.shape.first[x]) + " " + walk(e.shape.second[x]) + ")";
      below[x] = below[e.shape.first[x]] | below[e.shape.second[x]];
      return s;
    };
    e.text = walk(ntax);
    const Mask ingroup = ((Mask(1) << ntax) - 1) & ~Mask(1);
    for (int x = ntax + 1; x < 2 * ntax - 1; ++x)
      if (below[x] != ingroup && std::popcount(below[x]) >= 2) e.groups.insert(below[x]);
    trees.push_back(std::move(e));
  }
  return trees;
}

// The groups and supports of the trees tsupport wrote, one after the
// other: "(S " opens a drawn group with its support; the root and the node
// below it are left out.
std::vector<std::map<Mask, int>> parse_support_trees(const std::string& text, int ntax) {
  std::vector<std::map<Mask, int>> trees;
  const Mask all = (Mask(1) << ntax) - 1;
  const Mask ingroup = all & ~Mask(1);
  size_t i = 0;
  std::function<Mask(std::map<Mask, int>&)> group = [&](std::map<Mask, int>& out) -> Mask {
    ++i;  // "("
    int support = 0;
    while (std::isdigit(static_cast<unsigned char>(text[i]))) support = support * 10 + (text[i++] - '0');
    Mask m = 0;
    while (i < text.size() && text[i] != ')') {
      if (text[i] == '(') {
        m |= group(out);
      } else if (std::isdigit(static_cast<unsigned char>(text[i]))) {
        int t = 0;
        while (std::isdigit(static_cast<unsigned char>(text[i]))) t = t * 10 + (text[i++] - '0');
        m |= Mask(1) << t;
      } else {
        ++i;
      }
    }
    ++i;  // ")"
    if (m != all && m != ingroup) out[m] = support;
    return m;
  };
  for (;;) {
    i = text.find('(', i);
    if (i == std::string::npos) break;
    trees.emplace_back();
    group(trees.back());
  }
  return trees;
}

struct Case {
  int ntax = 0;
  int steps = 0;  // S
  bool search = false;
  std::map<Mask, int> absolute, relative;
  int capped = 0;  // groups drawn with ">"
};

// The relative fit difference of a longer tree against the shortest trees
// (the largest over its pairs; 100 when no pair gives one).
int relative_value(const Enumerated& t, const std::vector<const Enumerated*>& shortest) {
  int best = -1;
  for (const Enumerated* z : shortest) {
    long long a = 0, b = 0;
    for (size_t c = 0; c < t.steps.size(); ++c) {
      const int d = t.steps[c] - z->steps[c];
      if (d > 0) a += d;
      else b -= d;
    }
    if (a && b) {
      const long long small = std::min(a, b), large = std::max(a, b);
      best = std::max(best, std::max(1, static_cast<int>(100 - 100 * small / large)));
    }
  }
  return best < 0 ? 100 : best;
}

TEST(BremerOracle, SupportsAreTheExtraStepsOfTheShortestTreeLackingTheGroup) {
  std::mt19937 rng(20261218);
  std::string script = "sv= supports.tre;\n";
  std::vector<Case> cases;
  size_t capped_total = 0, exact_total = 0, dropped_total = 0, partial_total = 0;
  for (int k = 0; k < 30; ++k) {
    Case cs;
    // Eight taxa (10395 trees) for a few cases only: they take most of the time.
    cs.ntax = k % 10 == 9 ? 8 : 5 + static_cast<int>(rng() % 3);
    const int nchar = 8 + static_cast<int>(rng() % 12);
    cs.steps = 1 + static_cast<int>(rng() % 2);
    cs.search = cs.ntax <= 7;
    const int nstates = 2 + static_cast<int>(rng() % 2);
    const std::vector<std::string> rows = random_digit_rows(rng, cs.ntax, nchar, nstates);
    const std::vector<Enumerated> trees = all_trees(rows, nstates);

    int least = INT_MAX;
    for (const auto& t : trees) least = std::min(least, t.length);
    std::vector<const Enumerated*> shortest, kept;
    for (const auto& t : trees) {
      if (t.length == least) shortest.push_back(&t);
      if (t.length <= least + cs.steps) kept.push_back(&t);
    }
    std::set<Mask> consensus = shortest[0]->groups;
    for (const Enumerated* z : shortest) {
      std::set<Mask> both;
      std::set_intersection(consensus.begin(), consensus.end(), z->groups.begin(), z->groups.end(),
                            std::inserter(both, both.begin()));
      consensus = both;
    }
    // Groups of the first shortest tree (the one drawn) missing from the
    // consensus: support 0, collapsed, so tsupport writes none of them.
    for (Mask g : shortest[0]->groups) dropped_total += consensus.count(g) ? 0 : 1;
    int largest = 0;
    for (const Enumerated* t : kept) largest = std::max(largest, t->length - least);
    for (Mask g : consensus) {
      int exact = INT_MAX, rel = INT_MAX;
      for (const auto& t : trees)
        if (!t.groups.count(g)) exact = std::min(exact, t.length - least);
      for (const Enumerated* t : kept)
        if (t->length > least && !t->groups.count(g)) rel = std::min(rel, relative_value(*t, shortest));
      if (exact <= cs.steps) {
        cs.absolute[g] = exact;
        ++exact_total;
      } else {
        // No tree in memory lacks the group: the largest extra steps, drawn
        // with ">" (when there are longer trees at all).
        cs.absolute[g] = largest;
        if (largest > 0) {
          ++cs.capped;
          ++capped_total;
        }
      }
      cs.relative[g] = rel == INT_MAX ? 100 : rel;
      if (cs.relative[g] < 100) ++partial_total;
    }

    if (k > 0) script += "data-;\n";
    script += "xread " + std::to_string(nchar) + " " + std::to_string(cs.ntax);
    for (int t = 0; t < cs.ntax; ++t) script += "\nt" + std::to_string(t) + " " + rows[t];
    script += ";\npoly-;\nhold 11000;\ntread";
    for (size_t j = 0; j < kept.size(); ++j) script += (j ? " *\n" : "\n") + kept[j]->text;
    script += ";\nbsupport;\ntsupport;\ntsupport*;\n";
    if (cs.search) {
      script += "keep 0;\ntread";
      for (size_t j = 0; j < shortest.size(); ++j) script += (j ? " *\n" : "\n") + shortest[j]->text;
      script += ";\n";
      script += "tsupport " + std::to_string(cs.steps) + ";\n";
    }
    cases.push_back(cs);
  }
  script += "sv/;\nquit\n";
  // The cases test exact values, zeros and capped groups alike.
  EXPECT_GT(exact_total, 15u);
  EXPECT_GT(dropped_total, 5u);
  EXPECT_GT(capped_total, 5u);
  EXPECT_GT(partial_total, 5u);
  std::printf("%zu exact supports, %zu capped, %zu groups outside the consensus, %zu relative below 100\n",
              exact_total, capped_total, dropped_total, partial_total);

  TempDir dir;
  RunResult r = run_tavo(script, {}, dir.path, 300);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 4000);
  const std::string file = dir.read("supports.tre");
  const size_t start = file.find("'trees from TAVO'\n");
  ASSERT_NE(start, std::string::npos);
  const std::string body = file.substr(start + 18);

  // The diagrams of bsupport, one per case, in order.
  std::vector<std::string> diagrams;
  for (size_t at = r.out.find("---bsupport\n"); at != std::string::npos; at = r.out.find("---bsupport\n", at + 1)) {
    const size_t end = r.out.find(">---", at);
    diagrams.push_back(r.out.substr(at, end - at));
  }
  ASSERT_EQ(diagrams.size(), cases.size());

  size_t at = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& cs = cases[k];
    // Each case wrote two or three trees; the parser reads them from the
    // case's own part of the file.
    std::vector<std::map<Mask, int>> written = parse_support_trees(body.substr(at), cs.ntax);
    const size_t want = cs.search ? 3 : 2;
    ASSERT_GE(written.size(), want) << "case " << k;
    // Move past this case's trees: count closing parentheses at depth 0.
    for (size_t n = 0; n < want; ++n) {
      int depth = 0;
      at = body.find('(', at);
      do {
        if (body[at] == '(') ++depth;
        else if (body[at] == ')') --depth;
        ++at;
      } while (depth > 0);
    }
    EXPECT_EQ(written[0], cs.absolute) << "case " << k << " (tsupport)";
    EXPECT_EQ(written[1], cs.relative) << "case " << k << " (tsupport*)";
    if (cs.search) {
      EXPECT_EQ(written[2], cs.absolute) << "case " << k << " (tsupport " << cs.steps << ")";
    }
    int drawn_capped = 0;
    for (const std::string& line : lines_of(diagrams[k]))
      if (!line.empty() && line[0] != '>') drawn_capped += static_cast<int>(std::count(line.begin(), line.end(), '>'));
    EXPECT_EQ(drawn_capped, cs.capped) << "case " << k << "\n" << diagrams[k];
  }
}

}  // namespace
