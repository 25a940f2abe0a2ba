// Wall time and peak memory of `bsupport 2` after `mult*20` on
// liljeblad2008 (68 taxa, 308 characters), through the real program.  The
// program is run three times: the search alone; the search and bsupport 2
// (its own suboptimal search, then the supports); and the same followed by
// more bsupport on the trees found (the supports alone).  The
// differences give the time of bsupport 2 and of the support computation
// without its search (20 more bsupport on the trees found, averaged); the
// peak resident size is the child's own.
//
// The tavo binary is taken from the build directory this benchmark was
// built in (one level above the benchmark itself), or from the first
// argument.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_run.h"

namespace {




// The line of the output that starts with `prefix` (after the last
// back-step on it), or "".
std::string line_with(const std::string& out, const char* prefix) {
  size_t at = out.rfind(prefix);
  if (at == std::string::npos) return "";
  size_t end = out.find('\n', at);
  return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tavo = bench_tavo_path(argc > 1 ? argv[1] : nullptr);
  const std::string start = "proc liljeblad2008.tvo;\nhold 10000;\nmult*20;\n";
  const BenchRun search = bench_run_script(tavo, start + "quit\n");
  const BenchRun bremer = bench_run_script(tavo, start + "bsupport 2;\nquit\n");
  std::string repeats;
  for (int i = 0; i < 20; ++i) repeats += "bsupport;\n";
  const BenchRun again = bench_run_script(tavo, start + "bsupport 2;\n" + repeats + "quit\n");
  std::printf("liljeblad2008, mult*20 then bsupport 2\n");
  std::printf("  mult*20 alone            %7.2f s  peak %6ld kB\n", search.seconds, search.peak_kb);
  std::printf("  with bsupport 2          %7.2f s  peak %6ld kB\n", bremer.seconds, bremer.peak_kb);
  std::printf("  bsupport 2               %7.2f s\n", bremer.seconds - search.seconds);
  std::printf("  supports on those trees  %7.3f s (each of 20 more bsupport)\n", (again.seconds - bremer.seconds) / 20);
  std::printf("  %s\n", line_with(bremer.out, "Steps=").c_str());
  std::printf("  %s\n", line_with(bremer.out, "        + ").c_str());
  return 0;
}
