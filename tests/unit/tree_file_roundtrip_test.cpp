// Random trees through the real program: read by tread, saved by sv* or
// ksv* (by numbers and by names), read back with `procedure`, and saved
// again.  The trees read back must be the trees that were saved, and the
// saved trees must have the groups of the trees that were typed (worked
// out here, independently of the program, as the splits seen from taxon 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "oracle.h"
#include "test_support.h"

namespace {

using Clade = std::vector<int>;
using Clades = std::set<Clade>;

struct Data {
  int ntax = 0;
  std::vector<std::string> names;
  std::string xread;
};

Data random_matrix(int ntax, int nchar, std::mt19937& rng) {
  Data d;
  d.ntax = ntax;
  d.xread = "xread " + std::to_string(nchar) + " " + std::to_string(ntax) + "\n";
  const std::vector<std::string> rows = random_digit_rows(rng, ntax, nchar, 3);
  for (int t = 0; t < ntax; ++t) {
    // Names that are not the beginning of one another, in mixed case.
    d.names.push_back(std::string(t % 2 ? "Sp" : "sP") + std::to_string(t) + "_" + char('a' + t % 26));
    d.xread += d.names.back() + " " + rows[t] + "\n";
  }
  d.xread += ";\n";
  return d;
}

// A random tree as text, rooted anywhere, with its clades seen from taxon 0.
std::pair<std::string, Clades> random_tree(const Data& d, std::mt19937& rng) {
  struct Sub {
    std::string text;
    Clade taxa;
  };
  std::vector<Sub> subs;
  for (int t = 0; t < d.ntax; ++t) subs.push_back({rng() % 2 ? d.names[t] : std::to_string(t), {t}});
  std::shuffle(subs.begin(), subs.end(), rng);
  std::vector<Clade> groups;
  const Sub whole = join_at_random(subs, pick_in_turn(modulo_draw(rng)), [&](const Sub& a, const Sub& b) {
    Sub joined{"(" + a.text + " " + b.text + ")", a.taxa};
    joined.taxa.insert(joined.taxa.end(), b.taxa.begin(), b.taxa.end());
    groups.push_back(joined.taxa);
    return joined;
  });
  Clades clades;
  Clade all_but_0;
  for (int t = 1; t < d.ntax; ++t) all_but_0.push_back(t);
  clades.insert(all_but_0);
  for (const Clade& g : groups) {
    bool has0 = std::count(g.begin(), g.end(), 0) > 0;
    Clade side;
    for (int t = 0; t < d.ntax; ++t)
      if ((std::count(g.begin(), g.end(), t) > 0) != has0) side.push_back(t);
    if (side.size() >= 2) clades.insert(side);
  }
  return {whole.text, clades};
}

// The trees of a tree file, one text per tree.
std::vector<std::string> trees_of(const std::string& file) {
  std::vector<std::string> trees;
  for (const std::string& line : lines_of(file)) {
    if (line == "tread" || line == "'trees from TAVO'" || line.rfind("proc", 0) == 0 || line == ";") continue;
    trees.push_back(line.substr(0, line.size() - 1));  // drop "*" or ";"
  }
  return trees;
}

// The groups written in a tree text (the outermost one left out).
Clades clades_of_text(const std::string& text, const Data& d) {
  std::map<std::string, int> by_name;
  for (int t = 0; t < d.ntax; ++t) by_name[d.names[t]] = t;
  Clades clades;
  std::vector<Clade> open;
  std::string item;
  auto flush = [&] {
    if (item.empty()) return;
    int t = std::isdigit(static_cast<unsigned char>(item[0])) ? std::stoi(item) : by_name.at(item);
    open.back().push_back(t);
    item.clear();
  };
  for (char c : text) {
    if (c == '(') {
      flush();
      open.push_back({});
    } else if (c == ')') {
      flush();
      Clade g = open.back();
      open.pop_back();
      std::sort(g.begin(), g.end());
      if (!open.empty()) {
        clades.insert(g);
        open.back().insert(open.back().end(), g.begin(), g.end());
      }
    } else if (c == ' ') {
      flush();
    } else {
      item += c;
    }
  }
  return clades;
}

TEST(TreeFileRoundTrip, RandomTreesReadBackAsSaved) {
  std::mt19937 rng(2024);
  int collapsed_trees = 0;  // ksv must have had something to collapse
  struct Mode {
    const char* save;  // sv or ksv
    bool names;
  } modes[] = {{"sv", false}, {"sv", true}, {"ksv", false}, {"ksv", true}};
  for (int ntax : {4, 7, 15}) {
    for (const Mode& m : modes) {
      SCOPED_TRACE(std::string(m.save) + (m.names ? " names " : " numbers ") + std::to_string(ntax));
      Data d = random_matrix(ntax, 6, rng);
      const int count = 12;
      std::string tread = "tread 'typed'\n";
      std::vector<Clades> typed;
      for (int i = 0; i < count; ++i) {
        auto [text, clades] = random_tree(d, rng);
        tread += text + (i + 1 < count ? "*\n" : ";\n");
        typed.push_back(clades);
      }
      TempDir dir;
      dir.write("in.tvo", tread + "proc/;\n");
      std::string names = m.names ? "sv[;\n" : "";
      RunResult r = run_tavo(d.xread + "hold 100;\n" + names + "proc in.tvo;\n" + m.save + "= a.tre;\n" + m.save +
                                 "*;\n" + "sv/;\nproc a.tre;\nsv= b.tre;\nsv*;\nsv/;\nzzz;\n",
                             {}, dir.path);
      ASSERT_EQ(r.status, 0);
      ASSERT_TRUE(contains(r.out, "12 trees read\n")) << r.out;
      std::vector<std::string> saved = trees_of(dir.read("a.tre"));
      std::vector<std::string> all = trees_of(dir.read("b.tre"));
      ASSERT_EQ(saved.size(), static_cast<size_t>(count));
      ASSERT_EQ(all.size(), static_cast<size_t>(2 * count));
      for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(saved[i]);
        Clades written = clades_of_text(saved[i], d);
        Clades back = clades_of_text(all[count + i], d);
        if (std::string(m.save) == "sv") {
          // Saved resolved: the same tree as typed, and read back unchanged.
          EXPECT_EQ(written, typed[i]);
          EXPECT_EQ(all[count + i], saved[i]);
          EXPECT_EQ(all[i], saved[i]);
        } else {
          // Saved collapsed: only groups of the typed tree, all of them kept
          // by the tree read back, which is fully resolved again.
          if (written.size() < typed[i].size()) ++collapsed_trees;
          for (const Clade& g : written) EXPECT_TRUE(typed[i].count(g));
          for (const Clade& g : written) EXPECT_TRUE(back.count(g));
          EXPECT_EQ(back.size(), static_cast<size_t>(ntax - 2));
          EXPECT_EQ(clades_of_text(all[i], d), typed[i]);
        }
        EXPECT_EQ(all[i].rfind("(" + (m.names ? d.names[0] : std::string("0")) + " ", 0), 0u) << all[i];
      }
    }
  }
  EXPECT_GT(collapsed_trees, 10);
}

}  // namespace
