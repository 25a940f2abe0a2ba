// The tree text reader and writer run in-process on small matrices: the
// shape of what is read (checked against clade sets worked out here), the
// placeholder after failures, the constraint form, and a round trip of
// random trees through the writer and the reader, by numbers and by names,
// resolved and collapsed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "interp/storage.h"
#include "matrix/matrix.h"
#include "length/length.h"
#include "oracle.h"
#include "test_support.h"
#include "trees/tree_file.h"
#include "trees/tree_reader.h"
#include "trees/tree_store.h"

namespace {

using Clades = std::set<std::string>;

void load_matrix(const std::vector<std::string>& names) {
  if (status_flags & matrix_loaded) release_data();
  matrix.ntax = static_cast<int>(names.size());
  matrix.nchar = 1;
  allocate_data();
  for (size_t t = 0; t < names.size(); ++t) std::strcpy(matrix.taxon_names[t], names[t].c_str());
  status_flags |= matrix_loaded;
  status_flags &= ~collapse_unsupported;
  store.maxtrees = store.capacity;
}

std::vector<std::string> numbered_names(int n) {
  std::vector<std::string> v;
  for (int t = 0; t < n; ++t) v.push_back("t" + std::to_string(t) + "x");
  return v;
}

int read_text(const std::string& text) {
  feed_input(text);
  return read_tree(0);
}

// Every node's taxa as a sorted list "a,b,c".
std::vector<std::vector<int>> taxa_below() {
  const int n = matrix.ntax;
  std::vector<std::vector<int>> below(2 * n - 1);
  for (int t = 0; t < n; ++t) {
    for (int v = t; v != tree.root; v = tree.anc[v]) {
      below[tree.anc[v]].push_back(t);
    }
  }
  for (auto& b : below) std::sort(b.begin(), b.end());
  return below;
}

std::string join(const std::vector<int>& v) {
  std::string s;
  for (int x : v) s += (s.empty() ? "" : ",") + std::to_string(x);
  return s;
}

// The clades of the current tree, leaving out the root (all taxa).
Clades clades_of_current() {
  auto below = taxa_below();
  Clades c;
  for (int v = matrix.ntax; v < 2 * matrix.ntax - 1; ++v)
    if (v != tree.root) c.insert(join(below[v]));
  return c;
}

// The current tree is in renumbered form, consistent, with taxon 0 under
// the root.
void expect_sound_tree() {
  const int n = matrix.ntax;
  ASSERT_EQ(tree.root, 2 * n - 2);
  for (int v = n; v <= tree.root; ++v) {
    int a = tree.desc_first[v], b = tree.desc_second[v];
    ASSERT_TRUE(a >= 0 && a < v && b >= 0 && b < v) << "node " << v;
    ASSERT_EQ(tree.anc[a], v);
    ASSERT_EQ(tree.anc[b], v);
  }
  EXPECT_TRUE(tree.desc_first[tree.root] == 0 || tree.desc_second[tree.root] == 0);
  EXPECT_EQ(clades_of_current().size(), static_cast<size_t>(n - 2));
}

bool is_placeholder() {
  const int n = matrix.ntax;
  for (int k = 0; k < n - 1; ++k) {
    int v = 2 * n - 2 - k;
    if (tree.desc_first[v] != k) return false;
    int second = v == n ? n - 1 : v - 1;
    if (tree.desc_second[v] != second || tree.anc[k] != v || tree.anc[second] != v) return false;
  }
  return true;
}

// The tree text of the current tree as write_tree_text writes it.
std::string written_text() {
  FILE* f = std::tmpfile();
  write_tree_text(f);
  return read_back(f);
}

std::string captured(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

TEST(TreeReaderEngine, ShapesOfReadTrees) {
  load_matrix(numbered_names(5));
  struct Case {
    const char* text;
    Clades clades;
  } cases[] = {
      {"(0 (1 2) (3 4));", {"1,2,3,4", "1,2", "3,4"}},
      // Polytomies become chains: the lowest member stays, the rest go down.
      {"(0 1 2 3 4);", {"1,2,3,4", "2,3,4", "3,4"}},
      {"((3 4) 0 1 2);", {"1,2,3,4", "2,3,4", "3,4"}},
      {";", {"1,2,3,4", "2,3,4", "3,4"}},
      // Taxa not named join the outermost group.
      {"(0 (3 4));", {"1,2,3,4", "2,3,4", "3,4"}},
      {"((1 2) 4);", {"1,2,3,4", "1,2,4", "1,2"}},
      // Closing parentheses left out are supplied; one-member groups left
      // open are dissolved.
      {"(0 (1 (2 3;", {"1,2,3,4", "1,2,3", "2,3"}},
      {"(0 (1 (2 3 4) (*", {"1,2,3,4", "2,3,4", "3,4"}},
      // Rooted elsewhere: re-rooted on taxon 0.
      {"((0 1) (2 3) 4);", {"1,2,3,4", "2,3,4", "2,3"}},
      {"(((2 0) 4) (1 3));", {"1,3,4", "1,3", "1,3,4,2"}},
      // A taxon before the first "(" is in the outermost group, and the
      // "(" then opens a group of its own.
      {"0 1 (2 3));", {"1,2,3,4", "2,3,4", "2,3"}},
      // Items after the outermost group is closed go into it.
      {"(0 (1 2)) 3 4;", {"1,2,3,4", "1,2,4", "1,2"}},
      // Blanks of every kind separate members; "*" ends a tree too.
      {"(0\t(1\n2)\n(3 4))*", {"1,2,3,4", "1,2", "3,4"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(read_text(c.text), 1);
    EXPECT_TRUE(status_flags & has_current_tree);
    expect_sound_tree();
    Clades want;
    for (auto& s : c.clades) {  // write expectations in any order
      std::vector<int> v;
      for (size_t i = 0; i < s.size(); i += 2) v.push_back(s[i] - '0');
      std::sort(v.begin(), v.end());
      want.insert(join(v));
    }
    EXPECT_EQ(clades_of_current(), want);
  }
  // The reader stops at the character that ended the tree.
  read_text("(0 1 2)* (0 1);");
  EXPECT_EQ(current_char, '*');
  read_text("(0 1 2);");
  EXPECT_EQ(current_char, ';');
}

TEST(TreeReaderEngine, NamesAbbreviationsAndDots) {
  load_matrix({"Out", "abcd", "abc", "Beta", "bet", "gamma"});
  struct Case {
    const char* text;
    int ok;
    Clades clades;
  } cases[] = {
      // Abbreviations take the first taxon whose name begins with them,
      // without regard to case.
      {"(out (ABC g) (be bet));", 0, {}},  // "be" is Beta, "bet" then Beta again
      {"(o (abc ga) (b bet));", 0, {}},    // "abc" is abcd, "bet" is Beta: repeated
      {"(o (abcd ga) (b 4 2));", 1, {"1,2,3,4,5", "1,5", "2,3,4", "3,4"}},
      // "name.." puts every matching taxon into the group.
      {"(o (ab..) (be..) 5);", 1, {"1,2,3,4,5", "1,2,3,4", "1,2", "3,4"}},
      {"(o (b.. ga));", 1, {"1,2,3,4,5", "2,3,4,5", "3,4,5", "4,5"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out = captured([&] { EXPECT_EQ(read_text(c.text), c.ok); });
    if (!c.ok) {
      EXPECT_NE(out.find("***Error in terminals: taxon '"), std::string::npos) << out;
      EXPECT_TRUE(is_placeholder());
      continue;
    }
    expect_sound_tree();
    EXPECT_EQ(clades_of_current(), c.clades);
  }
  std::string out = captured([] { read_text("(o (abc ab));"); });
  EXPECT_EQ(out, "***Error in terminals: taxon 'abcd' repeated\n");
  out = captured([] { read_text("(o (zeta 1));"); });
  EXPECT_EQ(out, "***zeta ?: no taxon name...\n");
  // A text longer than any taxon name matches none.
  out = captured([] { read_text("(o (abcdabcdabcdabcdabcdabcdabcdabcda 1));"); });
  EXPECT_EQ(out, "***abcdabcdabcdabcdabcdabcdabcdabcda ?: no taxon name...\n");
}

TEST(TreeReaderEngine, ErrorsLeaveThePlaceholder) {
  load_matrix(numbered_names(5));
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"(0 (1) 2 3);", "***Error in parentheses\n"},
      {"(0 () 2 3);", "***Error in parentheses\n"},
      {"(0 1 (2 3)) (4 1);", "***Error in parentheses\n"},
      {"((((((((0 1 2 3 4))))))));", "***Error in parentheses\n"},
      {"(0 5 1);", "***Error in terminals: 5 ?\n"},
      {"(0 1 1);", "***Error in terminals: 1 ?\n"},
      {"(0 99999999999 1);", "***Error in terminals: 2147483647 ?\n"},
      // A tree whose outermost group ends up with a single member.
      {"((0 1 2 3 4);", "\n---Sorry, error reading tree\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(read_text("(0 (1 2) (3 4));"), 1);
    std::string out = captured([&] { EXPECT_EQ(read_text(c.text), 0); });
    EXPECT_EQ(out, c.message);
    EXPECT_FALSE(status_flags & has_current_tree);
    EXPECT_TRUE(is_placeholder());
  }
}

TEST(TreeReaderEngine, ConstraintFormKeepsTheGroups) {
  load_matrix(numbered_names(6));
  feed_input("(0 (1 2 3) (4 5));");
  EXPECT_EQ(read_tree(1), 8);  // groups 7 and 8 inside the outermost group 6
  EXPECT_EQ(tree.anc[0], 6);
  EXPECT_EQ(tree.anc[1], 7);
  EXPECT_EQ(tree.anc[3], 7);
  EXPECT_EQ(tree.anc[4], 8);
  EXPECT_EQ(tree.anc[7], 6);
  EXPECT_EQ(tree.anc[8], 6);
  feed_input("(0 1 2 3 4 5);");
  EXPECT_EQ(read_tree(1), 6);
}

// A random rooted binary tree over n taxa, rooted anywhere, as tree text,
// with its unrooted splits seen from taxon 0 (the side without 0).
struct RandomTree {
  std::string text;
  Clades clades;
};

RandomTree random_tree(int n, std::mt19937& rng, bool use_names, const std::vector<std::string>& names) {
  // Join random pairs of subtrees until one is left.
  struct Sub {
    std::string text;
    std::vector<int> taxa;
  };
  std::vector<Sub> subs;
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  for (int t : order) subs.push_back({use_names ? names[t] : std::to_string(t), {t}});
  std::vector<std::vector<int>> groups;
  const Sub whole = join_at_random(subs, pick_until_distinct(rng), [&](const Sub& a, const Sub& b) {
    Sub joined{"(" + a.text + " " + b.text + ")", a.taxa};
    joined.taxa.insert(joined.taxa.end(), b.taxa.begin(), b.taxa.end());
    groups.push_back(joined.taxa);
    return joined;
  });
  RandomTree r{whole.text + ";", {}};
  std::vector<int> all_but_0;
  for (int t = 1; t < n; ++t) all_but_0.push_back(t);
  r.clades.insert(join(all_but_0));
  for (auto& g : groups) {
    std::vector<int> side;
    bool has0 = std::find(g.begin(), g.end(), 0) != g.end();
    for (int t = 0; t < n; ++t)
      if ((std::find(g.begin(), g.end(), t) != g.end()) != has0) side.push_back(t);
    if (side.size() >= 2 && static_cast<int>(side.size()) <= n - 1) r.clades.insert(join(side));
  }
  return r;
}

TEST(TreeReaderEngine, RandomTreesRerootAndRoundTrip) {
  std::mt19937 rng(12345);
  for (int n : {4, 5, 9, 23, 60}) {
    std::vector<std::string> names;
    for (int t = 0; t < n; ++t) names.push_back("Tx" + std::to_string(t) + "_" + std::string(1, char('a' + t % 26)));
    load_matrix(names);
    for (int rep = 0; rep < 20; ++rep) {
      bool by_names = rep % 2;
      RandomTree r = random_tree(n, rng, by_names, names);
      SCOPED_TRACE(r.text);
      ASSERT_EQ(read_text(r.text), 1);
      expect_sound_tree();
      EXPECT_EQ(clades_of_current(), r.clades);
      // Store it, write it back, read the text and store that too.
      int a = store.ntrees;
      put_tree(0);
      save_names = by_names;
      std::string text = written_text();
      EXPECT_EQ(text.rfind("(" + (by_names ? names[0] : "0") + " ", 0), 0u) << text;
      ASSERT_EQ(read_text(text + ";"), 1);
      int b = store.ntrees;
      put_tree(0);
      EXPECT_EQ(same_tree(a, b), 1);
      for (int i = 0; i < 2 * n - 2; ++i) ASSERT_EQ(store.trees[a][i], store.trees[b][i]);
    }
  }
  save_names = 0;
}

// Collapsed groups are written as polytomies; reading the text back gives
// a tree that has every group written and is otherwise the chain.
TEST(TreeReaderEngine, CollapsedGroupsRoundTripAsPolytomies) {
  std::mt19937 rng(777);
  const int n = 12;
  load_matrix(numbered_names(n));
  for (int rep = 0; rep < 30; ++rep) {
    RandomTree r = random_tree(n, rng, false, {});
    ASSERT_EQ(read_text(r.text), 1);
    auto below = taxa_below();
    Clades kept;
    for (int v = n; v < tree.root; ++v) {
      branch_unsupported[v] = static_cast<int16_t>(v < tree.root - 1 && rng() % 2);
      if (!branch_unsupported[v]) kept.insert(join(below[v]));
    }
    std::string text = written_text();
    SCOPED_TRACE(text);
    // The groups in the text: every "(" after the first opens one.
    Clades in_text;
    std::vector<std::vector<int>> open;
    for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '(') open.push_back({});
      else if (c == ')') {
        auto g = open.back();
        open.pop_back();
        std::sort(g.begin(), g.end());
        if (!open.empty()) {
          in_text.insert(join(g));
          open.back().insert(open.back().end(), g.begin(), g.end());
        }
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        size_t j = i;
        while (std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
        open.back().push_back(std::stoi(text.substr(i, j - i)));
        i = j - 1;
      }
    }
    EXPECT_EQ(in_text, kept);
    ASSERT_EQ(read_text(text + ";"), 1);
    Clades back = clades_of_current();
    for (auto& g : kept) EXPECT_TRUE(back.count(g)) << g;
    std::fill(branch_unsupported, branch_unsupported + 2 * n, 0);
  }
}

TEST(TreeWriter, NamesThatWouldNotReadBackAreWrittenAsNumbers) {
  load_matrix({"out", "abcd", "abc", "a(b", "7up", "xy..", "Ok"});
  ASSERT_EQ(read_text("(0 1 2 3 4 5 6);"), 1);
  save_names = 1;
  EXPECT_EQ(written_text(), "(out (abcd (2 (3 (4 (5 Ok ))))))");
  ASSERT_EQ(read_text(written_text() + ";"), 1);
  save_names = 0;
  EXPECT_EQ(written_text(), "(0 (1 (2 (3 (4 (5 6 ))))))");
}

}  // namespace
