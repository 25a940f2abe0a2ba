#include "length/kernels.h"

#include "length/kernels/kernel_state.h"

// The swap engine's vector tables live with the kernels that read them; the
// swap engine above fills them.
PlainSwapTables swap_plain;
CompactLayout swap_compact;
CompactScratch swap_scratch;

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
