// The monophyly test run in-process on random trees: groups taken from the
// marked nodes of one tree are checked on another tree and compared with
// the groups (sets of taxa) that the second tree has, worked out here by
// brute force; also the marks left on the nodes carrying the groups, the
// node_constrained marks for the swappers, and the printed report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "interp/storage.h"
#include "matrix/matrix.h"
#include "io/variables.h"
#include "length/length.h"
#include "support/constraints.h"
#include "oracle.h"
#include "test_support.h"
#include "trees/tree_reader.h"
#include "trees/tree_store.h"

namespace {

using TaxonSet = std::set<int>;

void load_matrix(int ntax) {
  if (status_flags & matrix_loaded) release_data();
  matrix.ntax = ntax;
  matrix.nchar = 1;
  allocate_data();
  for (int t = 0; t < ntax; ++t) std::snprintf(matrix.taxon_names[t], 33, "t%d", t);
  status_flags |= matrix_loaded;
  status_flags &= ~collapse_unsupported;
  store.maxtrees = store.capacity;
}

// A random rooted binary tree over the taxa as tree text.
std::string random_tree_text(int ntax, std::mt19937& rng) {
  std::vector<std::string> items;
  for (int t = 0; t < ntax; ++t) items.push_back(std::to_string(t));
  return join_at_random(items, pick_until_distinct(rng),
                        [](const std::string& a, const std::string& b) { return "(" + a + " " + b + ")"; }) +
         ";";
}

void read_current(const std::string& text) {
  feed_input(text);
  ASSERT_EQ(read_tree(0), 1) << text;
}

// Taxa below each node of the current tree.
std::vector<TaxonSet> taxa_below() {
  const int n = matrix.ntax;
  std::vector<TaxonSet> below(2 * n - 1);
  for (int t = 0; t < n; ++t) {
    below[t].insert(t);
    for (int v = t; v != tree.root; v = tree.anc[v]) below[tree.anc[v]].insert(t);
  }
  return below;
}

std::string captured(void (*f)()) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

bool contains_line(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos;
}

int report_result = 0;
void run_report() { report_result = check_monophyly(1); }

TEST(ConstraintsEngine, RandomGroupsAgainstBruteForce) {
  std::mt19937 rng(7);
  out.output = stdout;
  for (int round = 0; round < 300; ++round) {
    const int ntax = 4 + static_cast<int>(rng() % 12);
    load_matrix(ntax);
    const int root = 2 * ntax - 2;

    // Groups: a random choice of the nodes of a first tree (the root always
    // counts as marked and gives no group).
    read_current(random_tree_text(ntax, rng));
    auto source = taxa_below();
    std::set<TaxonSet> groups;
    for (int v = ntax; v <= root; ++v) {
      bool marked = v < root && rng() % 2;
      node_marks[v] = marked ? 1 : 0;
      if (marked) groups.insert(source[v]);
    }
    constraints_from_marks();
    ASSERT_EQ(constraint_groups(), static_cast<int>(groups.size()));

    // A second tree, sometimes the same one.
    if (round % 5) read_current(random_tree_text(ntax, rng));
    auto below = taxa_below();
    std::map<TaxonSet, int> clade_node;
    for (int v = ntax; v < root; ++v) clade_node[below[v]] = v;
    bool all = true;
    std::vector<int> want_marks(2 * ntax - 1, 0);
    for (const TaxonSet& g : groups) {
      auto it = clade_node.find(g);
      if (it == clade_node.end()) {
        all = false;
      } else {
        want_marks[it->second] = 1;
      }
    }
    if (round % 5 == 0) {
      ASSERT_TRUE(all);
    }

    EXPECT_EQ(check_monophyly(0), all ? 1 : 0) << round;

    std::string text = captured(run_report);
    EXPECT_EQ(report_result, all ? 1 : 0);
    if (groups.empty()) {
      EXPECT_EQ(text, "No groups constrained...\n");
      continue;
    }
    // Every group's line, with the verdict the brute force gives.
    std::istringstream lines(text);
    std::string line;
    std::set<TaxonSet> printed;
    int count = 0;
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      ASSERT_EQ(line.substr(0, 3), "  (") << line;
      size_t close = line.find(')');
      ASSERT_NE(close, std::string::npos);
      std::istringstream nums(line.substr(3, close - 3));
      TaxonSet g;
      for (int t; nums >> t;) g.insert(t);
      std::string verdict = line.substr(close);
      EXPECT_EQ(verdict, clade_node.count(g) ? ")  monophyletic" : ")  non-monophyletic !!") << line;
      printed.insert(g);
      ++count;
    }
    EXPECT_EQ(printed, groups);
    EXPECT_EQ(count, static_cast<int>(groups.size()));

    // The nodes carrying the groups are marked, for the report form and for
    // the swappers' node_constrained.
    for (int v = 0; v <= root; ++v) EXPECT_EQ(group_node_marks[v], want_marks[v]) << "node " << v;
    std::memset(node_constrained, 1, 2 * ntax - 1);
    mark_constrained_nodes();
    for (int v = 0; v <= root; ++v) EXPECT_EQ(node_constrained[v], want_marks[v]) << "node " << v;
  }
}

