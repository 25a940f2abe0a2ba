// import and export on the real binary: every bundled matrix through a
// NEXUS file and back, trees through Newick and NEXUS, and the exported
// Newick checked by a small grammar of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The part of the output from the last `from` to the end.
std::string from_marker(const std::string& out, const std::string& from) {
  size_t at = out.rfind(from);
  return at == std::string::npos ? "" : out.substr(at);
}

// Newick by its own rules: tree = group ";"; group = "(" item ("," item)+ ")"
// [label] [":" length]; item = group | label [":" length]; label = bare text
// without punctuation, or a quoted text with '' for a quote.  Collects the
// leaf labels; false on any text the grammar does not take.
struct Newick {
  const std::string& s;
  size_t i = 0;
  std::vector<std::string> leaves;
  bool label(std::string& out) {
    if (i < s.size() && s[i] == '\'') {
      ++i;
      for (;;) {
        if (i >= s.size()) return false;
        if (s[i] == '\'') {
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            out += '\'';
            i += 2;
            continue;
          }
          ++i;
          return !out.empty();
        }
        out += s[i++];
      }
    }
    while (i < s.size() && !std::strchr("()[]':;, \t\n_", s[i])) out += s[i++];
    return !out.empty();
  }
  bool length() {
    if (i < s.size() && s[i] == ':') {
      ++i;
      size_t start = i;
      while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == 'e' || s[i] == '-')) ++i;
      return i > start;
    }
    return true;
  }
  bool item() {
    if (i < s.size() && s[i] == '(') return group();
    std::string l;
    if (!label(l)) return false;
    leaves.push_back(l);
    return length();
  }
  bool group() {
    if (s[i] != '(') return false;
    ++i;
    int items = 0;
    for (;;) {
      if (!item()) return false;
      ++items;
      if (i < s.size() && s[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
    if (i >= s.size() || s[i] != ')' || items < 2) return false;
    ++i;
    return length();
  }
  bool tree() { return group() && i < s.size() && s[i] == ';' && ++i == s.size(); }
};

// The groups of each tree of a tread text (taxon numbers, parentheses,
// trees ended by "*" or ";"): per tree, the set of each group's taxa.
std::vector<std::set<std::set<int>>> tread_groups(const std::string& text) {
  std::vector<std::set<std::set<int>>> trees(1);
  std::vector<std::set<int>> open;
  size_t i = text.find('(');
  while (i < text.size()) {
    char c = text[i];
    if (c == '(') {
      open.emplace_back();
      ++i;
    } else if (c == ')') {
      std::set<int> g = open.back();
      open.pop_back();
      if (!open.empty()) open.back().insert(g.begin(), g.end());
      trees.back().insert(g);
      ++i;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      int v = 0;
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) v = v * 10 + (text[i++] - '0');
      if (!open.empty()) open.back().insert(v);
    } else if (c == '*') {
      trees.emplace_back();
      ++i;
    } else if (c == ';') {
      break;
    } else {
      ++i;
    }
  }
  return trees;
}

std::vector<std::string> data_files() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(std::string(TAVO_SOURCE_DIR) + "/data"))
    if (e.path().extension() == ".tvo") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

// Each bundled matrix, with weights, types and exclusions changed and a
// Wagner tree, exported as NEXUS and imported: the same matrix listing,
// the same settings and the same tree lengths.
TEST(FormatsRoundTrip, BundledMatricesThroughNexus) {
  for (const std::string& file : data_files()) {
    TempDir dir;
    const std::string report = "ccode;\nxread*;\nget 0;\nlength;\nget 1;\nlength;\n";
    RunResult a = run_tavo("proc " + file + ";\nccode /3 0 +1 ]2 -4;\nhold 1000;\nmult 2;\n" + report +
                               "export m.nex matrix;\nzzz;\n",
                           {}, dir.path);
    ASSERT_EQ(a.status, 0) << file << a.out;
    RunResult b = run_tavo("hold 1000;\nimport m.nex;\n" + report + "zzz;\n", {}, dir.path);
    ASSERT_EQ(b.status, 0) << file << b.out;
    std::string sa = from_marker(a.out, "---ccode"), sb = from_marker(b.out, "---ccode");
    sa = sa.substr(0, sa.find("---export"));
    sb = sb.substr(0, sb.find("---zzz"));
    ASSERT_FALSE(sa.empty()) << a.out;
    EXPECT_EQ(sa, sb) << file;
  }
}

