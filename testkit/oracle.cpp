/*
 * Computes parsimony costs by plain dynamic programming on a binary tree, as a reference for
 * tests. oracle_down fills the costs inside each subtree, children first; oracle_up takes that
 * table and fills the costs outside, parents first; mpr_states adds the two at one node. Both
 * passes need the same tree, additive flag and nstates, or the tables do not fit together. The
 * random matrices depend only on the caller's generator and the arguments.
 */
#include "oracle.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "trees/tree_store.h"

OracleTree working_oracle_tree(int top) {
  OracleTree t;
  t.ntax = matrix.ntax;
  t.root = top < 0 ? tree.root : top;
  // Node numbers index these arrays directly; leaves and nodes outside the chosen subtree keep -1.
  t.first.assign(2 * static_cast<size_t>(t.ntax), -1);
  t.second.assign(2 * static_cast<size_t>(t.ntax), -1);
  std::vector<int> todo{t.root};
  while (!todo.empty()) {
    const int x = todo.back();
    todo.pop_back();
    if (x < t.ntax) continue;
    t.first[x] = tree.desc_first[x];
    t.second[x] = tree.desc_second[x];
    todo.push_back(t.first[x]);
    todo.push_back(t.second[x]);
  }
  return t;
}

std::vector<StateSet> matrix_column(int c) {
  std::vector<StateSet> leaves(matrix.ntax);
  for (int t = 0; t < matrix.ntax; t++) leaves[t] = matrix.node_rows[t][c];
  return leaves;
}

bool column_additive(int c) { return !(chars.flags[c] & nonadditive); }

namespace {

int step(bool additive, int a, int b) { return additive ? std::abs(a - b) : (a != b); }

// The nodes reached from the root, children before their parent.
std::vector<int> postorder(const OracleTree& t) {
  // With ntax 3, root 3 = (0, 4) and 4 = (1, 2), the stack yields 3 4 2 1 0, a parent always
  // before its children; reversed, that is 0 1 2 4 3.
  std::vector<int> order, todo{t.root};
  while (!todo.empty()) {
    const int x = todo.back();
    todo.pop_back();
    order.push_back(x);
    if (x >= t.ntax) {
      todo.push_back(t.first[x]);
      todo.push_back(t.second[x]);
    }
  }
  std::reverse(order.begin(), order.end());
  return order;
}

}  // namespace

StateCosts oracle_down(const OracleTree& t, const std::vector<StateSet>& leaves, bool additive, int nstates) {
  StateCosts down(t.first.size(), std::vector<int>(nstates, 0));
  for (int x : postorder(t)) {
    if (x < t.ntax) {
      // An entry with bits 0 and 2 set costs nothing in states 0 and 2.
      for (int k = 0; k < nstates; k++) down[x][k] = (leaves[x] >> k & 1) ? 0 : kOracleInf;
      continue;
    }
    for (int k = 0; k < nstates; k++) {
      int sum = 0;
      for (int y : {t.first[x], t.second[x]}) {
        int best = kOracleInf;
        // For a leaf child holding only state 2 and k = 0, this gives 2 when additive, else 1.
        for (int j = 0; j < nstates; j++) best = std::min(best, down[y][j] + step(additive, k, j));
        sum += best;
      }
      // The cap keeps sums from growing with the tree: two capped children add up to at most 2^21.
      down[x][k] = std::min(sum, kOracleInf);
    }
  }
  return down;
}

StateCosts oracle_up(const OracleTree& t, const StateCosts& down, bool additive, int nstates) {
  StateCosts up(t.first.size(), std::vector<int>(nstates, 0));
  std::vector<int> order = postorder(t);
  std::reverse(order.begin(), order.end());  // parents before their children
  for (int x : order) {
    if (x < t.ntax) continue;
    for (int y : {t.first[x], t.second[x]}) {
      const int z = y == t.first[x] ? t.second[x] : t.first[x];
      for (int k = 0; k < nstates; k++) {
        int best = kOracleInf;
        for (int j = 0; j < nstates; j++) {
          int other = kOracleInf;
          for (int i = 0; i < nstates; i++) other = std::min(other, down[z][i] + step(additive, j, i));
          // With parent x in state j, the cost outside y is what lies outside x, the sibling z
          // with its branch, and the branch to y. The root's row of zeros starts this off.
          best = std::min(best, up[x][j] + other + step(additive, j, k));
        }
        up[y][k] = std::min(best, kOracleInf);
      }
    }
  }
  return up;
}

int oracle_length(const OracleTree& t, const std::vector<StateSet>& leaves, bool additive, int nstates) {
  const StateCosts down = oracle_down(t, leaves, additive, nstates);
  return *std::min_element(down[t.root].begin(), down[t.root].end());
}

StateSet cheapest_states(const std::vector<int>& costs) {
  const int best = *std::min_element(costs.begin(), costs.end());
  StateSet s = 0;
  // Ties are all kept: costs {3, 1, 1} give bits 1 and 2, the set 6.
  for (size_t k = 0; k < costs.size(); k++)
    if (costs[k] == best) s |= static_cast<StateSet>(1u << k);
  return s;
}

StateSet mpr_states(const StateCosts& down, const StateCosts& up, int x) {
  std::vector<int> whole(down[x].size());
  for (size_t k = 0; k < whole.size(); k++) whole[k] = std::min(down[x][k] + up[x][k], kOracleInf);
  return cheapest_states(whole);
}

std::vector<std::vector<StateSet>> random_cells(std::mt19937& rng, int ntax, int nchar, int nstates,
                                                int missing_pct, int poly_pct) {
  std::vector<std::vector<StateSet>> cells(ntax, std::vector<StateSet>(nchar));
  for (auto& row : cells)
    for (auto& e : row) {
      // With 10 and 20 percent, r from 0 to 9 gives missing, 10 to 29 two states, 30 to 99 one.
      int r = static_cast<int>(rng() % 100);
      if (r < missing_pct) e = MISSING;
      else if (r < missing_pct + poly_pct) e = static_cast<StateSet>((1u << (rng() % nstates)) | (1u << (rng() % nstates)));
      else e = static_cast<StateSet>(1u << (rng() % nstates));
    }
  return cells;
}

std::vector<std::string> random_digit_rows(std::mt19937& rng, int ntax, int nchar, int nstates) {
  std::vector<std::string> rows(ntax, std::string(nchar, '0'));
  for (auto& row : rows)
    for (char& e : row) e = static_cast<char>('0' + rng() % nstates);
  return rows;
}
