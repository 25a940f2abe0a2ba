// `minimum` and `pack`: the least steps against an enumeration of every
// tree, the greatest against the star tree, and packed matrices that give
// every tree the length it had (counted by the oracle and by the engine),
// in memory and through the real program on the bundled matrices.  The
// messages and edge cases are the cases in tests/transcripts/packing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "interp/program_state.h"
#include "interp/storage.h"
#include "io/settings.h"
#include "length/length.h"
#include "matrix/commands.h"
#include "matrix/matrix.h"
#include "matrix/packing.h"
#include "oracle.h"
#include "platform/alloc.h"
#include "test_support.h"
#include "transcript.h"
#include "trees/tree_store.h"

namespace {

TAVO_TRANSCRIPT_CASES(PackingCases, "packing");

// Each test starts from a fresh program.
class Minimum : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
};
class Pack : public Minimum {};

constexpr StateSet S(int s) { return static_cast<StateSet>(1u << s); }

// Every rooted binary tree whose root joins taxon 0 and a tree over the
// other taxa (so every unrooted tree once), for ntax >= 4.
void each_tree(int ntax, const std::function<void(const OracleTree&)>& visit) {
  OracleTree t;
  t.ntax = ntax;
  t.first.assign(2 * ntax, -1);
  t.second.assign(2 * ntax, -1);
  std::vector<int> parent(2 * ntax, -1);
  int top = ntax;  // the tree over taxa 1.. hangs from here
  t.first[ntax] = 1;
  t.second[ntax] = 2;
  parent[1] = parent[2] = ntax;
  const int root = 2 * ntax - 2;
  std::function<void(int, int)> add = [&](int k, int next) {
    if (k == ntax) {
      t.root = root;
      t.first[root] = 0;
      t.second[root] = top;
      visit(t);
      return;
    }
    // Place taxon k on the branch above every node placed so far.
    std::vector<int> nodes;
    for (int v = 1; v < k; ++v) nodes.push_back(v);
    for (int v = ntax; v < next; ++v) nodes.push_back(v);
    for (int v : nodes) {
      const int u = next, p = parent[v];
      t.first[u] = v;
      t.second[u] = k;
      parent[v] = parent[k] = u;
      parent[u] = p;
      if (p < 0) top = u;
      else if (t.first[p] == v) t.first[p] = u;
      else t.second[p] = u;
      add(k + 1, next + 1);
      if (p < 0) top = v;
      else if (t.first[p] == u) t.first[p] = v;
      else t.second[p] = v;
      parent[v] = p;
    }
  };
  add(3, ntax + 1);
}

// The star-tree bound, counted directly: the best root state, every taxon
// paying its distance from it (additive entries are ranges by now).
int star_steps(int c) {
  const bool additive = !(chars.flags[c] & nonadditive);
  int best = -1;
  for (int s = 0; s < 10; ++s) {
    int count = 0;
    for (int t = 0; t < matrix.ntax; ++t) {
      const StateSet e = matrix.node_rows[t][c];
      if (e & S(s)) continue;
      if (!additive) {
        ++count;
        continue;
      }
      const int lo = __builtin_ctz(e), hi = 31 - __builtin_clz(e);
      count += s < lo ? lo - s : s - hi;
    }
    if (best < 0 || count < best) best = count;
  }
  return best;
}

