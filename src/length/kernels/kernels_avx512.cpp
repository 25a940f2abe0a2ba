// The compact join test compiled for AVX-512 (F, BW, VL; this file alone is
// built with those flags), and the union-construct pass.  The other kernels
// keep their AVX2 versions.
// GCC 12 reports the undefined halves inside its own AVX-512 intrinsics
// (_mm256_undefined_*) as maybe uninitialized; the kernels never read them.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "length/kernels/kernel_state.h"

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VL__)
namespace kernels_avx512 {

// The compact join test from the position `from` (a whole block of 16) on.
KERNEL int join_avx512_compact_from(const StateSet* S, const StateSet* N, const StateSet* A, bool terminal, int from,
                             int total, int bound) {
  const __m512i miss = _mm512_set1_epi16(static_cast<short>(MISSING));
  const __m512i ones = _mm512_set1_epi16(1);
  const int w0 = swap_compact.uniform_weight;
  int off = from;
  for (; off + 32 <= swap_compact.na_pad; off += 32) {
    const __m512i s = _mm512_loadu_si512(S + off);
    const __m512i a = _mm512_loadu_si512(A + off);
    __m512i x = _mm512_loadu_si512(N + off);
    if (terminal) {
      const __m512i pm = _mm512_loadu_si512(swap_compact.poly + off);
      const __mmask32 inside = _mm512_cmpeq_epi16_mask(_mm512_and_si512(a, x), a) & _mm512_test_epi16_mask(pm, pm);
      x = _mm512_mask_mov_epi16(x, inside, a);
    }
    const __mmask32 costs = _mm512_testn_epi16_mask(s, a) &
                            (_mm512_testn_epi16_mask(s, x) | _mm512_cmpeq_epi16_mask(x, miss));
    if (w0) {
      total += w0 * __builtin_popcount(static_cast<unsigned>(costs));
    } else {
      const __m512i w = _mm512_maskz_mov_epi16(costs, _mm512_loadu_si512(swap_compact.weight + off));
      total += _mm512_reduce_add_epi32(_mm512_madd_epi16(w, ones));
    }
    if (total > bound) return total;
  }
  if (off < swap_compact.na_pad) {
    const __m256i s = _mm256_load_si256(reinterpret_cast<const __m256i*>(S + off));
    const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(A + off));
    __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(N + off));
    if (terminal) {
      const __m256i pm = _mm256_load_si256(reinterpret_cast<const __m256i*>(swap_compact.poly + off));
      const __mmask16 inside = _mm256_cmpeq_epi16_mask(_mm256_and_si256(a, x), a) & _mm256_test_epi16_mask(pm, pm);
      x = _mm256_mask_mov_epi16(x, inside, a);
    }
    const __mmask16 costs = _mm256_testn_epi16_mask(s, a) &
                            (_mm256_testn_epi16_mask(s, x) | _mm256_cmpeq_epi16_mask(x, _mm512_castsi512_si256(miss)));
    const __m256i w = _mm256_maskz_mov_epi16(costs, _mm256_load_si256(reinterpret_cast<const __m256i*>(swap_compact.weight + off)));
    const __m256i m = _mm256_madd_epi16(w, _mm512_castsi512_si256(ones));
    __m128i h = _mm_add_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0x4E));
    h = _mm_add_epi32(h, _mm_shuffle_epi32(h, 0xB1));
    total += _mm_cvtsi128_si32(h);
    if (total > bound) return total;
  }
  return join_additive(S, N, A, terminal, total, bound);
}

int join_avx512_compact(const StateSet* S, const StateSet* N, const StateSet* A, bool terminal, int total,
                        int bound) {
  return join_avx512_compact_from(S, N, A, terminal, 0, total, bound);
}

// 32 lanes of the union-construct pass, those of `in` only (the others are
// not read): the lanes that cost on n's branch and those that cost on every
// branch below n.
KERNEL void union_lanes_avx512(const StateSet* S, const StateSet* N, const StateSet* A, const StateSet* U, int off,
                               __mmask32 in, __mmask32* costs, __mmask32* outside) {
  const __m512i s = _mm512_maskz_loadu_epi16(in, S + off);
  const __m512i x = _mm512_maskz_loadu_epi16(in, N + off);
  const __m512i a = _mm512_maskz_loadu_epi16(in, A + off);
  const __m512i u = _mm512_maskz_loadu_epi16(in, U + off);
  *costs = in & _mm512_testn_epi16_mask(s, a) &
           (_mm512_testn_epi16_mask(s, x) | _mm512_cmpeq_epi16_mask(x, _mm512_set1_epi16(static_cast<short>(MISSING))));
  *outside = in & _mm512_testn_epi16_mask(s, _mm512_or_si512(x, u));
}

KERNEL int weight_of(__mmask32 lanes, int off) {
  const __m512i w = _mm512_maskz_loadu_epi16(lanes, swap_compact.weight + off);
  return _mm512_reduce_add_epi32(_mm512_madd_epi16(w, _mm512_set1_epi16(1)));
}

// The lanes of a 32-lane step that lie before `left` positions run out.
KERNEL __mmask32 lanes_left(int left) {
  return left >= 32 ? ~__mmask32{0} : left <= 0 ? __mmask32{0} : (__mmask32{1} << left) - 1;
}

// The union-construct pass (see union_join_plain) with AVX-512 masks, four
// blocks at a time, the last step masked to the row's end.
KERNEL int union_join_avx512(const StateSet* S, const StateSet* N, const StateSet* A, const StateSet* U, int total,
                             int bound, int* subtree) {
  const int w0 = swap_compact.uniform_weight;
  const int end = swap_compact.na_pad;
  int below = total;
  for (int off = 0; off < end; off += 64) {
    const __mmask32 in0 = lanes_left(end - off), in1 = lanes_left(end - off - 32);
    __mmask32 c0, o0, c1, o1;
    union_lanes_avx512(S, N, A, U, off, in0, &c0, &o0);
    union_lanes_avx512(S, N, A, U, off + 32, in1, &c1, &o1);
    if (!(c0 | o0 | c1 | o1)) continue;
    if (w0) {
      total += w0 * (__builtin_popcount(static_cast<unsigned>(c0)) + __builtin_popcount(static_cast<unsigned>(c1)));
      below += w0 * (__builtin_popcount(static_cast<unsigned>(o0)) + __builtin_popcount(static_cast<unsigned>(o1)));
    } else {
      total += weight_of(c0, off) + weight_of(c1, off + 32);
      below += weight_of(o0, off) + weight_of(o1, off + 32);
    }
    if (below > bound) {
      *subtree = below;
      if (total > bound) return total;
      return join_avx512_compact_from(S, N, A, false, off + 64, total, bound);
    }
  }
  return union_additive(S, N, A, U, total, below, bound, subtree);
}

int union_walk_avx512(const UnionWalkArgs& args) {
  return union_walk_with(args, join_avx512_compact_from, union_join_avx512);
}
}  // namespace kernels_avx512

void fill_avx512_kernels(SearchKernels& table) {
  table.compact_join = kernels_avx512::join_avx512_compact;
  table.union_join = kernels_avx512::union_join_avx512;
  table.union_walk = kernels_avx512::union_walk_avx512;
}
#else
void fill_avx512_kernels(SearchKernels&) {}
#endif
