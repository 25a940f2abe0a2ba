// Wall time of `mult*100` on the bundled matrices through the real
// program, without the union-construct shortcut (`uconst-;`) and with it
// (the default), from the same random seed: the best length reached and
// the trees kept must be the same both ways.  For each matrix the program
// is also run to read the matrix only, and that time is taken off.
//
// The tavo binary is taken from the build directory this benchmark was
// built in (one level above the benchmark itself), or from the first
// argument; a second argument runs only the matrices whose file name
// contains it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_run.h"

namespace {

struct Outcome {
  double seconds = 0;
  int steps = -1, trees = -1;
};

Outcome search(const std::string& tavo, const std::string& read, const char* before) {
  const BenchRun r = bench_run_script(tavo, read + before + "mult*100;\nzzz;\n");
  Outcome o;
  o.seconds = r.seconds;
  bench_search_result(r.out, &o.trees, &o.steps);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tavo = bench_tavo_path(argc > 1 ? argv[1] : nullptr);
  const BenchCase cases[] = {
      {"liljeblad2008.tvo", "ccode -.;\n"}, {"liljeblad2008.tvo", ""},     {"eklund2004.tvo", "ccode -.;\n"},
      {"wortley2006.tvo", "ccode -.;\n"},   {"agnarsson2004.tvo", "ccode -.;\n"}, {"vinther2008.tvo", ""},
      {"laurasiatherian.tvo", ""},
  };
  std::printf("%-20s %-9s %12s %12s %7s %8s %6s\n", "matrix", "setup", "uconst- s", "uconst+ s", "ratio", "steps",
              "trees");
  for (const BenchCase& c : cases) {
    if (argc > 2 && !std::strstr(c.file, argv[2])) continue;
    const std::string read = std::string("procedure ") + c.file + ";\n" + c.setup + "rseed 1;\nhold 1000;\n";
    const double base = bench_run_script(tavo, read + "zzz;\n").seconds;
    const Outcome plain = search(tavo, read, "uconst-;\n");
    const Outcome with = search(tavo, read, "");
    const double tp = plain.seconds - base, tw = with.seconds - base;
    const bool same = plain.steps == with.steps && plain.trees == with.trees;
    std::printf("%-20s %-9s %12.3f %12.3f %6.2fx %8d %6d%s\n", c.file, *c.setup ? "ccode -." : "as read", tp, tw,
                tw > 0 ? tp / tw : 0.0, with.steps, with.trees, same ? "" : "  (RESULTS DIFFER)");
  }
  return 0;
}
