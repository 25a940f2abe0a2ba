// Random scripts built from the script words, numbers at the edges of the
// int range, variables and sets, run through the real program from a
// command file and from the keyboard: unbalanced end, else and stop, loops
// without their stop, bounds near the ends of the int range and below
// zero, nesting past the nine levels, files that end inside a body or a
// skipped block.  Every run must end normally, the program must still
// answer a plain command afterwards, and the loops must have run no more
// turns than the script allows: each loop's turn count is known from its
// bounds, and the script never makes a loop longer (setloop only jumps
// past a loop's end).  With inform on each turn prints one line, so the
// turns are counted in the output.
//
// The scripts are drawn from a fixed seed, so a failure repeats; the
// failing script is printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Bounds of a loop with its turn count, its direction and whether setloop
// may jump past its end (with the number given).
struct LoopShape {
  const char* bounds;
  int turns;
  const char* jump;  // setloop argument that ends the loop, or null
};

// Variables 40 and 41 hold -2147483648 and -2147483647 (set before the
// random part; the random part never writes them).
const LoopShape kLoops[] = {
    {"1 3", 3, "2147483647"},
    {"3 1", 3, "0"},
    {"2 2", 1, "0"},
    {"1+2 4", 2, "2147483647"},
    {"5-2 1", 3, nullptr},  // 0 is not past its end: setloop 0 would repeat
    {"2147483646 2147483647", 2, nullptr},
    {"2147483647 2147483647", 1, "0"},
    {"0+1000000000 2147483647", 3, nullptr},
    {"2147483647-2147483647 0", 2, nullptr},
    {"40' 41'", 2, "2147483647"},
    {"41' 40'", 2, nullptr},
    {"40'+2147483647 0", 2, "2147483647"},
    {"1 1", 1, "0"},  // equal bounds count down
};
// Loops that never run more than twice, for deep nesting.
const int kShortLoops[] = {2, 3, 5, 6, 8, 9, 10, 11, 12};

// Loops the program refuses.
const char* const kBadLoops[] = {"1+0 5", "zork 3", "1 zork", "1-0 2", "1+zork 3"};

const char* const kValues[] = {"0",  "1",          "-1",          "2147483647", "-2147483648", "99999999999",
                               "7",  "-7",         "{0 2 9}",     "{}",         "3'",          "40'",
                               "41'", "#",         "##",          "0'"};
const char* const kOps[] = {"+", "-", "*", "/", "|", "&"};
const char* const kCompare[] = {"==", "!=", ">", "<", ">=", "<="};
const char* const kBadCompare[] = {"=", "=<", "<>", "!"};
const char* const kNames[] = {"alpha", "beta", "gamma", "delta"};

struct Generator {
  std::mt19937 rng;
  bool balanced;
  long long bound = 0;  // turns the script may run
  long long all_turns = 1;
  int loops_made = 0;

  explicit Generator(unsigned seed) : rng(seed), balanced(seed % 3 != 0) {}

  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  bool chance(int percent) { return pick(100) < percent; }
  template <typename T, size_t N>
  const T& any(const T (&items)[N]) {
    return items[pick(static_cast<int>(N))];
  }

  std::string value() {
    std::string v = any(kValues);
    if (chance(15) && v[0] != '-') v = "-" + v;
    if (chance(2)) v = "zork";
    return v;
  }

  std::string condition() {
    if (chance(2)) return "(tree 0 1)";
    if (chance(5)) return "(" + value() + ")";
    const char* op = chance(balanced ? 0 : 5) ? any(kBadCompare) : any(kCompare);
    return "(" + value() + " " + op + " " + value() + ")";
  }

