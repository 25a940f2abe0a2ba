// Wall time until the best known length is first reached, by the ratchet
// (nixwts*) and by replicated TBR searches (mult*), on the bundled
// morphological matrices with every character non-additive.  The program
// is run with progress reports on; its output is read as it comes, and the
// time is taken from the start of the search command to the first progress
// line that shows the length (the ratchet's iteration lines, mult's
// replication lines).  For each seed the iteration and replication (or the
// mult replication) that reached it are printed with the time.
//
// Usage: ratchet_bench [tavo binary or ""] [seeds]  (default: the binary of this
// build, 5 seeds).
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_run.h"
#include <vector>

namespace {


struct Hit {
  double seconds = -1;  // -1: not reached within the limit
  int iteration = 0;    // ratchet: iteration within its replication; mult: replication
  int replication = 0;  // ratchet: replication
};

// Runs tavo in data/ on `script`, and watches its output from the echo of
// `command` on for a progress line at `target` steps.
Hit watch(const std::string& tavo, const std::string& script, const char* command, bool ratchet,
          int target, double limit) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[1]);
    close(out[0]);
    if (chdir(TAVO_SOURCE_DIR "/data") != 0) _exit(126);
    execl(tavo.c_str(), tavo.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (write(in[1], script.data(), script.size()) != static_cast<ssize_t>(script.size())) return {};
  close(in[1]);
  std::string seen;
  const std::string echo = std::string(">---") + command;
  auto start = std::chrono::steady_clock::now();
  bool started = false;
  size_t scan = 0;
  int replications_done = 0;
  Hit hit;
  for (;;) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (started && elapsed > limit) break;
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[8192];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    if (!started) {
      const size_t at = seen.find(echo);
      if (at == std::string::npos) continue;
      started = true;
      start = std::chrono::steady_clock::now();
      scan = at;
    }
    // Complete progress lines only: each ends where the next begins.
    const char* key = ratchet ? "\rIter. " : "Replication ";
    for (;;) {
      const size_t at = seen.find(key, scan);
      if (at == std::string::npos) break;
      const size_t next = seen.find_first_of("\r\n", at + 1);
      if (next == std::string::npos) break;
      int a = 0, b = 0;
      if (ratchet) {
        const size_t rep = seen.find("\rReplication ", scan);
        if (rep != std::string::npos && rep < at) {
          ++replications_done;
          scan = rep + 1;
          continue;
        }
        if (std::sscanf(seen.c_str() + at, "\rIter. %d %d steps", &a, &b) == 2 && b == target) {
          hit.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          hit.iteration = a;
          hit.replication = replications_done + 1;
        }
      } else if (std::sscanf(seen.c_str() + at, "Replication %d, %d steps", &a, &b) == 2 && b == target) {
        hit.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        hit.iteration = a;
      }
      scan = at + 1;
      if (hit.seconds >= 0) break;
    }
    if (hit.seconds >= 0) break;
  }
  kill(pid, SIGKILL);
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return hit;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tavo = bench_tavo_path(argc > 1 ? argv[1] : nullptr);
  const int seeds = argc > 2 ? std::atoi(argv[2]) : 5;
  struct Case {
    const char* file;
    int target;
  };
  const Case cases[] = {{"wortley2006.tvo", 479}, {"eklund2004.tvo", 440}};
  const double limit = 300;
  // The default starting-tree limit (20 trees swapped per mult replication
  // and per unweighted ratchet search), and one starting tree.
  const char* limits[] = {"", "hold/ 1;\n"};
  std::printf("%-16s %-6s %-8s %5s %10s  %s\n", "matrix", "search", "hold/", "seed", "seconds", "reached at");
  for (const Case& c : cases) {
    for (const char* start_limit : limits) {
      const char* shown = start_limit[0] ? "1" : "default";
      for (int search = 0; search < 2; search++) {
        const bool ratchet = search == 0;
        const char* name = ratchet ? "nixwts" : "mult*";
        std::vector<double> times;
        int missed = 0;
        for (int s = 1; s <= seeds; s++) {
          const std::string script = std::string("procedure ") + c.file + ";\nccode -.;\nhold 20000;\n" + start_limit +
                                     "rseed " + std::to_string(s) + ";\nreport;\n" +
                                     (ratchet ? "nixwts* 200 1000;\n" : "mult*10000;\n") + "zzz;\n";
          const Hit h = watch(tavo, script, ratchet ? "nixwts" : "mult", ratchet, c.target, limit);
          if (h.seconds < 0) {
            ++missed;
            std::printf("%-16s %-6s %-8s %5i %10s  not within %.0f s\n", c.file, name, shown, s, "-", limit);
            continue;
          }
          times.push_back(h.seconds);
          if (ratchet)
            std::printf("%-16s %-6s %-8s %5i %10.2f  iteration %i of replication %i\n", c.file, name, shown, s,
                        h.seconds, h.iteration, h.replication);
          else
            std::printf("%-16s %-6s %-8s %5i %10.2f  replication %i\n", c.file, name, shown, s, h.seconds,
                        h.iteration);
          std::fflush(stdout);
        }
        std::sort(times.begin(), times.end());
        double sum = 0;
        for (double t : times) sum += t;
        if (!times.empty())
          std::printf("%-16s %-6s %-8s median %.2f s, mean %.2f s, slowest %.2f s over %zu seeds (%i missed)\n",
                      c.file, name, shown, times[times.size() / 2], sum / times.size(), times.back(), times.size(),
                      missed);
      }
    }
  }
  return 0;
}
