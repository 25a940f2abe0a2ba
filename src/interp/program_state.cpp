// reset_program_state: the one list of start-up values.  It sits on top of
// every subsystem, as the storage table does, so that it can name each
// subsystem's records.
#include "interp/program_state.h"

#include <cstdio>
#include <cstring>

#include "branch_support/resampling.h"
#include "interp/command_loop.h"
#include "interp/storage.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/session.h"
#include "io/settings.h"
#include "io/variables.h"
#include "matrix/continuous.h"
#include "matrix/matrix.h"
#include "search/fsupport.h"
#include "search/multi_swap.h"
#include "search/quick_rearrange.h"
#include "search/ratchet.h"
#include "search/search_commands.h"
#include "search/swap_driver.h"
#include "search/wagner.h"
#include "support/char_reports.h"
#include "support/consensus.h"
#include "support/diagrams.h"
#include "support/tree_edit.h"
#include "support/tree_filter.h"
#include "trees/tree_file.h"
#include "trees/tree_store.h"

namespace {

void close_stream(FILE*& f) {
  if (f && f != stdout) std::fclose(f);
  f = nullptr;
}

}  // namespace

void reset_program_state() {
  // Input: every command file closed, no loop, the keyboard active with no
  // argument line.
  close_all_command_files();
  end_all_loops();
  set_program_args(0, nullptr);
  current_char = '\n';
  inputs.saved_char = '\n';
  keep_case = 0;
  quotes_literal = 0;
  at_command_start = 0;
  option_char = 0;
  set_prompt(">");
  keyboard_interrupt = {0, 0};

  // Output: on the screen, the output and tree files closed.
  close_stream(out.output_file);
  close_stream(out.tree_file);
  out.output = stdout;
  std::strcpy(out.output_name, "....");
  std::strcpy(out.tree_file_name, "....");
  mute = 0;
  screen_lines = 24;
  screen_cols = 80;
  page_counter = 0;
  pending_sections = 0;

  // The matrix and everything sized by it; the store empty.
  free_matrix_storage();
  // The continuous character, which outlives matrices but not the run.
  release_continuous();
  matrix = Matrix{};
  chars = CharInfo{};
  last_named_char = -1;
  tree = Tree{};
  store.ntrees = 0;
  store.maxtrees = 0;
  store.capacity = NO_MATRIX_CAPACITY;
  store.max_start_trees = 20;
  store.changes = 0;
  store.resume_tree = -1;
  store.searching = 0;
  tree_buffer_limit = -1;
  tree_store_budget = 0;
  trees_saved = 0;
  save_names = 0;
  status_flags = 0;

  // Settings and the run-time generator.
  settings_start_values();
  settings.support_changes = 0;
  settings.progseed = 1;
  random_seed(1);

  // User variables, the run's status.
  clear_user_vars();
  inform = 0;
  run_status = {0, 0};
  last_command[0] = 0;
  command_done = 0;

  // Per-tree reports and their caches.
  consensus_cache = {0, 0, 0, 0};
  estimated_tree_mode = 0;
  estimated_tree_start = 0;
  consensus_reads_no_option = 0;
  label_style = {nullptr, 16, 0, 1, 0, 0};
  label_char = 0;
  label_state_names = 0;
  common_changes = {nullptr, nullptr};
  diagram_interrupted = 0;
  ranswap_state = {0};
  change_def.from_mode = 1;
  change_def.to_mode = 1;
  largest_tree_value = 0;
  largest_extra_steps = 0;

  // Search switches.
  wagner_bound = 0;
  replication_no = 0;
  first_new_tree = 0;
  mult_retain = 0;
  ratchet_start_values();
  jbremer_start_values();
  excomp_discard = 0;
  reseed_value = 0;
  target_length = -1;
  resume_clip = 1;
  mult_running = 0;
  find_mode = 0;
  swap_command = SWAP_MAX;
  swap_rearrangements = 0;
  clip_saving = 0;
  join_extra = 0;
  fcf_threshold = 33;
  fsupport_run = {0, 0, 0, 0};
  multi_settings = {0, 0, 0};
}
