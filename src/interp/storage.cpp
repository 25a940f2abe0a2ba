// The storage table and its walkers allocate_data, release_data and
// free_matrix_storage, and `data-`.  This file sits above every subsystem
// whose arrays it lists, so that no subsystem needs to know another's.
#include "interp/storage.h"

#include "branch_support/bremer.h"
#include "branch_support/resampling.h"
#include "interp/command_loop.h"
#include "interp/handlers.h"
#include "interp/matrix_readers.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "support/char_reports.h"
#include "matrix/matrix.h"
#include "matrix/packing.h"
#include "search/swap_driver.h"
#include "length/join.h"
#include "length/length.h"
#include "search/group_marks.h"
#include "search/multi_swap.h"
#include "search/quick_rearrange.h"
#include "search/ratchet.h"
#include "search/search_state.h"
#include "search/swap_engine.h"
#include "search/union_construct.h"
#include "search/wagner.h"
#include "support/apo_lists.h"
#include "support/consensus.h"
#include "support/constraints.h"
#include "support/diagrams.h"
#include "support/tree_edit.h"
#include "support/tree_filter.h"
#include "trees/tree_file.h"
#include "trees/tree_store.h"

// The order of creation.  The tree store's buffers come last: they take
// what memory the store's budget allows.
const StoragePair storage_table[] = {
    {allocate_matrix_arrays, release_matrix_arrays},
    {allocate_pack_space, release_pack_space},
    {allocate_tree_node_arrays, release_tree_node_arrays},
    {allocate_tree_file_arrays, release_tree_file_arrays},
    {allocate_length_arrays, release_length_arrays},
    {allocate_swap_arrays, release_swap_arrays},
    {allocate_branch_swap_arrays, release_branch_swap_arrays},
    {allocate_join_table, release_join_table},
    {allocate_wagner_arrays, release_wagner_arrays},
    {allocate_diagram_arrays, release_diagram_arrays},
    {allocate_change_arrays, release_change_arrays},
    {allocate_constraint_arrays, release_constraint_arrays},
    {allocate_apo_arrays, release_apo_arrays},
    {allocate_filter_arrays, release_filter_arrays},
    {allocate_quick_arrays, release_quick_arrays},
    {allocate_group_marks, release_group_marks},
    {allocate_ratchet_arrays, release_ratchet_arrays},
    {allocate_multi_swap_buffers, release_multi_swap_buffers},
    {allocate_consensus_arrays, release_consensus_arrays},
    {allocate_bremer_arrays, release_bremer_arrays},
    {allocate_tree_edit_arrays, release_tree_edit_arrays},
    {allocate_nread_arrays, release_nread_arrays},
    {allocate_resampling_arrays, release_resampling_arrays},
    {allocate_store_buffers, release_store_buffers},
};
const int storage_table_size = static_cast<int>(sizeof storage_table / sizeof storage_table[0]);

namespace {

// Releases the entries [0, made) in the reverse order of creation.
void release_entries(int made) {
  for (int i = made - 1; i >= 0; --i) storage_table[i].release();
}

}  // namespace

void free_matrix_storage() {
  // The union rows go first: they point into the swap engine's rows.
  uconst_switch('1');
  release_entries(storage_table_size);
  resume_tree = -1;
}

void forget_matrix() {
  status_flags &= tree_file_open | output_file_open | collapse_unsupported;
  matrix.ntax = 0;
  matrix.nchar = 0;
}

int allocate_data() {
  // Storage left over from a matrix that was never completed (or never
  // marked loaded) is given back first, so that nothing is lost.
  if (matrix.node_rows || store.trees) {
    const int ntax = matrix.ntax, nchar = matrix.nchar, nodes = matrix.nodes;
    const int maxtrees = store.maxtrees;
    free_matrix_storage();
    matrix.ntax = ntax;
    matrix.nchar = nchar;
    matrix.nodes = nodes;
    store.maxtrees = maxtrees;
  }
  for (int i = 0; i < storage_table_size; ++i) {
    if (storage_table[i].allocate()) continue;
    release_entries(i + 1);
    report_error(Err::DataTooBig);
    forget_matrix();
    end_program_on_failure();
  }
  // The union-construct shortcut is switched on with every new matrix; when
  // its rows cannot be had the matrix is kept and TBR goes without it.
  uconst_switch('0');
  return 1;
}

int release_data() {
  if (!(status_flags & matrix_loaded)) return 0;
  uconst_switch('1');
  free_matrix_storage();
  store.ntrees = 0;
  store.capacity = NO_MATRIX_CAPACITY;
  status_flags &= ~(matrix_loaded | has_current_tree | ref_defined);
  return 1;
}

int cmd_data() {
  set_prompt("data >");
  read_option();
  if (option_char == '-') {
    release_data();
    return 1;
  }
  if (option_char) return report_error(Err::WrongArgument);
  return 1;
}
