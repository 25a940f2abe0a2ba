// Speed of TBR swapping: tbr_search and union_tbr_search (the
// union-construct shortcut) in search mode on the Wagner tree (rseed 1) of a
// bundled matrix, read by the program's own reader through `procedure FILE;`
// (the morphological matrices liljeblad2008, eklund2004, wortley2006 and
// agnarsson2004 with `ccode -.;` after them, all characters non-additive;
// liljeblad2008 and eklund2004 as read; laurasiatherian as its dread
// command reads it).
//
// At every kernel level the processor has (with SWAP_BENCH_BEST set in the
// environment, at the best level only), both searches start again from the
// same Wagner tree in turn, until at least a second has gone by and five
// pairs ran; every repeat must examine the same rearrangements and find the
// same trees, and the shortcut must store the trees tbr_search stores.
// Times are medians of the thread's processor time; the ratio is the median
// of the pairs'.  Prints the rearrangements examined per second (for the
// shortcut, which counts none, tbr_search's count over its time: the same
// completed search), the time of one search, the final length and the
// number of trees.  With SWAP_BENCH_PROFILE, one search alone, see run().
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interp/command_loop.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "interp/storage.h"
#include "matrix/matrix.h"
#include "length/kernels.h"
#include "search/swap_driver.h"
#include "search/union_construct.h"
#include "length/length.h"
#include "search/wagner.h"
#include "trees/tree_store.h"

