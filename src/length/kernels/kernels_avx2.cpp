// The kernels compiled for AVX2 (this file alone is built with -mavx2): the
// vector-extension kernels once more, and the join tests written with AVX2
// intrinsics.  Without AVX2 in the build the table keeps its base entries.
#include "length/kernels/kernel_state.h"

#if defined(__AVX2__)
namespace kernels_avx2 {
#include "length/kernels/length_kernels.inc"
#include "length/kernels/swap_kernels.inc"

// A character costs its weight when S shares no state with A and either shares none with N or N is
// MISSING. In a vector block the result past the bound is the total at the first character that
// crosses it, as if characters were added one by one. The order of block_list therefore affects
// the returned value.
template <bool Terminal>
int join_avx2(const StateSet* S, const StateSet* N, const StateSet* A,
                                              int total, int bound) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i miss = _mm256_set1_epi16(static_cast<short>(MISSING));
  const __m256i ones = _mm256_set1_epi16(1);
  for (int k = 0; k < swap_plain.nblock_list; k++) {
    const int b = swap_plain.block_list[k];
    const int off = b * kSetBlock;
    if (swap_plain.block_kind[b] == 2) {
      // A block without cost leaves the total alone, even above the bound:
      // the test stops only at a cost that takes the total past the bound.
      const int before = total;
      total = block_scalar<Terminal>(S, N, A, off, total, bound);
      if (total != before && total > bound) return total;
      continue;
    }
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(S + off));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(A + off));
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(N + off));
    if (Terminal) {
      const __m256i pm = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(swap_plain.poly_mask + off));
      // Where poly_mask is set and A lies within N, A replaces N. With S = 4, A = 3 and N = 7, S
      // meets N and would cost nothing; after the replacement S & x is 0 and the weight is
      // charged.
      const __m256i inside = _mm256_cmpeq_epi16(_mm256_and_si256(a, x), a);
      x = _mm256_blendv_epi8(x, a, _mm256_and_si256(pm, inside));
    }
    const __m256i sa_empty = _mm256_cmpeq_epi16(_mm256_and_si256(s, a), zero);
    // A MISSING entry shares a state with practically any S, so the intersection test alone would
    // make it free. The second comparison leaves the decision to A.
    const __m256i sx_empty =
        _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_and_si256(s, x), zero), _mm256_cmpeq_epi16(x, miss));
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(swap_plain.fast_weight + off));
    const __m256i cw = _mm256_and_si256(_mm256_and_si256(sa_empty, sx_empty), w);
    if (_mm256_testz_si256(cw, cw)) continue;
    // Multiplying by ones adds neighbouring lanes into 32-bit sums, so large weights cannot
    // overflow 16 bits.
    const __m256i m = _mm256_madd_epi16(cw, ones);
    __m128i h = _mm_add_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0x4E));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0xB1));
    const int sum = _mm_cvtsi128_si32(h);
    // Finds the crossing character. With total 10, bound 12 and lane costs 2, 1, 4 it returns 13,
    // not 17. The last nonzero lane brings total to the full sum, which is above the bound, so
    // this branch always returns and the block is never added twice.
    if (total + sum > bound) {
      alignas(32) int16_t lane[kSetBlock];
      _mm256_store_si256(reinterpret_cast<__m256i*>(lane), cw);
      for (int l = 0; l < kSetBlock; l++) {
        if (!lane[l]) continue;
        total += lane[l];
        if (total > bound) return total;
      }
    }
    total += sum;
  }
  return total;
}

int join_fast_avx2(const StateSet* S, const StateSet* N, const StateSet* A, bool terminal, int total, int bound) {
  return terminal ? join_avx2<true>(S, N, A, total, bound) : join_avx2<false>(S, N, A, total, bound);
}

// The compact join test from the position `from` (a whole block) on.
KERNEL int join_avx2_compact_from(const StateSet* S, const StateSet* N, const StateSet* A, bool terminal, int from,
                           int total, int bound) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i miss = _mm256_set1_epi16(static_cast<short>(MISSING));
  const __m256i ones = _mm256_set1_epi16(1);
  const int w0 = swap_compact.uniform_weight;
  for (int off = from; off < swap_compact.na_pad; off += kSetBlock) {
    const __m256i s = _mm256_load_si256(reinterpret_cast<const __m256i*>(S + off));
    const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(A + off));
    __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(N + off));
    if (terminal) {
      const __m256i pm = _mm256_load_si256(reinterpret_cast<const __m256i*>(swap_compact.poly + off));
      const __m256i inside = _mm256_cmpeq_epi16(_mm256_and_si256(a, x), a);
      x = _mm256_blendv_epi8(x, a, _mm256_and_si256(pm, inside));
    }
    const __m256i costs =
        _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_and_si256(s, a), zero),
                         _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_and_si256(s, x), zero), _mm256_cmpeq_epi16(x, miss)));
    if (w0) {
      total += w0 * (__builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(costs))) >> 1);
    } else {
      const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(swap_compact.weight + off));
      const __m256i m = _mm256_madd_epi16(_mm256_and_si256(costs, w), ones);
      __m128i h = _mm_add_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
      h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0x4E));
      h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0xB1));
      total += _mm_cvtsi128_si32(h);
    }
    if (total > bound) return total;
  }
  return join_additive(S, N, A, terminal, total, bound);
}

int join_avx2_compact(const StateSet* S, const StateSet* N, const StateSet* A, bool terminal, int total, int bound) {
  return join_avx2_compact_from(S, N, A, terminal, 0, total, bound);
}

