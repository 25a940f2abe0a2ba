// The program under a 1 GiB address-space limit: a huge `hold` takes only
// the store's share of the memory and says so, and the searches, the
// Wagner builder, a long run argument and the consensus that follow still
// find memory for their work; a matrix too big for the limit ends the
// program with "Data set too big".  Every run must end normally.
//
// A sanitizer build reserves far more address space than the limit allows,
// so these runs are made only in the plain build.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define MEMORY_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMORY_TEST_SANITIZED 1
#endif
#endif

namespace {

constexpr size_t kLimit = size_t{1} << 30;

// Back-steps (and what they erase) taken out, trailing blanks dropped.
std::vector<std::string> clean_lines(const std::string& out) { return progress_free_lines(out, true); }

// Checks that lines matching the patterns appear in this order.
void expect_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& patterns,
                     const std::string& out) {
  size_t at = 0;
  for (const std::string& p : patterns) {
    const std::regex re(p);
    while (at < lines.size() && !std::regex_match(lines[at], re)) at++;
    EXPECT_LT(at, lines.size()) << "missing, in order: " << p << "\n" << out;
    if (at < lines.size()) at++;
  }
}

class MemoryLimit : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef MEMORY_TEST_SANITIZED
    GTEST_SKIP() << "sanitizer builds cannot run under a small address-space limit";
#endif
    dir.write("vinther2008.tvo", read_file(data_file("vinther2008.tvo")));
  }
  TempDir dir;
};

TEST_F(MemoryLimit, HugeHoldLeavesRoomForEverythingElse) {
  const std::string tree =
      "(0 (1 (2 (3 (4 (5 (6 (7 (8 (9 (10 (11 (12 (13 (14 (15 (16 (17 (18 (19 (20 (21 22))))))))))))))))))))))";
  const std::string long_argument(300, 'a');
  const std::string script = "procedure vinther2008.tvo;\ntread " + tree +
                             ";\nhold 9999999;\nfind;\nempezar;\nempezar=;\nmult 3;\nwhennig 3;\nrun nofile " +
                             long_argument + ";\nnelsen;\nhold+ 2147483647;\nzzz;\n";
  RunResult r = run_tavo_limited(script, kLimit, {}, dir.path, 120);
  ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.out;
  const std::vector<std::string> lines = clean_lines(r.out);
  expect_in_order(lines,
                  {
                      R"(1 trees read)",
                      R"(Memory limit reached: space for \d+ trees)",
                      R"(Max\. trees=\d+)",
                      R"(Steps=84, 72 trees found)",
                      R"(.*Rearranged tree, steps=85)",
                      R"(.*Rearranged tree, steps=\d+)",
                      R"(.*trees of steps=84 retained)",
                      R"(Wagner tree\(s\), steps=\d+, \d+ trees found)",
                      R"(\*\*\*Can't open nofile)",
                      R"(Strict consensus)",
                      R"(Memory limit reached: space for \d+ trees)",
                      R"(Max\. trees=\d+ \(space for \d+ extra trees\))",
                      R"(.*---zzz)",
                  },
                  r.out);
  EXPECT_FALSE(contains(r.out, "Data set too big")) << r.out;
  // The store took at most half of the limit: far fewer trees than asked.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(Max\. trees=(\d+))")));
  const long long trees = std::stoll(m[1]);
  EXPECT_GT(trees, 1000);
  EXPECT_LT(trees * 2 * 23 * 2, static_cast<long long>(kLimit / 2));
}

TEST_F(MemoryLimit, MatrixTooBigForTheLimitEndsTheProgram) {
  // 8000 taxa of 32767 characters need a gigabyte of node rows.
  RunResult r = run_tavo_limited("xread 32767 8000\n", kLimit, {}, dir.path, 60);
  ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.out;
  EXPECT_TRUE(contains(r.out, "***Data set too big\n")) << r.out;
}

TEST_F(MemoryLimit, StoreAskedForBeforeTheMatrixIsCutToItsShare) {
  // hold before a matrix only sets the number; the store is made with the
  // matrix and takes what its share of the memory allows.
  RunResult r = run_tavo_limited("hold 100000;\nxread 2000 8000\n", kLimit, {}, dir.path, 60);
  ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.out;
  expect_in_order(clean_lines(r.out), {R"(.*Max\. trees=100000)", R"(Memory limit reached: space for \d+ trees)"},
                  r.out);
  EXPECT_FALSE(contains(r.out, "Data set too big")) << r.out;
}

}  // namespace
