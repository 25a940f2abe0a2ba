// cread refusals leave the continuous character as it was: after a good
// read, every malformed input (and every allocation failure of a read for
// another number of taxa) is refused with its message, and the table, its
// taxa and the memory in use are those of before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/program_state.h"
#include "matrix/continuous.h"
#include "platform/alloc.h"
#include "test_support.h"

namespace {

std::vector<ContInterval> taxa_values() {
  std::vector<ContInterval> v;
  for (int t = 0; t < continuous.cont_taxa; ++t) v.push_back(continuous.cont_table[t]);
  return v;
}

void expect_values(const std::vector<ContInterval>& want, const std::string& what) {
  const std::vector<ContInterval> got = taxa_values();
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t t = 0; t < want.size(); ++t) {
    EXPECT_EQ(got[t].min, want[t].min) << what << ": taxon " << t;
    EXPECT_EQ(got[t].max, want[t].max) << what << ": taxon " << t;
  }
}

void load_taxa(int n) { load_matrix(numbered_names(n), std::vector<std::string>(static_cast<size_t>(n), "0")); }

struct Refusal {
  const char* input;
  const char* message;
};

// Each input stops at its second or later taxon, after good values.
const Refusal kRefusals[] = {
    {"7 [1-2] 1 1;", "***Wrong format\n"},
    {"7 [1 2 3 4;", "***Missing \"]\""},
    {"7 8 9;", "***Only 3 values for 4 taxa\n"},
    {";", "***Only 0 values for 4 taxa\n"},
    {"7 8 9 10 11;", "***More values than taxa (4)\n"},
    {"7 8 9 10 [1 2];", "***More values than taxa (4)\n"},
    {"7 8 9 10 x;", "***Wrong format\n"},
    {"7 8 -9 10;", "***Wrong format\n"},
    {"7 8 ? 10;", "***Wrong format\n"},
    {"7 8 . 10;", "***Wrong format\n"},
    {"7 [. 3] 9 10;", "***Wrong format\n"},
    {"7 [ ] 9 10;", "***Wrong format\n"},
    {"7 8 9 12345678901234567890123456789012;", "***Value longer than 31 characters\n"},
    {"7 8 [1 12345678901234567890123456789012] 10;", "***Value longer than 31 characters\n"},
};

TEST(Cread, RefusalsKeepTheCharacterAsItWas) {
  reset_program_state();
  load_taxa(4);
  std::string screen;
  ASSERT_EQ(run_handler(cmd_cread, "cread", "1 [2 3] .5 4;\n;\n", &screen), 1) << screen;
  const std::vector<ContInterval> before = taxa_values();
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(before[1].max, 3.0f);
  for (const Refusal& r : kRefusals) {
    alloc_failure = {-1, 0, 0};
    EXPECT_EQ(run_handler(cmd_cread, "cread", std::string(r.input) + "\n;\n", &screen), 0) << r.input;
    EXPECT_EQ(screen, r.message) << r.input;
    EXPECT_EQ(alloc_failure.live, 0) << r.input;
    alloc_failure = {0, 0, 0};
    EXPECT_EQ(continuous.cont_taxa, 4) << r.input;
    expect_values(before, r.input);
  }
}

// A refused read for a new number of taxa gives its new table back and
// keeps the old one, still for the old number of taxa.
TEST(Cread, RefusalForAnotherTaxonCountKeepsTheOldTable) {
  reset_program_state();
  load_taxa(4);
  std::string screen;
  ASSERT_EQ(run_handler(cmd_cread, "cread", "1 2 3 4;\n;\n", &screen), 1) << screen;
  const std::vector<ContInterval> before = taxa_values();
  load_taxa(5);
  alloc_failure = {-1, 0, 0};
  EXPECT_EQ(run_handler(cmd_cread, "cread", "1 2 3 4;\n;\n", &screen), 0);
  EXPECT_EQ(screen, "***Only 4 values for 5 taxa\n");
  EXPECT_EQ(alloc_failure.live, 0);
  EXPECT_EQ(continuous.cont_taxa, 4);
  expect_values(before, "after the refusal");

  alloc_failure = {1, 0, 0};
  EXPECT_EQ(run_handler(cmd_cread, "cread", "1 2 3 4 5;\n;\n", &screen), 0);
  EXPECT_EQ(screen, "***Not enough memory to run contdat\n");
  EXPECT_EQ(alloc_failure.live, 0);
  alloc_failure = {0, 0, 0};
  EXPECT_EQ(continuous.cont_taxa, 4);
  expect_values(before, "after the allocation failure");

  ASSERT_EQ(run_handler(cmd_cread, "cread", "5 4 3 2 1;\n;\n", &screen), 1) << screen;
  EXPECT_EQ(continuous.cont_taxa, 5);
  EXPECT_EQ(continuous.cont_table[0].min, 5.0f);
  reset_program_state();
  EXPECT_EQ(continuous.cont_taxa, 0);
  EXPECT_EQ(continuous.cont_table, nullptr);
}

}  // namespace
