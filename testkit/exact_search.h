// Shared by the exact-search oracle tests: small random matrices (additive
// and non-additive characters, polymorphic and missing entries, weights),
// the enumeration of every tree with its minimum-cost length, the groups of
// the shortest trees with poly off and on, and the reading of tree files
// back into sets of groups.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "oracle.h"
#include "test_support.h"

namespace exact_search {

constexpr int kStates = 4;  // entries use states 0..3
constexpr int kBig = 1 << 20;

struct Data {
  int ntax = 0, nchar = 0;
  std::vector<std::vector<unsigned>> cell;  // [taxon][char]: bit k = state k
  std::vector<bool> additive;
  std::vector<int> weight;
  std::string script;  // xread text plus the ccode commands
};

inline Data random_matrix(unsigned seed, int ntax, int nchar) {
  std::mt19937 rng(seed);
  Data d;
  d.ntax = ntax;
  d.nchar = nchar;
  d.cell.assign(ntax, std::vector<unsigned>(nchar));
  d.additive.assign(nchar, false);
  d.weight.assign(nchar, 1);
  for (int c = 0; c < nchar; c++) {
    // Additive characters get three or four states and no polymorphism
    // (the reader would make a polymorphic character non-additive).
    d.additive[c] = rng() % 3 == 0;
    const int w[] = {1, 1, 1, 2, 3};
    d.weight[c] = w[rng() % 5];
    const int nstates = d.additive[c] ? 3 + rng() % 2 : 2 + rng() % 2;
    for (int t = 0; t < ntax; t++) {
      const unsigned r = rng() % 100;
      if (r < 8) {
        d.cell[t][c] = (1u << kStates) - 1;  // missing
      } else if (r < 16 && !d.additive[c]) {
        const int a = rng() % nstates, b = (a + 1 + rng() % (nstates - 1)) % nstates;
        d.cell[t][c] = (1u << a) | (1u << b);
      } else {
        d.cell[t][c] = 1u << (rng() % nstates);
      }
    }
  }
  std::string s = "xread\n" + std::to_string(nchar) + " " + std::to_string(ntax) + "\n";
  for (int t = 0; t < ntax; t++) {
    s += "T" + std::to_string(t);
    for (int c = 0; c < nchar; c++) {
      const unsigned e = d.cell[t][c];
      s += ' ';
      if (e == (1u << kStates) - 1) {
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
  std::string add, wts;
  for (int c = 0; c < nchar; c++) {
    if (d.additive[c]) add += " " + std::to_string(c);
    if (d.weight[c] != 1) wts += " /" + std::to_string(d.weight[c]) + " " + std::to_string(c);
  }
  if (!add.empty()) s += "ccode +" + add + ";\n";
  if (!wts.empty()) s += "ccode" + wts + ";\n";
  d.script = s;
  return d;
}

// A rooted binary tree: taxa 0..n-1, internal nodes from n; taxon 0 is a
// child of the root.
struct Shape {
  std::vector<int> parent, first, second;
  int root = 0;
};

inline OracleTree oracle_tree(const Data& d, const Shape& s) { return OracleTree{d.ntax, s.root, s.first, s.second}; }

inline std::vector<StateSet> leaf_states(const Data& d, int c) {
  std::vector<StateSet> leaves(d.ntax);
  for (int t = 0; t < d.ntax; t++) leaves[t] = static_cast<StateSet>(d.cell[t][c]);
  return leaves;
}

inline int char_length(const Data& d, const Shape& s, int c) {
  return oracle_length(oracle_tree(d, s), leaf_states(d, c), d.additive[c], kStates);
}

// States each node takes in some most parsimonious reconstruction.
inline std::vector<unsigned> mpr_sets(const Data& d, const Shape& s, int c) {
  const OracleTree t = oracle_tree(d, s);
  const StateCosts down = oracle_down(t, leaf_states(d, c), d.additive[c], kStates);
  const StateCosts up = oracle_up(t, down, d.additive[c], kStates);
  std::vector<unsigned> sets(s.parent.size(), 0);
  for (size_t x = 0; x < sets.size(); x++) sets[x] = mpr_states(down, up, static_cast<int>(x));
  return sets;
}

using Groups = std::set<unsigned>;  // taxon masks of the groups below the root

inline unsigned groups_of(const Shape& s, int x, int ntax, const std::vector<bool>* keep, Groups& g) {
  if (x < ntax) return 1u << x;
  const unsigned m = groups_of(s, s.first[x], ntax, keep, g) | groups_of(s, s.second[x], ntax, keep, g);
  if (x != s.root && (!keep || (*keep)[x])) g.insert(m);
  return m;
}

struct Oracle {
  int best = 0;                  // printed length (all active characters)
  std::set<Groups> binary;       // shortest trees
  std::set<Groups> collapsed;    // the same with unsupported groups collapsed
};

inline Oracle enumerate_trees(const Data& d) {
  const int n = d.ntax;
  Shape s;
  s.parent.assign(2 * n - 1, -1);
  s.first.assign(2 * n - 1, -1);
  s.second.assign(2 * n - 1, -1);
  // (0, (1, 2)) to start with.
  s.root = n;
  s.first[n] = 0;
  s.second[n] = n + 1;
  s.parent[0] = s.parent[n + 1] = n;
  s.first[n + 1] = 1;
  s.second[n + 1] = 2;
  s.parent[1] = s.parent[2] = n + 1;
  int next_internal = n + 2;

  std::vector<Shape> shortest;
  int best = kBig;
  std::vector<int> min_len(d.nchar, kBig), max_len(d.nchar, -1);
  std::function<void(int)> add = [&](int taxon) {
    if (taxon == n) {
      int len = 0;
      for (int c = 0; c < d.nchar; c++) {
        const int l = char_length(d, s, c);
        min_len[c] = std::min(min_len[c], l);
        max_len[c] = std::max(max_len[c], l);
        len += d.weight[c] * l;
      }
      if (len < best) {
        best = len;
        shortest.clear();
      }
      if (len == best) shortest.push_back(s);
      return;
    }
    const int v = next_internal++;
    for (int e = 1; e < v; e++) {
      if (e == s.root || s.parent[e] < 0) continue;
      const int p = s.parent[e];
      // v goes on the branch above e, with e and the new taxon below it.
      (s.first[p] == e ? s.first[p] : s.second[p]) = v;
      s.parent[v] = p;
      s.first[v] = e;
      s.second[v] = taxon;
      s.parent[e] = v;
      s.parent[taxon] = v;
      add(taxon + 1);
      s.parent[e] = p;
      (s.first[p] == v ? s.first[p] : s.second[p]) = e;
      s.parent[v] = -1;
      s.parent[taxon] = -1;
    }
    --next_internal;
  };
  add(3);

  Oracle o;
  o.best = best;
  for (const Shape& t : shortest) {
    Groups g;
    groups_of(t, t.root, n, nullptr, g);
    o.binary.insert(g);
    // A group is supported when some counting character (one whose length
    // differs between trees) needs a change on its branch in every most
    // parsimonious reconstruction.  The root's other descendant always stays.
    std::vector<bool> keep(t.parent.size(), false);
    const int below_root = t.first[t.root] == 0 ? t.second[t.root] : t.first[t.root];
    keep[below_root] = true;
    for (int c = 0; c < d.nchar; c++) {
      if (min_len[c] == max_len[c]) continue;
      const std::vector<unsigned> sets = mpr_sets(d, t, c);
      for (int x = n; x < static_cast<int>(t.parent.size()); x++)
        if (x != t.root && (sets[x] & sets[t.parent[x]]) == 0) keep[x] = true;
    }
    Groups cg;
    groups_of(t, t.root, n, &keep, cg);
    o.collapsed.insert(cg);
  }
  return o;
}

// Groups of one tree in the tree file's text: "(0 (1 (2 3 )))".
inline Groups parse_groups(const std::string& text, size_t& pos) {
  Groups g;
  std::function<unsigned(bool)> group = [&](bool outer) -> unsigned {
    ++pos;  // '('
    unsigned m = 0;
    while (pos < text.size() && text[pos] != ')') {
      if (text[pos] == '(') {
        m |= group(false);
      } else if (std::isdigit(static_cast<unsigned char>(text[pos]))) {
        int t = 0;
        while (std::isdigit(static_cast<unsigned char>(text[pos]))) t = t * 10 + (text[pos++] - '0');
        m |= 1u << t;
      } else {
        ++pos;
      }
    }
    ++pos;  // ')'
    if (!outer) g.insert(m);
    return m;
  };
  group(true);
  return g;
}

inline std::vector<Groups> read_tree_file(const std::string& text) {
  std::vector<Groups> trees;
  size_t pos = text.find('(');
  while (pos != std::string::npos && pos < text.size()) {
    trees.push_back(parse_groups(text, pos));
    pos = text.find('(', pos);
  }
  return trees;
}

}  // namespace exact_search
