// The loop buffers when memory runs out: each allocation a loop makes (its
// body buffer, each growth of it by 10 characters, the turn buffer) is made
// to fail in turn.  Every failure is reported as error 28, no loop is left
// running, and every block is given back.
#include <gtest/gtest.h>

#include <string>

#include "interp/program_state.h"
#include "io/variables.h"
#include "platform/alloc.h"
#include "script/script_commands.h"
#include "test_support.h"

namespace {

const char* const kMessage = "***Not enough memory available for looping commands...\n";
// A body of more than 30 characters: the body buffer grows three times.
const std::string kInput = "1 2 message a body longer than thirty characters #; stop;\n;\n";

TEST(LoopMemory, EveryFailureIsReportedAndGivesBackEverything) {
  reset_program_state();
  alloc_failure = {-1, 0, 0};
  std::string screen;
  ASSERT_EQ(run_handler(cmd_loop, "loop", kInput, &screen), 1) << screen;
  EXPECT_TRUE(loop_running());
  const long long made = alloc_failure.made;
  EXPECT_GE(made, 5);  // body, three growths, turn
  end_all_loops();
  EXPECT_EQ(alloc_failure.live, 0);

  for (long long k = 1; k <= made; ++k) {
    reset_program_state();
    alloc_failure = {k, 0, 0};
    EXPECT_EQ(run_handler(cmd_loop, "loop", kInput, &screen), 0) << "allocation " << k;
    EXPECT_TRUE(contains(screen, kMessage)) << "allocation " << k << ": " << screen;
    EXPECT_FALSE(loop_running()) << "allocation " << k;
    EXPECT_EQ(alloc_failure.live, 0) << "allocation " << k << " left blocks behind";
    alloc_failure = {0, 0, 0};
  }
}

}  // namespace
