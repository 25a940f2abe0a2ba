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
  long peak_kb = 0;
  std::string out;
};

// Runs the program in the data directory with `script` on its input.
Run run(const std::string& tavo, const std::string& script) {
  Run r;
  const std::string in = "/tmp/tavo_bremer_bench_in_" + std::to_string(getpid());
  const std::string outf = "/tmp/tavo_bremer_bench_out_" + std::to_string(getpid());
  FILE* f = std::fopen(in.c_str(), "w");
  if (!f) return r;
  std::fputs(script.c_str(), f);
  std::fclose(f);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(TAVO_SOURCE_DIR "/data") != 0) _exit(127);
    const int fi = open(in.c_str(), O_RDONLY);
    const int fo = open(outf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fi < 0 || fo < 0) _exit(127);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fo, 2);
    execl(tavo.c_str(), tavo.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage use {};
  wait4(pid, &status, 0, &use);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kb = use.ru_maxrss;
  if (FILE* o = std::fopen(outf.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, o)) > 0) r.out.append(buf, n);
    std::fclose(o);
  }
  std::remove(in.c_str());
  std::remove(outf.c_str());
  return r;
}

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
  const std::string tavo = binary_path(argc, argv);
  const std::string start = "proc liljeblad2008.tvo;\nhold 10000;\nmult*20;\n";
  const Run search = run(tavo, start + "quit\n");
  const Run bremer = run(tavo, start + "bsupport 2;\nquit\n");
  std::string repeats;
  for (int i = 0; i < 20; ++i) repeats += "bsupport;\n";
  const Run again = run(tavo, start + "bsupport 2;\n" + repeats + "quit\n");
  std::printf("liljeblad2008, mult*20 then bsupport 2\n");
  std::printf("  mult*20 alone            %7.2f s  peak %6ld kB\n", search.seconds, search.peak_kb);
  std::printf("  with bsupport 2          %7.2f s  peak %6ld kB\n", bremer.seconds, bremer.peak_kb);
  std::printf("  bsupport 2               %7.2f s\n", bremer.seconds - search.seconds);
  std::printf("  supports on those trees  %7.3f s (each of 20 more bsupport)\n", (again.seconds - bremer.seconds) / 20);
  std::printf("  %s\n", line_with(bremer.out, "Steps=").c_str());
  std::printf("  %s\n", line_with(bremer.out, "        + ").c_str());
  return 0;
}
