// Independent oracles for the engine tests: character lengths by dynamic
// programming over a plain binary tree (the minimum-cost assignment of
// states, Sankoff style), the state sets of the most parsimonious
// reconstructions, and random trees built by joining random pairs.
#pragma once
#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "matrix/matrix.h"

// A cost no assignment reaches: a leaf pays it for a state it does not have.
constexpr int kOracleInf = 1 << 20;

// A rooted binary tree: nodes below ntax are leaves; each node reached from
// `root` at or above ntax has the two children first[x] and second[x].
struct OracleTree {
  int ntax = 0;
  int root = -1;
  std::vector<int> first, second;
};

// The working tree below `top` (its root when -1), nodes up to 2*ntax.
OracleTree working_oracle_tree(int top = -1);

// The entries of character c of the matrix in memory, one per taxon.
std::vector<StateSet> matrix_column(int c);
// True when character c of the matrix in memory is additive.
bool column_additive(int c);

// Cost tables [node][state] over states 0..nstates-1 (nodes not reached
// from the root keep zeros).  A step between states a and b costs |a-b|
// when additive, else 1 when they differ.
using StateCosts = std::vector<std::vector<int>>;
// down[x][k]: the least cost of the subtree of x with x in state k; leaves
// cost 0 in the states of their entry.
StateCosts oracle_down(const OracleTree& t, const std::vector<StateSet>& leaves, bool additive,
                       int nstates = 10);
// up[x][k]: the least cost of everything outside the subtree of x with x in
// state k (0 at the root).
StateCosts oracle_up(const OracleTree& t, const StateCosts& down, bool additive, int nstates = 10);
// The least steps of the character on the tree.
int oracle_length(const OracleTree& t, const std::vector<StateSet>& leaves, bool additive,
                  int nstates = 10);
// The states of least cost in a row of costs.
StateSet cheapest_states(const std::vector<int>& costs);
// The states node x takes in some most parsimonious reconstruction of the
// whole tree (down + up at their least).
StateSet mpr_states(const StateCosts& down, const StateCosts& up, int x);

// A random matrix, cells[taxon][character], drawn taxon by taxon: of each
// 100 entries about missing_pct missing, poly_pct a set of two states drawn
// alike (possibly the same one twice), the others a single state, all from
// states 0..nstates-1.
std::vector<std::vector<StateSet>> random_cells(std::mt19937& rng, int ntax, int nchar, int nstates,
                                                int missing_pct, int poly_pct);
// Random single-digit rows, rows[taxon][character] from '0' to
// '0'+nstates-1, drawn taxon by taxon.
std::vector<std::string> random_digit_rows(std::mt19937& rng, int ntax, int nchar, int nstates);

// Joins the items of `pool` two at a time until one is left, which is
// returned.  pick(n) gives two distinct positions in a pool of n items;
// both leave the pool (the others keep their order) and join(a, b) is put
// at its end.
template <class Item, class Pick, class Join>
Item join_at_random(std::vector<Item> pool, Pick&& pick, Join&& join) {
  while (pool.size() > 1) {
    auto [i, j] = pick(pool.size());
    Item a = pool[i], b = pool[j];
    pool.erase(pool.begin() + std::max(i, j));
    pool.erase(pool.begin() + std::min(i, j));
    pool.push_back(join(a, b));
  }
  return pool[0];
}

// Two positions drawn one after the other: the first of n, then the second
// among the n-1 others (draw(n) gives a number from 0 to n-1).
template <class Draw>
auto pick_in_turn(Draw&& draw) {
  return [draw = std::forward<Draw>(draw)](size_t n) mutable {
    size_t i = draw(n), j = draw(n - 1);
    if (j >= i) ++j;
    return std::pair<size_t, size_t>(i, j);
  };
}

// draw(n) for pick_in_turn: the generator's next number modulo n.
inline auto modulo_draw(std::mt19937& rng) {
  return [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
}

// Two positions drawn alike from all n, the second drawn again until it
// differs.
template <class Rng>
auto pick_until_distinct(Rng& rng) {
  return [&rng](size_t n) {
    std::uniform_int_distribution<size_t> pick(0, n - 1);
    size_t i = pick(rng), j = pick(rng);
    while (j == i) j = pick(rng);
    return std::pair<size_t, size_t>(i, j);
  };
}