TEST_F(Minimum, LeastStepsAreTheShortestOfEveryTreeAndGreatestTheStarTree) {
  std::mt19937 rng(11);
  for (int round = 0; round < 6; ++round) {
    const int ntax = 7, nchar = 24;
    std::string kinds;
    for (int c = 0; c < nchar; ++c) kinds += rng() % 2 ? 'a' : 'n';
    load_cells(random_cells(rng, ntax, nchar, 2 + round % 4, 15, 0), kinds);
    std::vector<int> shortest(nchar, kOracleInf);
    each_tree(ntax, [&](const OracleTree& t) {
      for (int c = 0; c < nchar; ++c)
        shortest[c] = std::min(shortest[c], oracle_length(t, matrix_column(c), column_additive(c)));
    });
    for (int c = 0; c < nchar; ++c) {
      int M = 0, bell = 0;
      EXPECT_EQ(char_min_max(c, &M, &bell), shortest[c]) << "round " << round << " char " << c;
      EXPECT_EQ(chars.min_steps[c], shortest[c]);
      EXPECT_EQ(M, star_steps(c)) << "round " << round << " char " << c;
    }
  }
  // With polymorphic entries only the greatest steps are exact.
  for (int round = 0; round < 4; ++round) {
    std::string kinds = "aaaaannnnn";
    load_cells(random_cells(rng, 9, 10, 5, 10, 30), kinds);
    for (int c = 0; c < 10; ++c) {
      int M = 0, bell = 0;
      char_min_max(c, &M, &bell);
      EXPECT_EQ(M, star_steps(c)) << "round " << round << " char " << c;
    }
  }
}

// Characters that fit one tree: each is 0 outside a clade of it, 1 inside,
// and (additive) 2 inside a clade within.  The shortest tree then has every
// character at its least, which is what `minimum` totals.
TEST_F(Minimum, TotalOfCompatibleCharactersIsTheShortestTree) {
  std::mt19937 rng(5);
  for (int round = 0; round < 4; ++round) {
    const int ntax = 7;
    std::vector<std::vector<int>> clades;
    std::vector<std::vector<int>> members;
    for (int t = 1; t < ntax; ++t) members.push_back({t});
    join_at_random(members, pick_in_turn(modulo_draw(rng)), [&](std::vector<int> a, std::vector<int> b) {
      a.insert(a.end(), b.begin(), b.end());
      std::sort(a.begin(), a.end());
      clades.push_back(a);
      return a;
    });
    std::vector<std::vector<StateSet>> cells(ntax);
    std::string kinds;
    std::vector<int> weights;
    for (size_t i = 0; i < clades.size(); ++i) {
      const std::vector<int>& outer = clades[i];
      const std::vector<int>* inner = nullptr;
      for (size_t j = 0; j < i; ++j)
        if (clades[j].size() > 1 && std::includes(outer.begin(), outer.end(), clades[j].begin(), clades[j].end()))
          inner = &clades[j];
      for (int t = 0; t < ntax; ++t) {
        StateSet e = S(0);
        if (std::find(outer.begin(), outer.end(), t) != outer.end()) e = S(1);
        if (inner && std::find(inner->begin(), inner->end(), t) != inner->end()) e = S(2);
        cells[t].push_back(e);
      }
      kinds += inner ? 'a' : 'n';
      weights.push_back(1 + static_cast<int>(rng() % 5));
    }
    load_cells(cells, kinds, weights);
    int best = kOracleInf;
    each_tree(ntax, [&](const OracleTree& t) {
      int total = 0;
      for (int c = 0; c < matrix.nchar; ++c)
        if (!(chars.flags[c] & inactive)) total += chars.weight[c] * oracle_length(t, matrix_column(c), column_additive(c));
      best = std::min(best, total);
    });
    EXPECT_EQ(matrix.min_total + matrix.uninformative_steps, best) << "round " << round;
  }
}

// ---- Packing in memory ----

// Weighted steps of every active character on tree t, by the oracle.
int oracle_total(const OracleTree& t) {
  int total = 0;
  for (int c = 0; c < matrix.nchar; ++c)
    if (!(chars.flags[c] & inactive)) total += chars.weight[c] * oracle_length(t, matrix_column(c), column_additive(c));
  return total;
}

// A random tree text over the matrix's taxa, taxon 0 at the root.
std::string random_tree(std::mt19937& rng) {
  std::vector<std::string> pool;
  for (int t = 1; t < matrix.ntax; ++t) pool.push_back(std::to_string(t));
  std::string rest = join_at_random(pool, pick_in_turn(modulo_draw(rng)),
                                    [](const std::string& a, const std::string& b) { return "(" + a + " " + b + ")"; });
  return "(0 " + rest + ")";
}

