// Running the tavo binary from a benchmark: where it is, and one timed run
// of a command script in the data directory.
#pragma once
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

// The program given on the command line, or the one of the build tree the
// benchmark belongs to (its folder's parent).
inline std::string bench_tavo_path(const char* given) {
  if (given && given[0]) return given;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "tavo";
  self[n] = 0;
  std::string dir(self);
  dir = dir.substr(0, dir.rfind('/'));
  return dir.substr(0, dir.rfind('/')) + "/tavo";
}

// A bundled matrix and the commands that set it up after it is read.
struct BenchCase {
  const char* file;
  const char* setup;
};

struct BenchRun {
  double seconds = 0;
  long peak_kb = 0;  // the run's peak resident memory
  std::string out;   // what it printed (standard output and errors)
};

// Runs the program in the data directory with the script as its input.
inline BenchRun bench_run_script(const std::string& tavo, const std::string& script) {
  BenchRun r;
  const std::string in = "/tmp/tavo_bench_in_" + std::to_string(getpid());
  const std::string outf = "/tmp/tavo_bench_out_" + std::to_string(getpid());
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
  if (pid > 0) wait4(pid, &status, 0, &use);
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

// The trees kept and their length from the last "N trees of steps=L" line a
// search printed; -1 for both when there is none.
inline void bench_search_result(const std::string& out, int* trees, int* steps) {
  *trees = *steps = -1;
  const size_t at = out.rfind(" trees of steps=");
  if (at == std::string::npos) return;
  size_t b = at;
  while (b > 0 && out[b - 1] >= '0' && out[b - 1] <= '9') --b;
  *trees = std::atoi(out.c_str() + b);
  *steps = std::atoi(out.c_str() + at + 16);
}
