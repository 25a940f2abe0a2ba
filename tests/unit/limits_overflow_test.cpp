// Settings and counts at the largest value the number reader gives
// (2147483647): every bound, range and increment built from them stops at
// the largest int, or the value is refused with its message.  Each case runs
// the real program on a small matrix and checks the exact lines printed; no
// line may show a wrapped (negative) number.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// A comb of 5 taxa: one most parsimonious tree of 6 steps, and a few trees
// of 7 to 9 steps.
const char* kComb = "xread\n6 5\nA 000000\nB 110000\nC 111000\nD 111110\nE 111111\n;\n";

// The printed lines with the progress back-steps taken out ("\b \b" erases,
// then single back-steps) and trailing blanks dropped.
std::vector<std::string> clean_lines(const std::string& out) { return progress_free_lines(out, true); }

// A length, range or seed that wrapped around: "=-5", "6--2147483558",
// "is -2147483648".
const std::regex kWrapped(R"(=-\d|\d--\d|is -\d|steps -\d)");

struct OverflowCase {
  const char* name;
  const char* script;  // after the matrix; one command per line
  std::vector<std::string> expect;  // whole lines, in this order
};

const std::vector<OverflowCase> kCases = {
    {"suboptimal range of mult (*)", "suboptimal 2147483647;\nmult*1;\n",
     {"Keeping trees up to 2147483647 steps longer...", "4 trees of steps=6-2147483647 retained (*)",
      "1 out of 1 replications had 6 steps"}},
    {"suboptimal range of max", "suboptimal 2147483647;\nmult 1;\nmax;\n",
     {"4 trees of steps=6-2147483647 retained", "4 trees inputted... , 4 retained (steps=6-9)",
      "Steps=6-2147483647, 4 trees found"}},
    {"suboptimal range of search", "suboptimal 2147483647;\nsearch;\n",
     {"4 trees found, steps=6-2147483647"}},
    {"suboptimal and the largest jump", "suboptimal 2147483647;\nmult 1;\njump 2147483647;\n",
     {"Jumping 2147483647...", "Steps=6-2147483647, 4 trees found"}},
    {"largest jump alone", "mult 1;\njump 2147483647;\n",
     {"Jumping 2147483647...", "1 trees inputted... , 1 retained (steps=6)", "Steps=6, 1 trees found"}},
    {"largest jump of the TBR swapper", "mult 1;\njump* 2147483647;\n",
     {"Jumping 2147483647...", "Steps=6, 1 trees found"}},
    {"mult retention added to suboptimal", "mult/ 2147483647;\nsuboptimal 1;\nmult 1;\n",
     {"Retaining trees up to 2147483647 steps longer after completing mult",
      "2 trees of steps=6-7 retained"}},
    {"largest suboptimal kept by best", "suboptimal 2147483647;\nmult 1;\nbest;\n",
     {"4 trees inputted... , 4 retained (steps=6-9)"}},
    {"largest bound value", "mult 1;\nbound 1 2147483647;\n", {"Bound: 6", "1 trees of steps=6 retained"}},
    {"largest number of Wagner trees", "whennig* 2147483647;\n",
     {"Abandoning wagner when previous length is exceeded (*)", "***50 trees in memory, can't store more",
      "Wagner tree(s), steps=6, 1 trees found"}},
    {"largest number of replications", "mult 2147483647;\n", {"***Not enough memory... change limits"}},
    {"largest number of starting trees", "hold/ 2147483647;\n", {"Max. starting trees=1000"}},
    {"largest number of trees to keep", "keep 2147483647;\n", {"0 trees in memory"}},
    {"largest tree numbers", "mult 1;\nget 2147483647;\ndel 2147483647;\nmax- 2147483647;\n",
     {"***Only 1 trees in memory", "***Only 1 trees in memory", "***Only 1 trees in memory"}},
    {"largest weight", "ccode /2147483647 0;\n", {"***Can't set prior weight more than 100"}},
    {"seed grows up to the largest", "rseed 2147483646;\nrseed+;\nrseed+;\n",
     {"Random seed is 2147483646", "Random seed is 2147483647", "Random seed is 2147483647"}},
    {"numbers past the reader's range", "suboptimal 99999999999;\nrseed 4294967297;\n",
     {"Keeping trees up to 2147483647 steps longer...", "Random seed is 2147483647"}},
};

TEST(Overflow, LargestSettingsGiveSaturatedOrRefusedResults) {
  for (const OverflowCase& c : kCases) {
    SCOPED_TRACE(c.name);
    RunResult r = run_tavo(std::string(kComb) + c.script + "zzz;\n");
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.out;
    const std::vector<std::string> lines = clean_lines(r.out);
    size_t at = 0;
    for (const std::string& want : c.expect) {
      while (at < lines.size() && lines[at] != want) at++;
      EXPECT_LT(at, lines.size()) << "missing, in order: \"" << want << "\"\n" << r.out;
      if (at < lines.size()) at++;
    }
    for (const std::string& l : lines) EXPECT_FALSE(std::regex_search(l, kWrapped)) << l;
  }
}

}  // namespace
