// The ratchet against an exact oracle: for small random matrices (weights,
// missing entries, polymorphisms, additive characters) every tree is
// enumerated and its length computed by a minimum-cost state assignment;
// the ratchet, started from a comb read as a tree or from nothing with
// restarts, must report the minimum length and hold only shortest trees,
// none of them twice.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "oracle.h"
#include "test_support.h"

namespace {

constexpr int kStates = 4;
constexpr unsigned kMissing = (1u << kStates) - 1;

struct Data {
  int ntax = 0, nchar = 0;
  std::vector<std::vector<StateSet>> cell;  // [taxon][char]
  std::vector<bool> additive;
  std::vector<int> weight;
  std::string script;
};

Data random_data(unsigned seed, int ntax, int nchar) {
  std::mt19937 rng(seed);
  Data d;
  d.ntax = ntax;
  d.nchar = nchar;
  d.cell.assign(ntax, std::vector<StateSet>(nchar));
  d.additive.assign(nchar, false);
  d.weight.assign(nchar, 1);
  std::string add, wts;
  for (int c = 0; c < nchar; c++) {
    d.additive[c] = rng() % 4 == 0;
    d.weight[c] = 1 + rng() % 3;
    const int nstates = d.additive[c] ? 3 : 2 + rng() % 2;
    for (int t = 0; t < ntax; t++) {
      const unsigned r = rng() % 100;
      if (r < 8)
        d.cell[t][c] = kMissing;
      else if (r < 14 && !d.additive[c])
        d.cell[t][c] = static_cast<StateSet>(3u << (rng() % (nstates - 1)));
      else
        d.cell[t][c] = static_cast<StateSet>(1u << (rng() % nstates));
    }
    if (d.additive[c]) add += " " + std::to_string(c);
    if (d.weight[c] != 1) wts += " /" + std::to_string(d.weight[c]) + " " + std::to_string(c);
  }
  std::string s = "xread\n" + std::to_string(nchar) + " " + std::to_string(ntax) + "\n";
  for (int t = 0; t < ntax; t++) {
    s += "T" + std::to_string(t);
    for (int c = 0; c < nchar; c++) {
      const unsigned e = d.cell[t][c];
      s += ' ';
      if (e == kMissing) {
        s += '?';
      } else if (e & (e - 1)) {
        s += '[';
        for (int k = 0; k < kStates; k++)
          if (e & (1u << k)) s += static_cast<char>('0' + k);
        s += ']';
      } else {
        s += static_cast<char>('0' + __builtin_ctz(e));
      }
    }
    s += '\n';
  }
  s += ";\nccode - .;\n";
  if (!add.empty()) s += "ccode +" + add + ";\n";
  if (!wts.empty()) s += "ccode" + wts + ";\n";
  d.script = s;
  return d;
}

using Groups = std::set<unsigned>;  // taxon masks of the groups below the root

unsigned groups_of(const OracleTree& t, int x, Groups& g) {
  if (x < t.ntax) return 1u << x;
  const unsigned m = groups_of(t, t.first[x], g) | groups_of(t, t.second[x], g);
  if (x != t.root) g.insert(m);
  return m;
}

struct Oracle {
  int best = 1 << 30;
  std::set<Groups> shortest;
};

// Every rooted tree with taxon 0 beside the rest, built by adding taxa 3,
// 4, ... on every branch of (0 (1 2)).
Oracle enumerate(const Data& d) {
  const int n = d.ntax;
  OracleTree t;
  t.ntax = n;
  t.first.assign(2 * n, -1);
  t.second.assign(2 * n, -1);
  std::vector<int> parent(2 * n, -1);
  t.root = n;
  t.first[n] = 0;
  t.second[n] = n + 1;
  t.first[n + 1] = 1;
  t.second[n + 1] = 2;
  parent[0] = parent[n + 1] = n;
  parent[1] = parent[2] = n + 1;
  std::vector<std::vector<StateSet>> columns(d.nchar, std::vector<StateSet>(n));
  for (int c = 0; c < d.nchar; c++)
    for (int x = 0; x < n; x++) columns[c][x] = d.cell[x][c];
  Oracle o;
  std::function<void(int, int)> add = [&](int taxon, int next) {
    if (taxon == n) {
      int len = 0;
      for (int c = 0; c < d.nchar; c++) len += d.weight[c] * oracle_length(t, columns[c], d.additive[c], kStates);
      if (len < o.best) {
        o.best = len;
        o.shortest.clear();
      }
      if (len == o.best) {
        Groups g;
        groups_of(t, t.root, g);
        o.shortest.insert(g);
      }
      return;
    }
    for (int e = 1; e < next; e++) {
      if ((e >= taxon && e < n) || parent[e] < 0) continue;
      const int p = parent[e];
      (t.first[p] == e ? t.first[p] : t.second[p]) = next;
      parent[next] = p;
      t.first[next] = e;
      t.second[next] = taxon;
      parent[e] = parent[taxon] = next;
      add(taxon + 1, next + 1);
      parent[e] = p;
      (t.first[p] == next ? t.first[p] : t.second[p]) = e;
      parent[next] = parent[taxon] = -1;
    }
  };
  add(3, n + 2);
  return o;
}

// Groups of each tree of a tree file: "(0 (1 (2 3 )))".
std::vector<Groups> read_trees(const std::string& text) {
  std::vector<Groups> trees;
  size_t pos = text.find('(');
  while (pos != std::string::npos) {
    Groups g;
    std::function<unsigned(bool)> group = [&](bool outer) -> unsigned {
      ++pos;
      unsigned m = 0;
      while (pos < text.size() && text[pos] != ')') {
        if (text[pos] == '(') {
          m |= group(false);
        } else if (std::isdigit(static_cast<unsigned char>(text[pos]))) {
          m |= 1u << std::atoi(text.c_str() + pos);
          while (std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
        } else {
          ++pos;
        }
      }
      ++pos;
      if (!outer) g.insert(m);
      return m;
    };
    group(true);
    trees.push_back(g);
    pos = text.find('(', pos);
  }
  return trees;
}

// A comb with the taxa in the order 0, n-1, 1, n-2, 2, ...: as a tree text
// for tread, and its length by the oracle.
std::vector<int> comb_order(int n) {
  std::vector<int> order;
  for (int lo = 0, hi = n - 1; lo <= hi; lo++, hi--) {
    order.push_back(lo);
    if (hi != lo) order.push_back(hi);
  }
  return order;
}

std::string comb_text(int n) {
  const std::vector<int> order = comb_order(n);
  std::string text, close;
  for (int i = 0; i + 2 < n; i++) {
    text += "(" + std::to_string(order[i]) + " ";
    close += ")";
  }
  return text + "(" + std::to_string(order[n - 2]) + " " + std::to_string(order[n - 1]) + ")" + close;
}

int comb_length(const Data& d) {
  const int n = d.ntax;
  const std::vector<int> order = comb_order(n);
  OracleTree t;
  t.ntax = n;
  t.root = n;
  t.first.assign(2 * n, -1);
  t.second.assign(2 * n, -1);
  for (int i = 0; i + 2 < n; i++) {
    t.first[n + i] = order[i];
    t.second[n + i] = i + 3 < n ? n + i + 1 : -1;
  }
  t.second[2 * n - 3] = -1;
  // The last internal node holds the last two taxa.
  t.second[n + n - 3] = n + n - 2;
  t.first[n + n - 2] = order[n - 2];
  t.second[n + n - 2] = order[n - 1];
  int len = 0;
  for (int c = 0; c < d.nchar; c++) {
    std::vector<StateSet> column(n);
    for (int x = 0; x < n; x++) column[x] = d.cell[x][c];
    len += d.weight[c] * oracle_length(t, column, d.additive[c], kStates);
  }
  return len;
}

// Runs the ratchet after `start` and checks its length and trees.
void check_ratchet(const Data& d, const Oracle& o, const std::string& start, const std::string& command) {
  TempDir dir;
  const RunResult r = run_tavo(d.script + "poly-;\nhold 500;\nrseed 3;\n" + start + command +
                                   "\nsv= t.tre;\nsv*;\nsv/;\nzzz;\n",
                               {}, dir.path);
  SCOPED_TRACE(command);
  const size_t at = r.out.rfind("Steps ");
  EXPECT_NE(at, std::string::npos) << r.out;
  if (at == std::string::npos) return;
  EXPECT_EQ(std::atoi(r.out.c_str() + at + 6), o.best) << d.script << r.out;
  const std::vector<Groups> held = read_trees(dir.read("t.tre"));
  EXPECT_FALSE(held.empty()) << r.out;
  EXPECT_EQ(std::set<Groups>(held.begin(), held.end()).size(), held.size()) << "a tree is held twice";
  for (const Groups& g : held) EXPECT_TRUE(o.shortest.count(g)) << "a held tree is not shortest\n" << d.script;
}

TEST(RatchetOracle, ReachesTheMinimumLength) {
  int improved = 0;  // cases whose starting comb is longer than the minimum
  for (unsigned seed = 1; seed <= 8; seed++) {
    const Data d = random_data(seed, 7, 10 + seed % 4);
    const Oracle o = enumerate(d);
    SCOPED_TRACE("seed " + std::to_string(seed));
    if (comb_length(d) > o.best) ++improved;
    // From a comb far from the shortest trees, with TBR, with SPR (rooted
    // SPR on so few characters needs stronger perturbations to leave its
    // local optima), and with SPR then TBR; and from no trees, with
    // restarts.
    const std::string comb = "tread " + comb_text(d.ntax) + ";\n";
    check_ratchet(d, o, comb, "nixwts*15;");
    check_ratchet(d, o, comb + "nixwts=60;\n", "nixwts 30;");
    check_ratchet(d, o, comb, "nixwts-3 12;");
    check_ratchet(d, o, "", "nixwts* 5 3;");
  }
  EXPECT_GE(improved, 6);
}

}  // namespace