// The report form, byte for byte: groups in their numbering, taxa in
// increasing order, a blank line at the end; and the line for no groups.
TEST(ConstraintsEngine, ReportForm) {
  load_matrix(6);
  out.output = stdout;
  read_current("(0 (1 (5 (4 (2 3)))));");
  EXPECT_EQ(captured(run_report), "No groups constrained...\n");
  EXPECT_EQ(report_result, 1);
  // Groups (2 3), (1 ... 5) and (4 5); the last is not in the tree.
  feed_input("(0 (1 (2 3) 4 5));");
  captured([] { cmd_force(); });
  feed_input("(0 (1 (5 (4 (2 3)))));");
  read_tree(0);
  EXPECT_EQ(captured(run_report),
            "\n  (1 2 3 4 5 )  monophyletic\n\n  (2 3 )  monophyletic\n\n");
  feed_input("(0 (1 (2 3) (4 5)));");
  captured([] { cmd_force(); });
  EXPECT_EQ(constraint_groups(), 3);
  EXPECT_EQ(captured(run_report),
            "\n  (1 2 3 4 5 )  monophyletic\n\n  (2 3 )  monophyletic\n\n  (4 5 )  non-monophyletic !!\n\n");
  EXPECT_EQ(report_result, 0);
  EXPECT_EQ(check_monophyly(0), 0);
  bool reported = false;
  testing::internal::CaptureStdout();
  reported = report_monophyly();
  EXPECT_TRUE(contains_line(testing::internal::GetCapturedStdout(), "  (4 5 )  non-monophyletic !!"));
  EXPECT_TRUE(reported);
}

// A node given by a user variable is checked like a typed one: a value
// outside the nodes is refused with the range message, not dropped silently.
TEST(ConstraintsEngine, NodeFromUserVariable) {
  load_matrix(6);
  out.output = stdout;
  read_current("(0 (1 (5 (4 (2 3)))));");
  feed_input("(0 1 (2 3));");
  captured([] { cmd_force(); });
  ASSERT_EQ(constraint_groups(), 1);
  user_vars[3] = -2;
  user_vars[4] = 8;
  std::string screen;
  run_handler(cmd_force, "force", "+ 3';\n;\n", &screen);
  EXPECT_EQ(screen, "***Only nodes 6-9 can be constrained\n");
  EXPECT_EQ(constraint_groups(), 1);
  run_handler(cmd_force, "force", "+ 6.4';\n;\n", &screen);
  EXPECT_EQ(screen, "3 groups in list of constraints\n");
}

// A group that holds the outgroup is tested without it, and a group of
// every taxon but the outgroup always holds.
TEST(ConstraintsEngine, OutgroupIsNeverInAGroup) {
  load_matrix(5);
  out.output = stdout;
  feed_input("((0 1 2) 3 4);");
  captured([] { cmd_force(); });
  ASSERT_EQ(constraint_groups(), 1);
  read_current("(0 ((1 2) (3 4)));");
  EXPECT_EQ(check_monophyly(0), 1);
  read_current("(0 (1 (3 (2 4))));");
  EXPECT_EQ(check_monophyly(0), 0);
  feed_input("(0 (1 2 3 4));");
  captured([] { cmd_force(); });
  std::mt19937 rng(3);
  for (int k = 0; k < 20; ++k) {
    read_current(random_tree_text(5, rng));
    EXPECT_EQ(check_monophyly(0), 1);
    EXPECT_EQ(group_node_marks[tree.root - 1], 1);
  }
}

}  // namespace