namespace {

// Runs a command script as keyboard input, command by command, until the
// word "zzz" (which is not run).  Returns false when a word is no command.
bool run_script(const std::string& text) {
  char path[] = "/tmp/swap_bench_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  const std::string all = text + "\nzzz;\n";
  if (write(fd, all.data(), all.size()) != static_cast<ssize_t>(all.size())) return false;
  close(fd);
  const bool opened = std::freopen(path, "r", stdin) != nullptr;
  unlink(path);
  if (!opened) return false;
  static char arg0[] = "swap_bench";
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

struct Result {
  long long rearrangements;
  int length;
  int trees;
  uint32_t checksum;  // of the stored trees, in order
};

// Of the stored trees as a set: the two walks store them in different orders.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

uint32_t store_checksum() {
  std::vector<std::vector<uint16_t>> trees;
  for (int k = 0; k < store.ntrees; k++) trees.emplace_back(store.trees[k], store.trees[k] + 2 * matrix.ntax - 1);
  std::sort(trees.begin(), trees.end());
  uint32_t h = 2166136261u;
  for (const auto& t : trees)
    for (uint16_t x : t) h = (h ^ x) * 16777619u;
  return h;
}

Result one_search(const std::vector<uint16_t>& wagner_tree, Swapper swapper) {
  store.ntrees = 0;
  first_new_tree = 0;
  std::memcpy(store.trees[0], wagner_tree.data(), sizeof(uint16_t) * wagner_tree.size());
  store.ntrees = 1;
  get_tree(0);
  swapper(0);
  const uint32_t h = store_checksum();
  get_tree(0);
  return {swap_rearrangements, tree_length() + matrix.uninformative_steps, store.ntrees, h};
}

void run(const char* file, const char* after) {
  const std::string script = std::string("procedure ") + file + ";\n" + after + "\nhold 100;\n";
  // A new matrix without the reader's question about the previous one.
  release_data();
  status_flags &= ~(matrix_loaded | has_current_tree);
  mute = getenv("SWAP_BENCH_VERBOSE") ? 0 : 1;
  const bool read = run_script(script);
  mute = 0;
  if (!read || !(status_flags & matrix_loaded)) {
    std::printf("%-20s cannot read\n", file);
    return;
  }
  settings.rseed = 1;
  settings.break_mode = 0;
  settings.report = 0;
  store.ntrees = 0;
  first_new_tree = 0;
  const int wagner = build_wagner();
  put_tree(0);
  std::vector<uint16_t> start(store.trees[0], store.trees[0] + 2 * matrix.ntax);
  // One search timed: processor time of this thread (the machine may be
  // shared); `same` turns false when it differs from `first`.
  auto timed = [&](Swapper swapper, const Result& first, bool& same) {
    const double c0 = cpu_seconds();
    const Result r = one_search(start, swapper);
    const double t = cpu_seconds() - c0;
    same = same && r.rearrangements == first.rearrangements && r.length == first.length && r.trees == first.trees &&
           r.checksum == first.checksum;
    return t;
  };
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  select_kernels(KERNELS_BEST);
  // SWAP_BENCH_PROFILE=tbr or =union: that search alone, twenty times, for
  // a profiler to look at (the unordered runs only, or with SWAP_BENCH_AS_READ
  // set the runs as read only), at the kernel level SWAP_BENCH_LEVEL (0
  // base, 1 AVX2, 2 the best; the best by default).
  if (const char* only = getenv("SWAP_BENCH_PROFILE")) {
    if (!*after != (getenv("SWAP_BENCH_AS_READ") != nullptr)) return;
    if (const char* level = getenv("SWAP_BENCH_LEVEL")) select_kernels(std::atoi(level));
    const Swapper swapper = std::strcmp(only, "union") == 0 ? union_tbr_search : tbr_search;
    const double c0 = cpu_seconds();
    for (int k = 0; k < 20; k++) one_search(start, swapper);
    std::printf("%-20s %-10s %s: %.1f ms per search\n", file, after, only, (cpu_seconds() - c0) * 50);
    return;
  }
  const Result first = one_search(start, tbr_search);
  bool same = true;
  std::printf("%-20s %3d taxa %5d chars %-10s: Wagner %d -> %d steps, %d trees, %lld rearrangements; trees %08x\n",
              file, matrix.ntax, matrix.nchar, after, wagner + matrix.uninformative_steps, first.length,
              first.trees, first.rearrangements, first.checksum);
  static const char* const level_names[] = {"base", "avx2", "avx512"};
  // SWAP_BENCH_BEST set: the best level alone.
  const int lowest = getenv("SWAP_BENCH_BEST") ? KERNELS_BEST : KERNELS_PLAIN;
  for (int level = KERNELS_BEST; level >= lowest; level--) {
    if (select_kernels(level) != level) continue;
    const Result u = one_search(start, union_tbr_search);
    bool same_u = true;
    // tbr_search and the shortcut, both at this level, in turn, until
    // a second has gone by and at least five pairs ran, so that both meet
    // the same load; medians of the times and of the pairs' ratios.
    std::vector<double> plain, with, ratio;
    const auto t0 = std::chrono::steady_clock::now();
    do {
      plain.push_back(timed(tbr_search, first, same));
      with.push_back(timed(union_tbr_search, u, same_u));
      ratio.push_back(plain.back() / with.back());
    } while (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() < 1.0 || plain.size() < 5);
    const double tp = median(plain), tu = median(with);
    std::printf("    tbr_search %-6s %8.1f ms  %6.2f M/s%s\n", level_names[level], tp * 1e3,
                first.rearrangements / tp * 1e-6, same ? "" : "  (RUNS DIFFER)");
    const bool identical = u.length == first.length && u.trees == first.trees && u.checksum == first.checksum;
    std::printf("    union_tbr %-7s %8.1f ms  %6.2f M/s  %.2fx%s%s\n", level_names[level], tu * 1e3,
                first.rearrangements / tu * 1e-6, median(ratio), identical ? "" : "  (TREES DIFFER FROM tbr_search)",
                same_u ? "" : "  (RUNS DIFFER)");
  }
  select_kernels(KERNELS_BEST);
}

}  // namespace

// With an argument, only the matrices whose file name contains it.
int main(int argc, char** argv) {
  auto wanted = [&](const char* file) { return argc < 2 || std::strstr(file, argv[1]) != nullptr; };
  settings_start_values();
  out.output = stdout;
  store.maxtrees = 0;
  store.ntrees = 0;
  store.capacity = 100000;
  if (chdir(TAVO_SOURCE_DIR "/data") != 0) return 1;
  // The morphological matrices unordered (every character non-additive),
  // then as read, and the DNA matrix.
  static const char* const morphological[] = {"liljeblad2008.tvo", "eklund2004.tvo", "wortley2006.tvo",
                                               "agnarsson2004.tvo"};
  for (const char* file : morphological)
    if (wanted(file)) run(file, "ccode -.;");
  if (wanted("liljeblad2008.tvo")) run("liljeblad2008.tvo", "");
  if (wanted("eklund2004.tvo")) run("eklund2004.tvo", "");
  if (wanted("laurasiatherian.tvo")) run("laurasiatherian.tvo", "");
  release_data();
  return 0;
}
