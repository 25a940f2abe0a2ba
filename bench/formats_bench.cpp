// Wall times of `import` against the program's own readers on the same
// data, through the real program: a 1000-taxon matrix as an xread command
// file and as NEXUS, and 10,000 trees of 50 taxa as a tread file and as
// Newick.  Each run is timed whole (start-up included) and its baseline run
// without the reading command is subtracted; the ratio import / own reader
// should stay below 2.
//
// The tavo binary is taken from the build directory this benchmark was
// built in (one level above the benchmark itself), or from the first
// argument.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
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

// Seconds taken by the program on `script`, run in `dir`; the best of three.
double timed(const std::string& tavo, const std::string& dir, const std::string& script) {
  std::ofstream(dir + "/script") << script;
  double best = 1e30;
  for (int k = 0; k < 3; ++k) {
    const auto start = std::chrono::steady_clock::now();
    const std::string cmd = "cd " + dir + " && " + tavo + " < script > out.txt 2>&1";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "run failed: %s\n", script.c_str());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s < best) best = s;
  }
  return best;
}

// A random binary tree on taxa 0..n-1 as nested groups of names or numbers.
std::string random_tree(int n, std::mt19937& rng, bool names) {
  std::vector<std::string> parts;
  for (int t = 0; t < n; ++t) parts.push_back(names ? "T" + std::to_string(t) : std::to_string(t));
  while (parts.size() > 2) {
    std::uniform_int_distribution<size_t> pick(0, parts.size() - 1);
    size_t a = pick(rng), b = pick(rng);
    while (b == a) b = pick(rng);
    std::string joined = names ? "(" + parts[a] + "," + parts[b] + ")" : "(" + parts[a] + " " + parts[b] + ")";
    if (a < b) std::swap(a, b);
    parts.erase(parts.begin() + static_cast<long>(a));
    parts.erase(parts.begin() + static_cast<long>(b));
    parts.push_back(joined);
  }
  return names ? "(" + parts[0] + "," + parts[1] + ");" : "(" + parts[0] + " " + parts[1] + ")";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tavo = binary_path(argc, argv);
  char tmpl[] = "/tmp/tavo_formats_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  std::mt19937 rng(7);

  // The matrix: 1000 taxa, 200 characters of states 0-3.
  const int ntax = 1000, nchar = 200;
  {
    std::ofstream x(dir + "/m.tvo"), nx(dir + "/m.nex");
    x << "xread\n'bench'\n" << nchar << " " << ntax << "\n";
    nx << "#NEXUS\nBEGIN DATA;\n  DIMENSIONS NTAX=" << ntax << " NCHAR=" << nchar
       << ";\n  FORMAT SYMBOLS=\"0123\" MISSING=?;\n  MATRIX\n";
    std::uniform_int_distribution<int> state(0, 3);
    for (int t = 0; t < ntax; ++t) {
      std::string row;
      for (int c = 0; c < nchar; ++c) row += static_cast<char>('0' + state(rng));
      x << "T" << t << " " << row << "\n";
      nx << "T" << t << " " << row << "\n";
    }
    x << ";\nproc/;\n";
    nx << ";\nEND;\nBEGIN ASSUMPTIONS; TYPESET * t = ord: 1-" << nchar << "; END;\n";
  }
  // The trees: 10,000 random trees of 50 taxa.
  const int tree_taxa = 50, ntrees = 10000;
  {
    std::ofstream x(dir + "/s.tvo"), tr(dir + "/t.tvo"), nw(dir + "/t.tre");
    x << "xread\n'bench trees'\n2 " << tree_taxa << "\n";
    for (int t = 0; t < tree_taxa; ++t) x << "T" << t << " " << (t % 2) << (t % 3 ? 1 : 0) << "\n";
    x << ";\nproc/;\n";
    tr << "tread\n'bench'\n";
    for (int k = 0; k < ntrees; ++k) {
      tr << random_tree(tree_taxa, rng, false) << (k + 1 < ntrees ? "*\n" : ";\n");
      nw << random_tree(tree_taxa, rng, true) << "\n";
    }
    tr << "proc/;\n";
  }

  const double base = timed(tavo, dir, "zzz;\n");
  const double xread = timed(tavo, dir, "proc m.tvo;\nzzz;\n") - base;
  const double import_matrix = timed(tavo, dir, "import m.nex;\nzzz;\n") - base;
  const double trees_base = timed(tavo, dir, "proc s.tvo;\nhold 10001;\nzzz;\n");
  const double tread = timed(tavo, dir, "proc s.tvo;\nhold 10001;\nproc t.tvo;\nzzz;\n") - trees_base;
  const double import_trees = timed(tavo, dir, "proc s.tvo;\nhold 10001;\nimport t.tre;\nzzz;\n") - trees_base;

  std::printf("1000-taxon matrix:   xread %.3f s   import NEXUS  %.3f s   ratio %.2f\n", xread, import_matrix,
              import_matrix / (xread > 0 ? xread : 1e-9));
  std::printf("10,000 Newick trees: tread %.3f s   import Newick %.3f s   ratio %.2f\n", tread, import_trees,
              import_trees / (tread > 0 ? tread : 1e-9));
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