  // One statement; `loop` is the innermost loop around it (null outside
  // loops), `mult` the turns of the loops around it.
  std::string statement(int depth, long long mult, const LoopShape* loop) {
    const int kind = pick(100);
    if (kind < 14) return "message s" + std::to_string(depth) + " # ## ###;";
    if (kind < 30) {
      std::string s = "set " + std::to_string(pick(10)) + " " + value();
      if (chance(60)) s += std::string(" ") + any(kOps) + " " + value();
      return s + ";";
    }
    if (kind < 36) {
      switch (pick(4)) {
        case 0: return "var " + std::to_string(pick(12)) + ";";
        case 1: return "var/ " + std::to_string(pick(12)) + ";";
        case 2: return "var = " + std::to_string(pick(10)) + " " + any(kNames) + ";";
        default: return "var = + " + std::string(any(kNames)) + ";";
      }
    }
    if (kind < 52) {
      std::string s = std::string(chance(30) ? "ifnot " : "if ") + condition() + " " + block(depth, mult, loop);
      if (chance(40)) s += " else " + block(depth, mult, loop);
      if (balanced || chance(85)) s += " end";
      return s;
    }
    if (kind < 54) {
      // A chain of loops nested deeper than nine levels: refused when the
      // body is read (no turn runs).
      std::string s;
      const int levels = 10 + pick(3);
      for (int k = 0; k < levels; ++k) s += "loop 1 1 ";
      s += "message deep;";
      for (int k = 0; k < levels; ++k) s += " stop";
      return s;
    }
    if (kind < 80 && depth < 11 && loops_made < (balanced ? 12 : 8)) {
      if (chance(5)) return std::string("loop ") + any(kBadLoops) + " message bad; stop";
      const LoopShape& shape = depth >= 3 || !balanced ? kLoops[any(kShortLoops)] : any(kLoops);
      ++loops_made;
      const long long turns = mult * shape.turns;
      bound += turns;
      all_turns *= shape.turns;
      std::string s = std::string("loop ") + shape.bounds + " " + block(depth + 1, turns, &shape);
      if (balanced || chance(85)) s += " stop";
      return s;
    }
    if (kind < 83 && loop) return "continue;";
    if (kind < 86 && loop) return "endloop;";
    if (kind < 90 && loop && balanced && loop->jump) return std::string("setloop ") + loop->jump + ";";
    if (kind < 91) return "changetree " + std::to_string(pick(5)) + " " + std::to_string(pick(5)) + ";";
    if (!balanced && kind < 98) {
      static const char* const stray[] = {"end;", "else", "stop;", "zork;", "continue;", "setloop;"};
      return any(stray);
    }
    return "inform+;";
  }

  std::string block(int depth, long long mult, const LoopShape* loop) {
    std::string s;
    const int n = 1 + pick(3);
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + statement(depth, mult, loop);
    return s;
  }

  // The whole script: one top-level statement per line.
  std::vector<std::string> script() {
    std::vector<std::string> lines;
    const int n = 2 + pick(6);
    for (int i = 0; i < n; ++i) lines.push_back(statement(0, 1, nullptr));
    if (!balanced) bound = loops_made * all_turns;
    return lines;
  }
};

int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

const char* const kPrelude = "inform;\nset 40 -2147483647 - 1;\nset 41 -2147483647;\n";
const char* const kAnswer = "Keeping trees up to 3 steps longer...";

// What the runs met, so that the test sees that its scripts reach the
// cases it is about.
struct Seen {
  long long turns = 0;
  int too_deep = 0, eof = 0, in_iteration = 0, not_fulfilled = 0;
};

void check_run(const std::string& what, const std::string& script, const RunResult& r, long long bound,
               Seen& seen) {
  SCOPED_TRACE(what + ":\n" + script);
  ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << "\n" << r.out.substr(0, 4000);
  EXPECT_TRUE(contains(r.out, kAnswer)) << r.out.substr(0, 4000);
  const int turns = count_of(r.out, "------------ ITERATION ");
  EXPECT_LE(turns, bound) << r.out.substr(0, 4000);
  seen.turns += turns;
  seen.too_deep += contains(r.out, "levels of looping admitted");
  seen.eof += contains(r.out, "***EOF reading file");
  seen.in_iteration += contains(r.out, "ERROR in iteration ");
  seen.not_fulfilled += contains(r.out, "***Condition not fulfilled...");
}

TEST(ScriptFuzz, RandomScriptsEndAndLeaveTheProgramAnswering) {
#if defined(__SANITIZE_ADDRESS__)
  const int runs = 60;
#else
  const int runs = 240;
#endif
  TempDir dir;
  Seen seen;
  for (int i = 0; i < runs; ++i) {
    Generator g(static_cast<unsigned>(i) * 7919u + 17u);
    const std::vector<std::string> lines = g.script();
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    if (i % 2 == 0) {
      // From a command file, which may end inside a body or a skipped
      // block: cut it short now and then.
      std::string file = std::string(kPrelude) + text;
      if (!g.balanced && g.chance(40)) file = file.substr(0, file.size() * (50 + g.pick(50)) / 100);
      dir.write("f.tvo", file);
      const RunResult r = run_tavo("proc f.tvo;\nsuboptimal 3;\nzzz;\n", {}, dir.path, 30);
      check_run("file", file, r, g.bound, seen);
    } else if (g.balanced) {
      // Typed at the keyboard: an error drops the rest of its line, which
      // holds one whole statement.
      const std::string typed = std::string(kPrelude) + text + "suboptimal 3;\nzzz;\n";
      const RunResult r = run_tavo(typed, {}, dir.path, 30);
      check_run("keyboard", typed, r, g.bound, seen);
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(seen.turns, runs);
  EXPECT_GT(seen.too_deep, 0);
  EXPECT_GT(seen.eof, 0);
  EXPECT_GT(seen.in_iteration, 0);
  EXPECT_GT(seen.not_fulfilled, 0);
  std::printf("turns %lld, too deep %d, end of file %d, errors in loops %d, false at the keyboard %d\n", seen.turns,
              seen.too_deep, seen.eof, seen.in_iteration, seen.not_fulfilled);
}

}  // namespace
