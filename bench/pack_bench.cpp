// Wall time and best length of `mult*N` (100 replications unless another
// number is given) on liljeblad2008 and laurasiatherian, as read and after
// `pack`, through the real program.  As in search_bench, each matrix is
// read once without searching and that time is taken off.
//
//   pack_bench [REPLICATIONS [TAVO]]
//
// The tavo binary is taken from the build directory this benchmark was
// built in (one level above the benchmark itself), or from the second
// argument.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_run.h"

namespace {




// The number just before `tag` and the one just after it in the output.
void numbers_at(const std::string& out, const char* tag, int* before, int* after) {
  *before = *after = -1;
  const size_t at = out.rfind(tag);
  if (at == std::string::npos) return;
  size_t b = at;
  while (b > 0 && out[b - 1] >= '0' && out[b - 1] <= '9') --b;
  *before = std::atoi(out.c_str() + b);
  *after = std::atoi(out.c_str() + at + std::string(tag).size());
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::atoi(argv[1]) : 100;
  const std::string tavo = bench_tavo_path(argc > 2 ? argv[2] : nullptr);
  struct Case {
    const char* file;
    const char* setup;
  };
  const Case cases[] = {
      {"liljeblad2008.tvo", "ccode -.;\n"},
      {"laurasiatherian.tvo", ""},
  };
  const std::string search = "mult*" + std::to_string(reps) + ";";
  std::printf("%-22s %-6s %6s %10s %8s %8s\n", "matrix", "packed", "chars", "seconds", "steps", "trees");
  for (const Case& c : cases) {
    for (int packed = 0; packed < 2; ++packed) {
      const std::string read = std::string("procedure ") + c.file + ";\n" + c.setup + "hold 1000;\n" +
                               (packed ? "pack;\n" : "");
      const BenchRun base = bench_run_script(tavo, read + "zzz;\n");
      const BenchRun r = bench_run_script(tavo, read + search + "\nzzz;\n");
      int trees = -1, steps = -1, chars = -1, discarded = -1;
      numbers_at(r.out, " trees of steps=", &trees, &steps);
      numbers_at(base.out, " chars. (", &chars, &discarded);
      const std::string kept = chars < 0 ? "-" : std::to_string(chars);
      std::printf("%-22s %-6s %6s %10.3f %8d %8d\n", c.file, packed ? "yes" : "no", kept.c_str(),
                  r.seconds - base.seconds, steps, trees);
    }
  }
  return 0;
}