struct Measured {
  int oracle;  // by the oracle over every active character
  int engine;  // by the length engine plus the uninformative steps
};

Measured measure(const std::string& text) {
  set_tree(text.c_str());
  return {oracle_total(working_oracle_tree()), tree_length() + matrix.uninformative_steps};
}

int pack() {
  std::string screen;
  return run_handler(cmd_pack, "pack", ";\n;\n", &screen);
}

TEST_F(Pack, EveryTreeKeepsItsLengthOnRandomMatrices) {
  std::mt19937 rng(3);
  for (int round = 0; round < 30; ++round) {
    const int ntax = 5 + static_cast<int>(rng() % 8);
    const int nchar = 8 + static_cast<int>(rng() % 30);
    auto cells = random_cells(rng, ntax, nchar, 2 + static_cast<int>(rng() % 3), 10, round % 3 ? 10 : 0);
    // Copies of earlier characters, constant ones and autapomorphies.
    for (int c = 0; c < nchar; ++c) {
      const int kind = static_cast<int>(rng() % 6);
      for (int t = 0; t < ntax; ++t) {
        if (kind == 0 && c > 0) cells[t][c] = cells[t][rng() % 2 ? c - 1 : 0];
        if (kind == 1) cells[t][c] = S(1);
        if (kind == 2) cells[t][c] = t == 2 ? S(3) : S(0);
      }
    }
    std::string kinds;
    std::vector<int> weights;
    for (int c = 0; c < nchar; ++c) {
      kinds += rng() % 3 ? 'n' : 'a';
      weights.push_back(rng() % 7 == 0 ? 0 : 1 + static_cast<int>(rng() % 100));
    }
    testing::internal::CaptureStdout();  // range warnings
    load_cells(cells, kinds, weights);
    for (int c = 0; c < nchar; ++c)
      if (rng() % 8 == 0) chars.flags[c] |= inactive;
    compute_char_stats();
    testing::internal::GetCapturedStdout();
    std::vector<std::string> trees;
    std::vector<Measured> before;
    for (int i = 0; i < 8; ++i) {
      trees.push_back(random_tree(rng));
      before.push_back(measure(trees.back()));
      ASSERT_EQ(before.back().oracle, before.back().engine) << trees.back();
    }
    const int min_total = matrix.min_total, max_total = matrix.max_total;
    const int uninformative = matrix.uninformative_steps;
    if (pack() != 1) {
      // Only a matrix without anything that counts is refused.
      EXPECT_EQ(matrix.nchar, nchar);
      EXPECT_EQ(uninformative, 0);
      continue;
    }
    EXPECT_LE(matrix.nchar, nchar);
    for (size_t i = 0; i < trees.size(); ++i) {
      const Measured after = measure(trees[i]);
      EXPECT_EQ(after.oracle, before[i].oracle) << "round " << round << " " << trees[i];
      EXPECT_EQ(after.engine, before[i].engine) << "round " << round << " " << trees[i];
    }
    // The statistics already agree with the packed matrix.
    EXPECT_EQ(matrix.uninformative_steps, uninformative);
    compute_char_stats();
    EXPECT_EQ(matrix.min_total, min_total);
    EXPECT_EQ(matrix.max_total, max_total);
    EXPECT_EQ(matrix.uninformative_steps, uninformative);
    // No two kept characters are alike.
    for (int a = 0; a < matrix.nchar; ++a)
      for (int b = a + 1; b < matrix.nchar; ++b) {
        if (!is_counting(a) || !is_counting(b)) continue;
        bool same = (chars.flags[a] & nonadditive) == (chars.flags[b] & nonadditive);
        for (int t = 0; t < ntax && same; ++t) same = matrix.node_rows[t][a] == matrix.node_rows[t][b];
        EXPECT_FALSE(same) << "round " << round << " chars " << a << " " << b;
      }
  }
}