// Trees through Newick and NEXUS come back as the same trees, and the
// Newick export is valid Newick holding every taxon once.
TEST(FormatsRoundTrip, TreesThroughNewickAndNexus) {
  TempDir dir;
  const std::string file = std::string(TAVO_SOURCE_DIR) + "/data/vinther2008.tvo";
  RunResult a = run_tavo("proc " + file + ";\nhold 1000;\nmult 3;\nexport t.tre;\nexport t.nex;\nexport c.tre consensus;\n"
                         "sv= o.tre;\nsv*;\nsv/;\nzzz;\n",
                         {}, dir.path);
  ASSERT_EQ(a.status, 0) << a.out;
  for (std::string tre : {"t.tre", "c.tre"}) {
    std::string text = dir.read(tre);
    size_t start = 0;
    int trees = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      start = end + 1;
      Newick parser{line, 0, {}};
      ASSERT_TRUE(parser.tree()) << line;
      EXPECT_EQ(parser.leaves.size(), 23u) << line;
      EXPECT_EQ(std::set<std::string>(parser.leaves.begin(), parser.leaves.end()).size(), 23u) << line;
      ++trees;
    }
    EXPECT_GE(trees, 1);
  }
  // The trees read back (by import from Newick and from NEXUS, and by
  // tread from the tree file) give the same tree file.
  for (std::string source : {"t.tre", "t.nex"}) {
    RunResult b = run_tavo("proc " + file + ";\nhold 1000;\nimport " + source + ";\nsv= back.tre;\nsv*;\nsv/;\nzzz;\n",
                           {}, dir.path);
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_EQ(tread_groups(dir.read("back.tre")), tread_groups(dir.read("o.tre"))) << source;
  }
}

// Files written with carriage returns read as without them.
TEST(FormatsImport, CarriageReturnsReadAsBlanks) {
  TempDir dir;
  dir.write("s.phy", "5 6\r\nAlpha AACGTT\r\nBeta AACGTA\r\nGamma ACCGTA\r\nDelta TCCGAA\r\nEps TCCGAC\r\n");
  dir.write("d.phy", "4 3\r\nA 012\r\nB 0?1\r\nC 112\r\nD 1-2\r\n");
  dir.write("t.tre", "(Alpha,(Beta,\r\n(Gamma,(Delta,Eps))));\r\n");
  dir.write("f.fas", ">Alpha\r\nAACGTT\r\n>Beta\r\nAACGTA\r\n>Gamma\r\nACCGTA\r\n>Delta\r\nTCCGAA\r\n>Eps\r\nTCCGAC\r\n");
  dir.write("n.nex", "#NEXUS\r\nbegin data;\r\ndimensions ntax=4 nchar=2;\r\nmatrix\r\na 01\r\nb 11\r\nc 10\r\nd 00\r\n;\r\nend;\r\n");
  RunResult r = run_tavo("import s.phy;\nimport t.tre;\nimport f.fas;\ny\nimport d.phy;\ny\nimport n.nex;\ny\nzzz;\n", {}, dir.path);
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* line : {"s.phy: 5 taxa, 6 characters imported", "1 trees read", "f.fas: 5 taxa, 6 characters imported",
                           "d.phy: 4 taxa, 3 characters imported", "n.nex: 4 taxa, 2 characters imported"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

}  // namespace
