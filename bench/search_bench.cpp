// Wall time of `mult*10` (and `mult 10`) on the bundled matrices, through
// the real program: for each matrix the program is run once to read the
// matrix only and once to read it and search, and the difference is the
// search time.  The best length each search reaches and the number of
// trees it keeps are printed with it.
//
// The tavo binary is taken from the build directory this benchmark was
// built in (one level above the benchmark itself), or from the first
// argument.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_run.h"

int main(int argc, char** argv) {
  const std::string tavo = bench_tavo_path(argc > 1 ? argv[1] : nullptr);
  const BenchCase cases[] = {
      {"liljeblad2008.tvo", "ccode -.;\n"},
      {"laurasiatherian.tvo", ""},
      {"vinther2008.tvo", ""},
  };
  const char* searches[] = {"mult*10;", "mult 10;"};
  std::printf("%-22s %-10s %10s %8s %8s\n", "matrix", "command", "seconds", "steps", "trees");
  for (const BenchCase& c : cases) {
    const std::string read = std::string("procedure ") + c.file + ";\n" + c.setup + "hold 1000;\n";
    const double base = bench_run_script(tavo, read + "zzz;\n").seconds;
    for (const char* search : searches) {
      const BenchRun r = bench_run_script(tavo, read + search + "\nzzz;\n");
      int trees, steps;
      bench_search_result(r.out, &trees, &steps);
      std::printf("%-22s %-10s %10.3f %8d %8d\n", c.file, search, r.seconds - base, steps, trees);
    }
  }
  return 0;
}
