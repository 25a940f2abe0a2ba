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

namespace {

std::string binary_path(int argc, char** argv) {
  if (argc > 1) return argv[1];
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "tavo";
  self[n] = 0;
  std::string dir(self);
  dir = dir.substr(0, dir.rfind('/'));
  return dir.substr(0, dir.rfind('/')) + "/tavo";
}

struct Run {
  double seconds = 0;
  std::string out;
};

// Runs the program in the data directory with the script on its input.
Run run(const std::string& tavo, const std::string& script) {
  const std::string file = "/tmp/tavo_search_bench_" + std::to_string(getpid()) + ".txt";
  FILE* f = std::fopen(file.c_str(), "w");
  std::fputs(script.c_str(), f);
  std::fclose(f);
  const std::string cmd = "cd " TAVO_SOURCE_DIR "/data && " + tavo + " < " + file + " 2>&1";
  Run r;
  const auto start = std::chrono::steady_clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  pclose(p);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::remove(file.c_str());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tavo = binary_path(argc, argv);
  struct Case {
    const char* file;
    const char* setup;
  };
  const Case cases[] = {
      {"liljeblad2008.tvo", "ccode -.;\n"},
      {"laurasiatherian.tvo", ""},
      {"vinther2008.tvo", ""},
  };
  const char* searches[] = {"mult*10;", "mult 10;"};
  std::printf("%-22s %-10s %10s %8s %8s\n", "matrix", "command", "seconds", "steps", "trees");
  for (const Case& c : cases) {
    const std::string read = std::string("procedure ") + c.file + ";\n" + c.setup + "hold 1000;\n";
    const double base = run(tavo, read + "zzz;\n").seconds;
    for (const char* search : searches) {
      const Run r = run(tavo, read + search + "\nzzz;\n");
      int trees = -1, steps = -1;
      const size_t at = r.out.find(" trees of steps=");
      if (at != std::string::npos) {
        size_t b = at;
        while (b > 0 && r.out[b - 1] >= '0' && r.out[b - 1] <= '9') --b;
        trees = std::atoi(r.out.c_str() + b);
        steps = std::atoi(r.out.c_str() + at + 16);
      }
      std::printf("%-22s %-10s %10.3f %8d %8d\n", c.file, search, r.seconds - base, steps, trees);
    }
  }
  return 0;
}