// Thirty copies of one character of weight 100 make more than the engine's
// lanes hold in one weight: they are kept as two characters.
TEST_F(Pack, MergedWeightsStayWithinWhatTheEngineAdds) {
  std::vector<std::vector<StateSet>> cells = {{}, {}, {}, {}, {}, {}};
  const StateSet column[6] = {S(0), S(0), S(1), S(1), S(2), S(2)};
  for (int t = 0; t < 6; ++t) cells[t].assign(30, column[t]);
  load_cells(cells, std::string(30, 'n'), std::vector<int>(30, 100));
  std::mt19937 rng(1);
  std::vector<std::string> trees;
  std::vector<Measured> before;
  for (int i = 0; i < 6; ++i) {
    trees.push_back(random_tree(rng));
    before.push_back(measure(trees.back()));
  }
  ASSERT_EQ(pack(), 1);
  ASSERT_EQ(matrix.nchar, 2);
  EXPECT_EQ(chars.weight[0], 2000);
  EXPECT_EQ(chars.weight[1], 1000);
  EXPECT_LE(chars.weight[0], MAX_MERGED_WEIGHT);
  for (size_t i = 0; i < trees.size(); ++i) EXPECT_EQ(measure(trees[i]).engine, before[i].engine) << trees[i];
}

// More uninformative steps than a 16-bit weight holds are carried by as
// many characters as they need.
TEST_F(Pack, UninformativeStepsBeyondOneWeightAreSpreadOverCarriers) {
  const int nchar = 401;
  std::vector<std::vector<StateSet>> cells(5, std::vector<StateSet>(nchar, S(0)));
  for (int c = 1; c < nchar; ++c) cells[c % 5][c] = S(1);  // autapomorphies
  cells[0][0] = cells[1][0] = S(1);                          // one informative character
  load_cells(cells, std::string(nchar, 'n'), std::vector<int>(nchar, 100));
  ASSERT_EQ(matrix.uninformative_steps, 40000);
  std::mt19937 rng(2);
  const std::string t = random_tree(rng);
  const Measured before = measure(t);
  ASSERT_EQ(pack(), 1);
  ASSERT_EQ(matrix.nchar, 3);
  EXPECT_EQ(chars.weight[1], 32767);
  EXPECT_EQ(chars.weight[2], 40000 - 32767);
  for (int c = 1; c < 3; ++c) {
    EXPECT_FALSE(is_counting(c));
    EXPECT_FALSE(chars.flags[c] & inactive);
    EXPECT_EQ(matrix.node_rows[0][c], S(0));
    for (int x = 1; x < 5; ++x) EXPECT_EQ(matrix.node_rows[x][c], S(1));
  }
  const Measured after = measure(t);
  EXPECT_EQ(after.engine, before.engine);
  EXPECT_EQ(after.oracle, before.oracle);
}

TEST_F(Pack, CharacterNamesAreGivenBack) {
  load_cells({{S(0), S(0)}, {S(0), S(1)}, {S(1), S(1)}, {S(1), S(0)}, {S(1), S(1)}}, "nn");
  chars.names[0] = text_copy("leg;short;long");
  chars.names[1] = text_copy("color;red;blue");
  chars.named[0] = chars.named[1] = 1;
  matrix.names_defined = 1;
  last_named_char = 1;
  ASSERT_EQ(pack(), 1);
  EXPECT_EQ(matrix.names_defined, 0);
  EXPECT_EQ(chars.names[0], nullptr);
  EXPECT_EQ(chars.names[1], nullptr);
  EXPECT_EQ(chars.named[0], 0);
  EXPECT_EQ(last_named_char, -1);
}

