// Speed of TBR swapping: tbr_search in search mode on the Wagner tree
// (rseed 1) of a bundled matrix, read by the program's own reader through
// `procedure FILE;` (liljeblad2008 with `ccode -.;` after it, all characters
// non-additive; laurasiatherian as its dread command reads it).  Each search
// starts again from the same Wagner tree until at least a second has gone by;
// every repeat must examine the same rearrangements and find the same trees.
// Prints the rearrangements examined per second, the final length and the
// number of trees.
#include <unistd.h>

#include <chrono>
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
#include "search/swap_driver.h"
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

uint32_t store_checksum() {
  uint32_t h = 2166136261u;
  for (int k = 0; k < store.ntrees; k++)
    for (int v = 0; v < 2 * matrix.ntax - 1; v++) h = (h ^ store.trees[k][v]) * 16777619u;
  return h;
}

Result one_search(const std::vector<uint16_t>& wagner_tree) {
  store.ntrees = 0;
  first_new_tree = 0;
  std::memcpy(store.trees[0], wagner_tree.data(), sizeof(uint16_t) * wagner_tree.size());
  store.ntrees = 1;
  get_tree(0);
  tbr_search(0);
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
  const Result first = one_search(start);
  long long total = first.rearrangements;
  int repeats = 1;
  bool same = true;
  auto t0 = std::chrono::steady_clock::now();
  double secs = 0;
  long long timed = 0;
  do {
    const Result r = one_search(start);
    same = same && r.rearrangements == first.rearrangements && r.length == first.length &&
           r.trees == first.trees && r.checksum == first.checksum;
    timed += r.rearrangements;
    repeats++;
    secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  } while (secs < 1.0);
  total += timed;
  std::printf("%-20s %3d taxa %5d chars %s: Wagner %d -> %d steps, %d trees, %lld rearrangements; "
              "trees %08x; %d runs: %.2f M/s%s\n",
              file, matrix.ntax, matrix.nchar, after, wagner + matrix.uninformative_steps, first.length,
              first.trees, first.rearrangements, first.checksum, repeats, timed / secs * 1e-6,
              same ? "" : "  (RUNS DIFFER)");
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
  if (wanted("liljeblad2008.tvo")) run("liljeblad2008.tvo", "ccode -.;");
  if (wanted("laurasiatherian.tvo")) run("laurasiatherian.tvo", "");
  release_data();
  return 0;
}
