// Random short command scripts, built from the commands of the command table
// with huge, negative and edge numbers and random option characters, run
// through the real program on a small bundled matrix.  Every run must end
// normally (status 0, or 1 after a reported error), never by a signal or a
// sanitizer report, and print no wrapped length such as "=-5" or "6--2".
//
// The scripts are drawn from a fixed seed, so a failure repeats; the failing
// script is printed.  Left out: commands that wait for the clock or a key
// (pause with a number, estimate=), open or clear files and screens (output,
// view, cls, procedure), and stores of more than a few hundred trees: how
// the store meets the memory limit is the memory-limit test's business, and
// here a large store would only take the machine's memory and let a
// replicated search run for minutes.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_SANITIZED 1
#endif
#endif

namespace {

// Numbers at and around the edges of what the reader gives, and a few
// ordinary ones.  The first six are the edges; half of the numbers drawn
// are edges.
const char* const kNumbers[] = {"2147483647", "2147483646", "99999999999", "-2147483648", "-1",    "0",
                                "1",          "2",          "3",           "5",           "32767", "32768",
                                "65535",      "65536",      "16383",       "22",          "23",    "100",
                                "101",        "1000000000"};
constexpr int kEdgeNumbers = 6;

// Commands that read numbers or options, with the options they know and a
// few they do not.
struct FuzzCommand {
  const char* name;
  const char* options;  // drawn from; ' ' stands for no option
  int max_numbers;      // how many numbers may follow
  bool small_numbers;   // numbers kept to the ordinary ones (see above)
};

// The settings and searches that build lengths and bounds from numbers;
// half of the commands drawn are from these.
const char* const kHot[] = {"suboptimal", "rseed", "mult", "bound", "max", "jump", "find", "search",
                            "empezar", "whennig", "best", "hold"};

const FuzzCommand kCommands[] = {
    {"suboptimal", "  -*", 1, false}, {"rseed", "  +-", 1, false},     {"hold", "  /+*-", 1, true},
    {"keep", " ", 1, false},          {"mult", "  */=-", 2, false},    {"bound", "  */-", 2, false},
    {"max", "  *-/=", 1, false},      {"jump", "  *-/", 1, false},     {"find", "  *-/", 1, false},
    {"empezar", "  =*", 0, false},    {"search", "  =-", 0, false},    {"whennig", "  *-", 1, false},
    {"duplicate", " -=*+", 0, false}, {"discard", " -=", 0, false},    {"poly", " -=", 0, false},
    {"ambiguous", " -=", 0, false},   {"qcollapse", " +=-", 0, false}, {"uconst", " +-*", 0, false},
    {"break", " =-", 0, false},       {"report", " -=", 0, false},     {"best", "  *-/", 1, false},
    {"unique", " ", 0, false},        {"sort", "  -*", 1, false},      {"tplot", "  *-/", 1, false},
    {"length", "  *", 1, false},      {"fit", "  *", 1, false},        {"steps", "  *", 1, false},
    {"cmp", "  *", 1, false},         {"change", "  *[", 2, false},    {"apo", "  *-[", 1, false},
    {"nelsen", "  *-/", 2, false},    {"put", " ", 0, false},          {"get", " ", 1, false},
    {"del", " ", 1, false},           {"ccode", " +-[]/", 2, false},   {"estimate", "  *", 0, false},
    {"excomp", " -=", 0, false},      {"screen", " ", 1, false},       {"naked", " =-", 0, false},
    {"mute", " -=", 0, false},        {"force", "  /*-", 2, false},    {"ref", " ", 0, false},
    {"watch", " -", 0, false},        {"message", " ", 0, false},      {"inters", "  -", 0, false},
};

std::string random_script(std::mt19937& rng) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string s = "procedure vinther2008.tvo;\n";
  constexpr int ncommands = sizeof kCommands / sizeof kCommands[0];
  const int count = 4 + pick(8);
  for (int k = 0; k < count; k++) {
    int which = pick(ncommands);
    if (pick(2)) {
      const std::string hot = kHot[pick(sizeof kHot / sizeof kHot[0])];
      for (int i = 0; i < ncommands; i++)
        if (hot == kCommands[i].name) which = i;
    }
    const FuzzCommand& c = kCommands[which];
    s += c.name;
    const char opt = c.options[pick(static_cast<int>(std::string(c.options).size()))];
    if (opt != ' ') s += opt;
    const int numbers = c.max_numbers && pick(4) ? 1 + pick(c.max_numbers) : 0;
    for (int i = 0; i < numbers; i++) {
      const char* n = kNumbers[pick(2) ? pick(kEdgeNumbers) : pick(sizeof kNumbers / sizeof kNumbers[0])];
      if (c.small_numbers && (std::string(n).size() > 3 || n[0] == '-')) n = "100";
      s += ' ';
      s += n;
      if (pick(8) == 0) s += ".";  // a range to the last character or tree
    }
    s += ";\n";
  }
  return s + "zzz;\n";
}

// A wrapped length or seed: "=-5", "6--2147483558", "is -2147483648".
const std::regex kWrapped(R"(=-\d|\d--\d|is -\d)");

struct Outcome {
  std::string script;
  RunResult result;
};

TEST(Fuzz, RandomScriptsEndNormallyWithoutWrappedNumbers) {
#ifdef FUZZ_SANITIZED
  const int runs = 100;
  const size_t limit = 0;  // a sanitizer build cannot start under a small address space
#else
  const int runs = 320;
  const size_t limit = size_t{2} << 30;
#endif
  std::mt19937 rng(20261218);
  std::vector<Outcome> outcomes(runs);
  for (Outcome& o : outcomes) o.script = random_script(rng);

  TempDir dir;
  dir.write("vinther2008.tvo", read_file(data_file("vinther2008.tvo")));
  const int workers = 4;
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; w++)
    pool.emplace_back([&, w] {
      for (int i = w; i < runs; i += workers) {
        TempDir own;
        own.write("vinther2008.tvo", read_file(dir.file("vinther2008.tvo")));
        outcomes[i].result = run_tavo_limited(outcomes[i].script, limit, {}, own.path, 60);
      }
    });
  for (std::thread& t : pool) t.join();

  int searched = 0;
  for (const Outcome& o : outcomes) {
    const RunResult& r = o.result;
    if (contains(r.out, "steps=") || contains(r.out, "Steps=")) searched++;
    EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << " for:\n" << o.script;
    EXPECT_FALSE(contains(r.out, "Sanitizer") || contains(r.out, "runtime error"))
        << o.script << "\n" << r.out;
    EXPECT_FALSE(std::regex_search(r.out, kWrapped)) << o.script << "\n" << r.out;
  }
  // The matrix was read and the scripts reached the searches.
  EXPECT_GT(searched, runs / 4);
}

}  // namespace
