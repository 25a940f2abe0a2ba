// The buffers of the multiple swappers, in process: made on the first
// multiple swap and kept (a later swap of more trees makes nothing more),
// given back with the matrix, and every failure to make them (or the node
// distance table) refused with its message and the trees left as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "interp/program_state.h"
#include "interp/storage.h"
#include "io/command_variants.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "oracle.h"
#include "platform/alloc.h"
#include "search/multi_swap.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

int mswap_handler() { return multi_swap(SWAPPER_MSWAP); }

// A random matrix of ntax taxa with one tree stored (a comb).
void setup(int ntax) {
  reset_program_state();
  std::mt19937 rng(11);
  load_cells(random_cells(rng, ntax, 12, 3, 5, 5), "nanana");
  resize_store(1000);
  store.maxtrees = 1000;
  std::string text = "(0 ";
  for (int t = 1; t < ntax - 1; t++) text += "(" + std::to_string(t) + " ";
  text += std::to_string(ntax - 1);
  for (int t = 1; t < ntax - 1; t++) text += ")";
  text += ")";
  set_tree(text.c_str());
  put_tree(0);
}

std::vector<uint16_t> stored_trees() {
  std::vector<uint16_t> all;
  for (int k = 0; k < store.ntrees; k++) all.insert(all.end(), store.trees[k], store.trees[k] + matrix.nodes);
  return all;
}

TEST(MultiSwapBuffers, MadeOnceKeptAndGivenBackWithTheMatrix) {
  setup(12);
  alloc_failure = {-1, 0, 0};
  std::string screen;
  run_handler(mswap_handler, "mswap", "1;\n", &screen);
  const long long made = alloc_failure.made;
  const long long live = alloc_failure.live;
  EXPECT_GT(made, 0) << screen;
  EXPECT_EQ(live, made) << "everything made is kept";
  ASSERT_GT(store.ntrees, 1) << screen;
  // Swapping every tree found, at two points, makes nothing more.
  run_handler(mswap_handler, "mswap", "2;\n;\n", &screen);
  EXPECT_TRUE(contains(screen, "Swapping: SPR-2.")) << screen;
  EXPECT_EQ(alloc_failure.made, made);
  EXPECT_EQ(alloc_failure.live, live);
  // The storage table gives them back with the matrix.
  release_multi_swap_buffers();
  EXPECT_EQ(alloc_failure.live, 0);
  alloc_failure = {0, 0, 0};
  reset_program_state();
}

TEST(MultiSwapBuffers, EveryFailureIsRefusedAndLeavesTheTrees) {
  setup(9);
  alloc_failure = {-1, 0, 0};
  std::string screen;
  run_handler(mswap_handler, "mswap", "1;\n", &screen);
  const long long made = alloc_failure.made;
  release_multi_swap_buffers();
  alloc_failure = {0, 0, 0};
  const std::vector<uint16_t> before = stored_trees();
  for (long long k = 1; k <= made; k++) {
    alloc_failure = {k, 0, 0};
    const int ntrees = store.ntrees;
    run_handler(mswap_handler, "mswap", "2;\n;\n", &screen);
    SCOPED_TRACE("allocation " + std::to_string(k));
    EXPECT_TRUE(contains(screen, "***Not enough memory to clip tree at multiple points...\n")) << screen;
    EXPECT_FALSE(contains(screen, "Swapping:")) << screen;
    EXPECT_EQ(alloc_failure.live, 0) << "a failure keeps nothing";
    EXPECT_EQ(store.ntrees, ntrees);
    EXPECT_EQ(stored_trees(), before);
  }
  // The distance table of nighbor.
  release_multi_swap_buffers();
  alloc_failure = {1, 0, 0};
  run_handler(cmd_nighbor, "nighbor", "3;\n;\n", &screen);
  EXPECT_TRUE(contains(screen, "***Not enough memory to define neighborhood...\n")) << screen;
  EXPECT_EQ(alloc_failure.live, 0);
  alloc_failure = {0, 0, 0};
  // Made when the swapper needs it; when it cannot be had, nothing is swapped.
  alloc_failure = {made + 1, 0, 0};
  run_handler(mswap_handler, "mswap", "2;\n;\n", &screen);
  EXPECT_TRUE(contains(screen, "***Not enough memory to define neighborhood...\n")) << screen;
  EXPECT_EQ(stored_trees(), before);
  alloc_failure = {0, 0, 0};
  run_handler(mswap_handler, "mswap", "2;\n;\n", &screen);
  EXPECT_TRUE(contains(screen, "Swapping: SPR-2; neighborhood=3.")) << screen;
  multi_settings = {0, 0, 0};
  reset_program_state();
}

}  // namespace