// A matrix with nothing that counts is refused, and stays as it was.
TEST_F(Pack, NothingToKeepLeavesTheMatrixAsItWas) {
  load_cells({{S(0), S(2)}, {S(0), S(1)}, {S(0), S(2)}, {S(0), MISSING}, {S(0), S(2)}}, "na", {3, 4});
  chars.flags[1] |= inactive;
  compute_char_stats();
  const uint16_t flags[2] = {chars.flags[0], chars.flags[1]};
  std::string screen;
  EXPECT_EQ(run_handler(cmd_pack, "pack", ";\n;\n", &screen), 0);
  EXPECT_NE(screen.find("***No informative characters: matrix left as it was\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Packing"), std::string::npos) << screen;
  ASSERT_EQ(matrix.nchar, 2);
  EXPECT_EQ(chars.flags[0], flags[0]);
  EXPECT_EQ(chars.flags[1], flags[1]);
  EXPECT_EQ(chars.weight[1], 4);
  EXPECT_EQ(matrix.node_rows[1][1], S(1));
}

// ---- The bundled matrices through the program ----

// The lengths listed by each `length*` of the output, in order.
std::vector<std::vector<int>> length_listings(const std::string& text) {
  std::vector<std::vector<int>> listings;
  static const std::regex line("^Tree [0-9]+, length=([0-9]+)$");
  size_t at = 0;
  while ((at = text.find(">---length\n", at)) != std::string::npos) {
    at += 11;
    std::vector<int> v;
    size_t end = text.find(">---", at);
    const std::string block = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    for (const std::string& l : lines_of(block)) {
      std::smatch m;
      if (std::regex_match(l, m, line)) v.push_back(std::stoi(m[1]));
    }
    listings.push_back(v);
  }
  return listings;
}

// The best length a search reports.
int best_found(const std::string& text) {
  static const std::regex line(" trees of steps=([0-9]+)");
  std::smatch m;
  return std::regex_search(text, m, line) ? std::stoi(m[1]) : -1;
}

TEST_F(Pack, BundledMatricesKeepEveryLengthAndTheBestOne) {
  const char* files[] = {"agnarsson2004.tvo", "eklund2004.tvo", "laurasiatherian.tvo",
                         "liljeblad2008.tvo", "vinther2008.tvo", "wortley2006.tvo"};
  const std::string f = data_file("liljeblad2008.tvo");
  const std::string dir = f.substr(0, f.rfind('/'));
  for (const char* file : files) {
    // The number of taxa, from the file's head.
    const std::string text = read_file(dir + "/" + file);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("\n([0-9]+) ([0-9]+)[ \t\r]*\n"))) << file;
    std::mt19937 rng(7);
    std::string random = "tread";
    const int ntax = std::stoi(m[2]);
    for (int i = 0; i < 6; ++i) {
      std::vector<std::string> pool;
      for (int t = 1; t < ntax; ++t) pool.push_back(std::to_string(t));
      random += " (0 " +
                join_at_random(pool, pick_in_turn(modulo_draw(rng)),
                               [](const std::string& a, const std::string& b) { return "(" + a + " " + b + ")"; }) +
                ")*";
    }
    random += ";\n";
    const std::string script = std::string("procedure ") + file + ";\nhold 100;\n" + random +
                               "length*;\nrseed 5;\nmult*1;\nlength*;\npack;\nlength*;\n" + random +
                               "length*;\nrseed 5;\nmult*1;\nzzz;\n";
    RunResult r = run_tavo(script, {}, dir);
    ASSERT_EQ(r.status, 0) << file << r.out;
    const size_t at = r.out.find("New matrix has");
    ASSERT_NE(at, std::string::npos) << file << r.out;
    // The random trees; the trees found; the same after packing; those
    // with the random trees read again after them.
    const std::vector<std::vector<int>> l = length_listings(r.out);
    ASSERT_EQ(l.size(), 4u) << file;
    ASSERT_FALSE(l[0].empty()) << file;
    ASSERT_FALSE(l[1].empty()) << file;
    EXPECT_EQ(l[2], l[1]) << file;
    std::vector<int> again = l[2];
    again.insert(again.end(), l[0].begin(), l[0].end());
    EXPECT_EQ(l[3], again) << file;
    const int before = best_found(r.out.substr(0, at)), after = best_found(r.out.substr(at));
    EXPECT_GT(before, 0) << file;
    EXPECT_EQ(after, before) << file;
  }
}

}  // namespace