// One block of the union-construct pass: the lanes that cost on n's branch
// and those that cost on every branch below n.
KERNEL void union_block_avx2(const StateSet* S, const StateSet* N, const StateSet* A, const StateSet* U, int off,
                             __m256i* costs, __m256i* outside) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i s = _mm256_load_si256(reinterpret_cast<const __m256i*>(S + off));
  const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(A + off));
  const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(N + off));
  const __m256i u = _mm256_load_si256(reinterpret_cast<const __m256i*>(U + off));
  *costs = _mm256_and_si256(
      _mm256_cmpeq_epi16(_mm256_and_si256(s, a), zero),
      _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_and_si256(s, x), zero),
                      _mm256_cmpeq_epi16(x, _mm256_set1_epi16(static_cast<short>(MISSING)))));
  *outside = _mm256_cmpeq_epi16(_mm256_and_si256(s, _mm256_or_si256(x, u)), zero);
}

// Adds the weights of the lanes of c (one block) to *total and those of o
// to *below.
KERNEL void union_sums_avx2(__m256i c, __m256i o, int off, int* total, int* below) {
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(swap_compact.weight + off));
  const __m256i mt = _mm256_madd_epi16(_mm256_and_si256(c, w), ones);
  const __m256i mb = _mm256_madd_epi16(_mm256_and_si256(o, w), ones);
  const __m256i m = _mm256_hadd_epi32(mt, mb);
  __m128i h = _mm_add_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
  h = _mm_hadd_epi32(h, h);
  *total += _mm_cvtsi128_si32(h);
  *below += _mm_extract_epi32(h, 1);
}

// The union-construct pass (see union_join_plain) with AVX2 intrinsics, two
// blocks at a time, then a last block alone.
KERNEL int union_join_avx2(const StateSet* S, const StateSet* N, const StateSet* A, const StateSet* U, int total,
                           int bound, int* subtree) {
  const int w0 = swap_compact.uniform_weight;
  int below = total;
  int off = 0;
  for (; off + 2 * kSetBlock <= swap_compact.na_pad; off += 2 * kSetBlock) {
    __m256i c0, o0, c1, o1;
    union_block_avx2(S, N, A, U, off, &c0, &o0);
    union_block_avx2(S, N, A, U, off + kSetBlock, &c1, &o1);
    const __m256i either = _mm256_or_si256(_mm256_or_si256(c0, o0), _mm256_or_si256(c1, o1));
    if (_mm256_testz_si256(either, either)) continue;
    if (w0) {
      // Packed to bytes, one bit per lane of both blocks.
      total += w0 * __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(c0, c1))));
      below += w0 * __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(o0, o1))));
    } else {
      union_sums_avx2(c0, o0, off, &total, &below);
      union_sums_avx2(c1, o1, off + kSetBlock, &total, &below);
    }
    if (below > bound) {
      *subtree = below;
      if (total > bound) return total;
      return join_avx2_compact_from(S, N, A, false, off + 2 * kSetBlock, total, bound);
    }
  }
  if (off < swap_compact.na_pad) {
    __m256i c, o;
    union_block_avx2(S, N, A, U, off, &c, &o);
    union_sums_avx2(c, o, off, &total, &below);
  }
  return union_additive(S, N, A, U, total, below, bound, subtree);
}

// The additive positions of the compact join test a block at a time (see
// join_additive in kernel_state.h).
int join_additive_blocks(const StateSet* S, const StateSet* N, const StateSet* A, bool terminal, int total,
                         int bound) {
  const VU miss = VU{} + MISSING;
  for (int off = swap_compact.na_pad; off < swap_compact.total; off += kSetBlock) {
    const VU s = ld(S + off), a = ld(A + off);
    VU x = ld(N + off);
    if (terminal) {
      // A polymorphic terminal meets its ancestor's set where it can, else
      // offers its state nearest to it.
      const VM pm = reinterpret_cast<VM>(ld(swap_compact.poly + off));
      const VU up = states_up_to(x);
      const VM higher = reinterpret_cast<VM>(x) > reinterpret_cast<VM>(a);
      const VU nearest = sel(higher, x & (VU{} - x), up ^ (up >> 1));
      x = sel(pm, sel(~eqv(a & x, VU{}), a, nearest), x);
    }
    const VM xm = eqv(x, miss);
    const VM free = ~eqv(s & a, VU{}) | (~eqv(s & x, VU{}) & ~xm);
    const VU u = sel(xm, a, x | a);
    const VU run = (states_up_to(s & (VU{} - s)) & ~states_up_to(u)) | (states_up_to(u & (VU{} - u)) & ~states_up_to(s));
    const VM cost = (reinterpret_cast<VM>(state_count(run)) & ~free) * reinterpret_cast<VM>(ld(swap_compact.weight + off));
    if (!any(cost)) continue;
    // Up to 9 states times a weight per lane: summed in 32 bits.
    total += lane_sum(widen(cost));
    if (total > bound) return total;
  }
  return total;
}

int union_walk_avx2(const UnionWalkArgs& args) {
  return union_walk_with(args, join_avx2_compact_from, union_join_avx2);
}
}  // namespace kernels_avx2

void fill_avx2_kernels(SearchKernels& table) {
  table.down_nodes = kernels_avx2::down_nodes;
  table.down_nodes_costed = kernels_avx2::down_nodes_costed;
  table.up_pass = kernels_avx2::up_pass;
  table.join_fast = kernels_avx2::join_fast_avx2;
  table.clip_rows = kernels_avx2::clip_rows;
  table.prepare_blocks = kernels_avx2::prepare_blocks;
  table.branch_blocks = kernels_avx2::branch_blocks;
  table.exact_marks = kernels_avx2::exact_marks;
  table.compact_join = kernels_avx2::join_avx2_compact;
  table.union_join = kernels_avx2::union_join_avx2;
  table.union_walk = kernels_avx2::union_walk_avx2;
}
#else
void fill_avx2_kernels(SearchKernels&) {}
#endif
