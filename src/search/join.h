// The join test: the cost of attaching a subtree to a branch of the working
// tree, priced from final state sets alone.
//
// A subtree whose root has the sets S is attached to the branch between node
// n and anc[n]; N and A are the final sets of the two ends.  The running
// total starts at the caller's base and grows character by character, in
// index order, over the counting characters only; as soon as it exceeds the
// bound the test stops and returns that (partial) total, so a result above
// the bound means "rejected".
//
// Two variants differ only at a terminal n of a character with polymorphic
// terminals (while some informative character has polymorphic entries):
//   join_swap   - non-additive: the branch end is A when A lies within N;
//   join_wagner - non-additive: the branch end is A whenever N and A overlap.
// Additive characters take, in both, A when N and A overlap, else the state
// of N nearest to A.  A terminal with a missing entry acts as A in both (in
// the swap variant this follows from the rules for 0x3FF).
//
// The characters are visited through a compact list of counting characters
// (join_chars), which join_prepare() rebuilds from the character flags.  Call
// it once before a run of join tests, and again after anything that changes
// which characters count or whether they are additive (weights are read
// directly, so weight changes need no new preparation).  The list grows once
// per larger matrix and is then reused; it is never allocated in a search loop.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "matrix/matrix.h"
#include "trees/tree_store.h"

// Entries of join_kind.
constexpr uint8_t JOIN_ADDITIVE = 1;     // additive (ordered) character
constexpr uint8_t JOIN_POLY = 2;         // the character has polymorphic terminals

inline int16_t* join_chars = nullptr;    // indices of the counting characters
inline uint8_t* join_kind = nullptr;     // JOIN_* bits, parallel to join_chars
inline int join_nchars = 0;              // entries in use
inline int join_capacity = 0;            // entries the buffers can hold

// Rebuilds the counting-character list for the loaded matrix.  Returns 0
// only when memory for a larger list cannot be obtained.
inline int join_prepare() {
  const int nchar = matrix.nchar;
  if (nchar > join_capacity) {
    std::free(join_chars);
    std::free(join_kind);
    join_chars = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * nchar));
    join_kind = static_cast<uint8_t*>(std::malloc(nchar));
    if (!join_chars || !join_kind) {
      std::free(join_chars);
      std::free(join_kind);
      join_chars = nullptr;
      join_kind = nullptr;
      join_capacity = 0;
      join_nchars = 0;
      return 0;
    }
    join_capacity = nchar;
  }
  const bool poly = matrix.informative_poly != 0;
  int k = 0;
  for (int c = 0; c < nchar; c++) {
    if (!(chars.flags[c] & informative)) continue;
    uint8_t kind = 0;
    if (!(chars.flags[c] & nonadditive)) kind |= JOIN_ADDITIVE;
    if (poly && chars.polymorphic[c]) kind |= JOIN_POLY;
    join_chars[k] = static_cast<int16_t>(c);
    join_kind[k] = kind;
    k++;
  }
  join_nchars = k;
  return 1;
}

// Lowest and highest state of a non-empty set.
inline StateSet lowest_state(StateSet x) { return static_cast<StateSet>(x & (0u - x)); }
inline StateSet highest_state(StateSet x) {
  StateSet h = 0x200;
  while (!(h & x)) h >>= 1;
  return h;
}

// Number of one-state shifts that bring u onto s (u and s disjoint, both
// non-empty): u moves left when it is the lower word, else right.
inline int shifts_to_meet(StateSet u, StateSet s) {
  int count = 0;
  if (static_cast<int16_t>(u) < static_cast<int16_t>(s)) {
    do {
      u = static_cast<StateSet>(u << 1);
      ++count;
    } while (!(u & s) && count < 10);
  } else {
    do {
      u = static_cast<StateSet>(u >> 1);
      ++count;
    } while (!(u & s) && count < 10);
  }
  return count;
}

// The test itself.  WagnerRule selects the Wagner variant of the terminal
// rule (see above).  S: one set per character; n: lower end of the branch;
// total: base length; bound: largest acceptable total.
template <bool WagnerRule>
inline int join_length(const StateSet* __restrict S, int n, int total, int bound) {
  const StateSet* __restrict N = matrix.node_rows[n];
  const StateSet* __restrict A = matrix.node_rows[tree.anc[n]];
  const int16_t* __restrict weight = chars.weight;
  const int16_t* __restrict list = join_chars;
  const uint8_t* __restrict kinds = join_kind;
  const int count = join_nchars;
  const bool terminal = n < matrix.ntax;
  for (int k = 0; k < count; k++) {
    const int c = list[k];
    const StateSet s = S[c];
    const StateSet a = A[c];
    if (s & a) continue;
    const uint8_t kind = kinds[k];
    StateSet x = N[c];
    if (terminal) {
      if (WagnerRule && x == MISSING) {
        x = a;
      } else if (kind & JOIN_POLY) {
        if (!(kind & JOIN_ADDITIVE)) {
          if (WagnerRule ? (a & x) != 0 : (a & x) == a) x = a;
        } else if (a & x) {
          x = a;
        } else if (static_cast<int16_t>(x) > static_cast<int16_t>(a)) {
          x = lowest_state(x);
        } else {
          x = highest_state(x);
        }
      }
    }
    if ((s & x) && x != MISSING) continue;
    int cost;
    if (!(kind & JOIN_ADDITIVE)) {
      cost = weight[c];
    } else {
      const int16_t sx = static_cast<int16_t>(x), ss = static_cast<int16_t>(s),
                    sa = static_cast<int16_t>(a);
      if (x != MISSING && ((sx <= ss && ss < sa) || (sa < ss && ss <= sx))) continue;
      const StateSet u = x == MISSING ? a : static_cast<StateSet>(x | a);
      cost = shifts_to_meet(u, s) * weight[c];
    }
    if (cost) {
      total += cost;
      if (total > bound) return total;
    }
  }
  return total;
}

// The variant used by the swappers.
inline int join_swap(const StateSet* S, int n, int total, int bound) {
  return join_length<false>(S, n, total, bound);
}
// The variant used while building Wagner trees.
inline int join_wagner(const StateSet* S, int n, int total, int bound) {
  return join_length<true>(S, n, total, bound);
}
