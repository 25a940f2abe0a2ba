// The out-of-memory path of allocate_data, driven by the allocation hook of
// platform/alloc.h: each allocation it makes for a small matrix is made to
// fail in turn.  The failing run ends the program, so each one runs in a
// death test's child, which checks at its exit that everything made was
// given back and the matrix forgotten.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "interp/program_state.h"
#include "interp/storage.h"
#include "io/settings.h"
#include "length/length.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "support/char_reports.h"
#include "support/consensus.h"
#include "support/constraints.h"
#include "support/diagrams.h"
#include "trees/tree_store.h"

namespace {

// Five taxa, three characters; `hold` before the matrix (store.maxtrees)
// asks for `held` trees, so the store makes held + 1 buffers.
void small_matrix(int held) {
  reset_program_state();
  matrix.ntax = 5;
  matrix.nchar = 3;
  matrix.nodes = 9;
  store.maxtrees = held;
}

// Allocations made through the helpers by the first `entries` entries of
// the storage table; they are released again.
long long allocations_of_entries(int entries) {
  alloc_failure = {-1, 0, 0};
  for (int i = 0; i < entries; ++i) EXPECT_EQ(storage_table[i].allocate(), 1) << "entry " << i;
  const long long made = alloc_failure.made;
  for (int i = entries - 1; i >= 0; --i) storage_table[i].release();
  EXPECT_EQ(alloc_failure.live, 0) << "the release routines gave back every block";
  alloc_failure = {0, 0, 0};
  return made;
}

// At the child's exit: every block obtained since the hook was armed has
// been given back, the arrays are null and the matrix is forgotten;
// otherwise the child ends with status 2 instead of the program's 1.
void check_nothing_left() {
  const void* arrays[] = {matrix.node_rows,  matrix.taxon_names, chars.weight,     chars.flags,
                          chars.names,       store.trees,        tree.anc,         tree.desc_first,
                          prelim_sets,       node_cost,          branch_unsupported, char_mark,
                          collapsed_flags,   consensus_flags,    node_marks,       change_def.selection};
  bool left = alloc_failure.live != 0 || matrix.ntax != 0 || (status_flags & matrix_loaded);
  for (const void* p : arrays) left = left || p != nullptr;
  if (left) {
    std::fprintf(stderr, "storage left behind: %lld blocks\n", alloc_failure.live);
    std::_Exit(2);
  }
}

// The death test's statement: allocate_data with the k-th allocation
// failing.  The program's messages go to standard error, where the death
// test reads them.
void allocate_failing_at(long long k) {
  std::fflush(stdout);
  dup2(2, 1);
  std::atexit(check_nothing_left);
  alloc_failure = {k, 0, 0};
  allocate_data();
  std::fprintf(stderr, "allocate_data returned\n");
  std::_Exit(3);
}

class StorageFailure : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
  void TearDown() override {
    alloc_failure = {0, 0, 0};
    reset_program_state();
  }
};

using StorageFailureDeathTest = StorageFailure;

TEST_F(StorageFailure, CountingAllocatesAndReleasesEverything) {
  small_matrix(2);
  alloc_failure = {-1, 0, 0};
  ASSERT_EQ(allocate_data(), 1);
  status_flags |= matrix_loaded;
  EXPECT_GT(alloc_failure.made, storage_table_size);
  EXPECT_EQ(alloc_failure.live, alloc_failure.made);
  EXPECT_EQ(store.nbuffers, 3);
  EXPECT_EQ(release_data(), 1);
  EXPECT_EQ(alloc_failure.live, 0);
  const long long made = alloc_failure.made;
  small_matrix(2);
  // After the table, the union-construct shortcut is switched on: its
  // pointer table, its queue and candidate list, and one row per internal
  // node.
  const long long union_rows = 8 + (matrix.ntax - 1);
  EXPECT_EQ(allocations_of_entries(storage_table_size) + union_rows, made);
}

// Every allocation before the tree store's, failing in turn.
TEST_F(StorageFailureDeathTest, EachFailureEndsTheProgramWithNothingLeft) {
  small_matrix(2);
  const long long before_store = allocations_of_entries(storage_table_size - 1);
  ASSERT_GT(before_store, 0);
  for (long long k = 1; k <= before_store; ++k) {
    SCOPED_TRACE(k);
    small_matrix(2);
    EXPECT_EXIT(allocate_failing_at(k), ::testing::ExitedWithCode(1), "\\*\\*\\*Data set too big");
  }
}

// The tree store's own allocations, the last entry: its list of buffers
// and the three buffers asked for (two held trees and the reserve slot).
// Any of them failing ends the program as well, since fewer than three
// buffers are not kept.
TEST_F(StorageFailureDeathTest, AFailureOfTheTreeStoreBehavesTheSame) {
  small_matrix(2);
  const long long before_store = allocations_of_entries(storage_table_size - 1);
  small_matrix(2);
  const long long all = allocations_of_entries(storage_table_size);
  ASSERT_EQ(all - before_store, 4);
  for (long long k = before_store + 1; k <= all; ++k) {
    SCOPED_TRACE(k);
    small_matrix(2);
    EXPECT_EXIT(allocate_failing_at(k), ::testing::ExitedWithCode(1), "\\*\\*\\*Data set too big");
  }
}

// A buffer failing after many were made is no error: the store keeps what
// it got less two buffers, left for the rest of the program.
TEST_F(StorageFailure, ALateBufferFailureLeavesASmallerStore) {
  small_matrix(0);
  const long long before_store = allocations_of_entries(storage_table_size - 1);
  small_matrix(0);
  alloc_failure = {before_store + 1 + 101, 0, 0};  // the list, then buffer 101
  ASSERT_EQ(allocate_data(), 1);
  status_flags |= matrix_loaded;
  EXPECT_EQ(store.nbuffers, 98);
  EXPECT_EQ(store.capacity, 97);
  EXPECT_TRUE(release_data());
  EXPECT_EQ(alloc_failure.live, 0);
}

}  // namespace
