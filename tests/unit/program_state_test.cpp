// reset_program_state after a session that changed every kind of record:
// each record is back at its start value and every block the session made
// has been given back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "interp/program_state.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/session.h"
#include "io/settings.h"
#include "io/variables.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "support/consensus.h"
#include "support/diagrams.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

TEST(ProgramState, ResetUndoesASessionAndGivesBackItsMemory) {
  reset_program_state();
  // Counting starts after the first reset has emptied the program, so the balance checked later
  // covers this session's blocks alone.
  alloc_failure = {-1, 0, 0};  // count blocks, fail none

  load_matrix(numbered_names(5), {"0", "0", "1", "1", "1"});
  status_flags |= matrix_loaded;
  // The tree names taxa 0 to 4, so the five-taxon matrix has to be loaded first.
  set_tree("(0 (1 (2 (3 4))))");
  user_vars[3] = 7;
  // The name is a text copy of its own, so the reset has to give it back as well as clear the
  // pointer.
  user_var_names[3] = text_copy("x");
  settings.naked = 1;
  settings.suboptimal = 4;
  settings.support_changes = 9;
  settings.progseed = 77;
  mute = 1;
  screen_cols = 120;
  keep_case = 1;
  out.output_file = std::tmpfile();
  out.output = out.output_file;
  status_flags |= output_file_open;
  std::strcpy(out.output_name, "results.txt");
  run_status = {3, 1};
  // The entry is stamped with the change counters as they stand now, support_changes being 9, so
  // it must follow the lines that alter them. The reset takes those counters back to 0, and the
  // cache must then report state 0.
  consensus_cache = {2, store.changes, matrix.changes, settings.support_changes};
  label_char = 2;
  label_state_names = 1;
  // Leaves expansion text pending as input; after the reset, reading must be back at the keyboard
  // on stdin.
  start_expansion("left over");

  reset_program_state();

  // Read before the next line clears the counters and before another matrix is loaded.
  EXPECT_EQ(alloc_failure.live, 0) << "blocks of the session not given back";
  alloc_failure = {0, 0, 0};
  // Comparing the whole word also proves that matrix_loaded and output_file_open are cleared.
  EXPECT_EQ(status_flags, static_cast<uint32_t>(collapse_unsupported));  // poly on at start
  EXPECT_EQ(matrix.ntax, 0);
  EXPECT_EQ(matrix.node_rows, nullptr);
  EXPECT_EQ(store.trees, nullptr);
  EXPECT_EQ(store.ntrees, 0);
  EXPECT_EQ(store.maxtrees, 0);
  EXPECT_EQ(store.capacity, NO_MATRIX_CAPACITY);
  EXPECT_EQ(store.resume_tree, -1);
  EXPECT_EQ(store.changes, 0u);
  EXPECT_EQ(matrix.changes, 0u);
  EXPECT_EQ(settings.support_changes, 0u);
  EXPECT_EQ(consensus_cache_state(), 0);
  EXPECT_EQ(user_vars[3], 0);
  EXPECT_EQ(user_var_names[3], nullptr);
  EXPECT_EQ(settings.naked, 0);
  EXPECT_EQ(settings.suboptimal, 0);
  EXPECT_EQ(settings.progseed, 1);
  EXPECT_EQ(mute, 0);
  EXPECT_EQ(screen_cols, 80);
  EXPECT_EQ(screen_lines, 24);
  EXPECT_EQ(keep_case, 0);
  EXPECT_EQ(out.output, stdout);
  EXPECT_EQ(out.output_file, nullptr);
  EXPECT_STREQ(out.output_name, "....");
  EXPECT_EQ(run_status.errors_reported, 0);
  EXPECT_EQ(run_status.ended_by_failure, 0);
  EXPECT_EQ(label_char, 0);
  EXPECT_EQ(label_state_names, 0);
  EXPECT_TRUE(reading_keyboard());
  EXPECT_EQ(inputs.input, stdin);
  EXPECT_STREQ(prompt, ">");

  // The reset program reads a matrix as a fresh one does.
  load_matrix(numbered_names(4), {"0", "1", "1", "0"});
  // Four taxa, not the session's five, so a leftover size would show.
  EXPECT_EQ(matrix.ntax, 4);
  reset_program_state();
}

}  // namespace
