// Speed and memory of the multiple swappers on 40 taxa: the first 40 taxa
// of eklund2004 (131 characters, multistate ones additive as read), three
// TBR replications of mult kept in memory, then `mswap 2` on one tree and on
// four, `tswap` on every tree, and `sswap` on every tree.  Prints for each
// the join tests made (rearrangements priced) per second, the bytes of the
// level buffers, the allocations made by the run (after the first multiple
// swap: none, however many trees are swapped) and the peak resident memory.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interp/command_loop.h"
#include "interp/storage.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "length/length.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "search/multi_swap.h"
#include "trees/tree_store.h"

namespace {

// Runs a command script as keyboard input, command by command, until the
// word "zzz" (which is not run).  Returns false when a word is no command.
bool run_script(const std::string& text) {
  char path[] = "/tmp/multi_swap_bench_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  const std::string all = text + "\nzzz;\n";
  if (write(fd, all.data(), all.size()) != static_cast<ssize_t>(all.size())) return false;
  close(fd);
  const bool opened = std::freopen(path, "r", stdin) != nullptr;
  unlink(path);
  if (!opened) return false;
  static char arg0[] = "multi_swap_bench";
  char* argv[] = {arg0, nullptr};
  set_program_args(1, argv);
  current_char = ' ';
  for (;;) {
    at_command_start = 1;
    set_prompt("");
    if (!read_word()) continue;
    if (std::strcmp(word, "zzz") == 0) return true;
    const int i = find_command(1);
    if (i < 0) {
      std::printf("not a command: %s\n", word);
      return false;
    }
    at_command_start = 0;
    run_command(CommandTable[i]);
  }
}

long peak_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The first `keep` taxa of a bundled xread file, as an xread command.
std::string subset(const char* file, int keep) {
  std::ifstream in(file);
  std::string line, text;
  std::getline(in, line);  // xread
  std::getline(in, line);  // title
  std::getline(in, line);  // characters and taxa
  const int nchar = std::atoi(line.c_str());
  text = "xread\n" + std::to_string(nchar) + " " + std::to_string(keep) + "\n";
  for (int t = 0; t < keep && std::getline(in, line); t++) text += line + "\n";
  return text + ";\n";
}

void one(const char* command) {
  alloc_failure = {-1, 0, 0};
  const auto t0 = std::chrono::steady_clock::now();
  mute = 1;
  run_script(command);
  mute = 0;
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long long made = alloc_failure.made;
  alloc_failure = {0, 0, 0};
  get_tree(0);
  std::printf("%-14s %8.2f s %12lld joins %7.2f M/s  length %d, %4d trees; buffers %zu bytes, %lld allocations; "
              "peak %ld kB\n",
              command, secs, multi_swap_rearrangements, multi_swap_rearrangements / secs * 1e-6,
              tree_length() + matrix.uninformative_steps, store.ntrees, multi_swap_buffer_bytes(), made, peak_kb());
}

}  // namespace

int main() {
  settings_start_values();
  out.output = stdout;
  store.maxtrees = 0;
  store.ntrees = 0;
  store.capacity = 100000;
  if (chdir(TAVO_SOURCE_DIR "/data") != 0) return 1;
  const std::string matrix_text = subset("eklund2004.tvo", 40);
  mute = 1;
  if (!run_script(matrix_text + "hold 1000;\nmult*3;\n") || !(status_flags & matrix_loaded)) {
    mute = 0;
    std::printf("cannot read the matrix\n");
    return 1;
  }
  mute = 0;
  std::printf("eklund2004, first 40 taxa, %d characters; %d trees after mult*3; peak %ld kB\n", matrix.nchar,
              store.ntrees, peak_kb());
  one("mswap 2 -1;");
  one("mswap 2 -4;");
  one("tswap;");
  one("sswap;");
  release_data();
  return 0;
}
