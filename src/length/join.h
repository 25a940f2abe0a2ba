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
// The characters are classified once by join_prepare() (counting or not,
// additive, with polymorphic terminals) into join_kind, indexed by character.
// Call it before a run of join tests and again after anything that changes
// which characters count or how (weights are read directly, so weight
// changes need no new preparation).  The table is made with the matrix, so
// no search allocates it.
//
// Speed: the free characters (S meets A) are sieved out sixteen at a time
// with vector compares; only the others are priced, still in index order.
// Characters that do not count never cost anything.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "trees/tree_store.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bits of join_kind.
constexpr uint8_t JOIN_COUNTING = 1;     // active and informative: priced
constexpr uint8_t JOIN_ADDITIVE = 2;     // additive (ordered) character
constexpr uint8_t JOIN_POLY = 4;         // the character has polymorphic terminals

inline uint8_t* join_kind = nullptr;     // JOIN_* bits per character
inline int join_capacity = 0;            // characters the table can hold
inline int join_ncounting = 0;           // counting characters

// The table is created and released with the matrix (allocate_data and
// release_data); 0 when memory ran out.
inline int allocate_join_table() {
  give_back(join_kind);
  join_kind = zeroed<uint8_t>(matrix.nchar > 0 ? static_cast<std::size_t>(matrix.nchar) : 0);
  join_capacity = join_kind ? matrix.nchar : 0;
  join_ncounting = 0;
  return join_kind ? 1 : 0;
}

inline void release_join_table() {
  give_back(join_kind);
  join_capacity = 0;
  join_ncounting = 0;
}

// Classifies the characters of the loaded matrix into the table made with
// it.  Returns 0 (and classifies nothing) when there is no table for the
// matrix, which cannot happen while a matrix is loaded.
inline int join_prepare() {
  const int nchar = matrix.nchar;
  if (!join_kind || nchar > join_capacity) return 0;
  const bool poly = matrix.informative_poly != 0;
  int counting = 0;
  for (int c = 0; c < nchar; c++) {
    uint8_t kind = 0;
    if (chars.flags[c] & informative) {
      kind = JOIN_COUNTING;
      if (!(chars.flags[c] & nonadditive)) kind |= JOIN_ADDITIVE;
      if (poly && chars.polymorphic[c]) kind |= JOIN_POLY;
      counting++;
    }
    join_kind[c] = kind;
  }
  join_ncounting = counting;
  return 1;
}

// The one-character pricing below is also used by the vector kernels, whose
// sources are compiled for different instruction sets: it is always inlined,
// so that no shared out-of-line copy built for one set serves another.
#define JOIN_INLINE inline __attribute__((always_inline))

// Lowest and highest state of a non-empty set.
JOIN_INLINE StateSet lowest_state(StateSet x) { return static_cast<StateSet>(x & (0u - x)); }
JOIN_INLINE StateSet highest_state(StateSet x) {
  StateSet h = 0x200;
  while (!(h & x)) h >>= 1;
  return h;
}

// Number of one-state shifts that bring u onto s (u and s disjoint, both
// non-empty): u moves left when it is the lower word, else right.
JOIN_INLINE int shifts_to_meet(StateSet u, StateSet s) {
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

// Price of one character that is not free at its ancestor end (S AND A
// empty); 0 when it costs nothing.
template <bool WagnerRule>
JOIN_INLINE int join_char_cost(StateSet s, StateSet x, StateSet a, uint8_t kind, bool terminal, int weight) {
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
  if ((s & x) && x != MISSING) return 0;
  if (!(kind & JOIN_ADDITIVE)) return weight;
  const int16_t sx = static_cast<int16_t>(x), ss = static_cast<int16_t>(s), sa = static_cast<int16_t>(a);
  if (x != MISSING && ((sx <= ss && ss < sa) || (sa < ss && ss <= sx))) return 0;
  const StateSet u = x == MISSING ? a : static_cast<StateSet>(x | a);
  return shifts_to_meet(u, s) * weight;
}

// Bit j set when characters c0+j (j < 16) are not free at the ancestor end.
inline uint32_t join_block_mask(const StateSet* S, const StateSet* A, int c0) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(S + c0)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + c0)));
  __m128i hi = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(S + c0 + 8)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + c0 + 8)));
  __m128i eq = _mm_packs_epi16(_mm_cmpeq_epi16(lo, zero), _mm_cmpeq_epi16(hi, zero));
  return static_cast<uint32_t>(_mm_movemask_epi8(eq));
#else
  uint32_t mask = 0;
  for (int j = 0; j < 16; j++) mask |= static_cast<uint32_t>((S[c0 + j] & A[c0 + j]) == 0) << j;
  return mask;
#endif
}

// The test itself.  WagnerRule selects the Wagner variant of the terminal
// rule (see above).  S: one set per character; n: lower end of the branch;
// total: base length; bound: largest acceptable total.
template <bool WagnerRule>
inline int join_length(const StateSet* __restrict S, int n, int total, int bound) {
  const StateSet* __restrict N = matrix.node_rows[n];
  const StateSet* __restrict A = matrix.node_rows[tree.anc[n]];
  const int16_t* __restrict weight = chars.weight;
  const uint8_t* __restrict kinds = join_kind;
  const int nchar = matrix.nchar;
  const bool terminal = n < matrix.ntax;
  int c0 = 0;
  for (; c0 + 16 <= nchar; c0 += 16) {
    uint32_t mask = join_block_mask(S, A, c0);
    while (mask) {
      const int c = c0 + __builtin_ctz(mask);
      mask &= mask - 1;
      const uint8_t kind = kinds[c];
      if (!kind) continue;
      const int cost = join_char_cost<WagnerRule>(S[c], N[c], A[c], kind, terminal, weight[c]);
      if (cost) {
        total += cost;
        if (total > bound) return total;
      }
    }
  }
  for (int c = c0; c < nchar; c++) {
    if (S[c] & A[c]) continue;
    const uint8_t kind = kinds[c];
    if (!kind) continue;
    const int cost = join_char_cost<WagnerRule>(S[c], N[c], A[c], kind, terminal, weight[c]);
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
