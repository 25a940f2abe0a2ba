// The kernels compiled for the target's base instruction set (SSE2 on
// x86-64): every entry of the kernel table.
#include "length/kernels/kernel_state.h"

namespace kernels_base {
#include "length/kernels/length_kernels.inc"
#include "length/kernels/swap_kernels.inc"

int union_walk_plain(const UnionWalkArgs& args) {
  return union_walk_with(args, join_plain_compact_from, union_join_plain);
}
}  // namespace kernels_base

void fill_base_kernels(SearchKernels& table) {
  table.down_nodes = kernels_base::down_nodes;
  table.down_nodes_costed = kernels_base::down_nodes_costed;
  table.up_pass = kernels_base::up_pass;
  table.join_fast = kernels_base::join_fast_blocks;
  table.clip_rows = kernels_base::clip_rows;
  table.prepare_blocks = kernels_base::prepare_blocks;
  table.branch_blocks = kernels_base::branch_blocks;
  table.exact_marks = kernels_base::exact_marks;
  table.compact_join = kernels_base::join_plain_compact;
  table.union_join = kernels_base::union_join_plain;
  table.union_walk = kernels_base::union_walk_plain;
}
