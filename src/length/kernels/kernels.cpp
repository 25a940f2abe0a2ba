#include "length/kernels.h"

#include "length/kernels/kernel_state.h"

// The swap engine's vector tables live with the kernels that read them; the
// swap engine above fills them.
PlainSwapTables swap_plain;
CompactLayout swap_compact;
CompactScratch swap_scratch;

// The additive positions of the join test over the compact rows, one at a
// time (the kernels' join tests end with them).
int join_additive_scalar(const StateSet* S, const StateSet* N, const StateSet* A, bool terminal, int total, int bound) {
  for (int k = swap_compact.na_pad; k < swap_compact.na_pad + swap_compact.nadd; k++) {
    if (S[k] & A[k]) continue;
    const int cost = join_char_cost<false>(S[k], N[k], A[k], swap_plain.char_kind[swap_compact.chars[k]], terminal, swap_compact.weight[k]);
    if (cost) {
      total += cost;
      if (total > bound) return total;
    }
  }
  return total;
}

namespace {

// The highest instruction-set version the processor can run.
int processor_isa() {
#if defined(__x86_64__) && defined(__GNUC__)
  if (!__builtin_cpu_supports("avx2")) return 0;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
    return 2;
  return 1;
#else
  return 0;
#endif
}

SearchKernels kernels_for(int level) {
  int isa = level < KERNELS_PLAIN ? KERNELS_PLAIN : level > KERNELS_BEST ? KERNELS_BEST : level;
  const int cpu = processor_isa();
  if (isa > cpu) isa = cpu;
  SearchKernels table{};
  fill_base_kernels(table);
  if (isa >= KERNELS_AVX2) fill_avx2_kernels(table);
  if (isa >= KERNELS_BEST) fill_avx512_kernels(table);
  table.level = isa;
  return table;
}

}  // namespace

SearchKernels search_kernels = kernels_for(KERNELS_BEST);

int select_kernels(int level) {
  search_kernels = kernels_for(level);
  return search_kernels.level;
}
