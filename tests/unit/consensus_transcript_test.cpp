// Strict consensus through the real program: nelsen on trees read with
// tread (consensus worked out by hand), excluded taxa, the resolutions of
// consensus nodes, inters writing to the tree file, the cache, poly, and
// the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kMatrix =
    "xread 4 8 Taxon_0 0000 Taxon_1 1000 Taxon_2 1000 Taxon_3 0100 Taxon_4 0100 Taxon_5 0001 "
    "Taxon_6 0011 Taxon_7 0011;\n";
const std::string kThree =
    "tread (0 ((1 2) ((3 4) (5 (6 7))))) * (0 ((1 2) ((3 5) (4 (6 7))))) * "
    "(0 ((1 2) (3 ((4 5) (6 7)))));\n";

// The lines printed by the command echoed at `from` (">---name"), up to
// the next prompt.
Lines command_lines(const std::string& text, size_t from) {
  Lines all = lines_of(text.substr(from)), got;
  for (size_t i = 1; i < all.size() && all[i].rfind(">", 0) != 0; ++i) got.push_back(all[i]);
  return got;
}

// The output of the n-th (from 0) command echoed as `name`.
Lines nth_command(const std::string& text, const std::string& name, int n) {
  size_t at = 0;
  for (int i = 0; i <= n; ++i) {
    at = text.find(">---" + name + "\n", i == 0 ? 0 : at + 1);
    if (at == std::string::npos) return {"(command not found)"};
  }
  return command_lines(text, at);
}

const Lines kConsensusDiagram = {"┌── 0 Taxon_0",         "└─13┬─ 8┬─1 Taxon_1",  "    │   └─2 Taxon_2",
                                 "    └─12┬─3 Taxon_3",  "        ├─4 Taxon_4",   "        ├─5 Taxon_5",
                                 "        └─10┬─6 Taxon_6", "            └─7 Taxon_7", ""};

Lines join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ConsensusTranscript, ThreeTreesAndTheCachedRepeat) {
  RunResult r = run_tavo(kMatrix + "poly-;\n" + kThree + "nelsen;\nnelsen;\n");
  std::string text = after_banner(r.out);
  EXPECT_EQ(nth_command(text, "nelsen", 0),
            join({"", "Strict consensus", "current + 3 trees in mem", ""}, kConsensusDiagram));
  // The cached result: the same diagram, the title followed by one more line end.
  EXPECT_EQ(nth_command(text, "nelsen", 1),
            join({"", "Strict consensus", "current + 3 trees in mem", "", ""}, kConsensusDiagram));
}

TEST(ConsensusTranscript, ASingleTreeKeepsEveryGroup) {
  RunResult r = run_tavo(kMatrix + "poly-;\ntread (0 ((1 2) (3 ((4 5) (6 7)))));\nnelsen;\n");
  EXPECT_EQ(nth_command(after_banner(r.out), "nelsen", 0),
            (Lines{"", "Strict consensus", "current + 1 trees in mem", "", "┌── 0 Taxon_0",
                   "└─13┬─ 8┬─1 Taxon_1", "    │   └─2 Taxon_2", "    └─12┬─3 Taxon_3",
                   "        └─11┬─ 9┬─4 Taxon_4", "            │   └─5 Taxon_5",
                   "            └─10┬─6 Taxon_6", "                └─7 Taxon_7", ""}));
}

// One stored tree and no current tree (the second tree of the tread fails):
// nelsen shows that tree and reads its option, which is not left over as a
// command of its own.
TEST(ConsensusTranscript, ALoneStoredTreeWithoutCurrentTree) {
  RunResult r = run_tavo(kMatrix + "poly-;\ntread (0 ((1 2) (3 ((4 5) (6 7))))) * (0 (1 9));\nnelsen -5;\n");
  std::string text = after_banner(r.out);
  EXPECT_FALSE(contains(text, "no command")) << text;
  EXPECT_EQ(nth_command(text, "nelsen", 0),
            (Lines{"", "Strict consensus", "current + 1 trees in mem", "1 taxa excluded:  5 ", "",
                   "└─12┬─ 8┬─1 Taxon_1", "    │   └─2 Taxon_2", "    └─11┬─3 Taxon_3",
                   "        └─10┬─4 Taxon_4", "            └─ 9┬─6 Taxon_6", "                └─7 Taxon_7", ""}))
      << text;
}

TEST(ConsensusTranscript, ExcludedTaxa) {
  // The current tree is the last one read: (0 ((1 2) (3 ((4 5) (6 7))))),
  // whose node 10 is (6 7).
  struct Case {
    const char* list;
    Lines expected;
  };
  const Case cases[] = {
      {"-5",
       {"", "Strict consensus", "current + 3 trees in mem", "1 taxa excluded:  5 ", "",
        "└─12┬─ 8┬─1 Taxon_1", "    │   └─2 Taxon_2", "    └─11┬─3 Taxon_3", "        ├─4 Taxon_4",
        "        └─ 9┬─6 Taxon_6", "            └─7 Taxon_7", ""}},
      // A range, then one taxon of it included again.
      {"-3.5 +4",
       {"", "Strict consensus", "current + 3 trees in mem", "2 taxa excluded:  3  5 ", "",
        "└─11┬─ 8┬─1 Taxon_1", "    │   └─2 Taxon_2", "    └─10┬─4 Taxon_4",
        "        └─ 9┬─6 Taxon_6", "            └─7 Taxon_7", ""}},
      // An internal node stands for the taxa below it.
      {"-10",
       {"", "Strict consensus", "current + 3 trees in mem", "2 taxa excluded:  6  7 ", "",
        "└─11┬─ 8┬─1 Taxon_1", "    │   └─2 Taxon_2", "    └─10┬─3 Taxon_3", "        ├─4 Taxon_4",
        "        └─5 Taxon_5", ""}},
      // "1." runs to the last taxon; "4.6" includes three again.
      {"- 1. +4.6",
       {"", "Strict consensus", "current + 3 trees in mem", "4 taxa excluded:  1  2  3  7 ", "",
        "└─ 9┬─6 Taxon_6", "    ├─4 Taxon_4", "    └─5 Taxon_5", ""}},
      // Fewer than three taxa left: nothing is shown.
      {"-13", {}},
      {"-14", {"***Largest node is 13"}},
  };
  std::string script = kMatrix + "poly-;\n" + kThree;
  for (const Case& c : cases) script += std::string("nelsen ") + c.list + ";\n";
  // The exclusions applied to their own command only.
  script += "nelsen;\n";
  std::string text = after_banner(run_tavo(script).out);
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
    EXPECT_EQ(nth_command(text, "nelsen", i), cases[i].expected) << cases[i].list;
  EXPECT_EQ(nth_command(text, "nelsen", static_cast<int>(std::size(cases))),
            join({"", "Strict consensus", "current + 3 trees in mem", ""}, kConsensusDiagram));
}

const Lines kResolutions = {"Node 12, 3 resolutions: ",
                            "",
                            "Tree    0,  current,",
                            "",
                            "└─12┬─ 9┬─3 Taxon_3",
                            "    │   └─4 Taxon_4",
                            "    └─11┬─5 Taxon_5",
                            "        └─10┬─6 Taxon_6",
                            "            └─7 Taxon_7",
                            "",
                            "Tree    1, ",
                            "",
                            "└─12┬─ 9┬─3 Taxon_3",
                            "    │   └─5 Taxon_5",
                            "    └─11┬─4 Taxon_4",
                            "        └─10┬─6 Taxon_6",
                            "            └─7 Taxon_7",
                            "",
                            "Tree    2, ",
                            "",
                            "└─12┬─3 Taxon_3",
                            "    └─11┬─ 9┬─4 Taxon_4",
                            "        │   └─5 Taxon_5",
                            "        └─10┬─6 Taxon_6",
                            "            └─7 Taxon_7",
                            ""};

TEST(ConsensusTranscript, ResolutionsOfConsensusNodes) {
  RunResult r = run_tavo(kMatrix + "poly-;\n" + kThree +
                         "get 0;\nreport=;\nnelsen;\nnelsen*12;\nnelsen* 13;\nnelsen=;\nreport-;\nnelsen*\n12;\n");
  std::string text = after_banner(r.out);
  EXPECT_EQ(nth_command(text, "nelsen", 1), kResolutions);
  EXPECT_EQ(nth_command(text, "nelsen", 2), (Lines{"Node 13 identical with consensus in all trees", ""}));
  // nelsen= checks node 12, the only node with more than two members.
  Lines all = kResolutions;
  all[0] = "Checking node  12..." + std::string(21, '\b') + all[0];
  all.push_back(std::string(21, '\b') + ">---report");
  EXPECT_EQ(nth_command(text, "nelsen", 3), all);
  // Without report the tree lists are left out; the node is asked for (the
  // prompt shows when the next line is read).
  Lines quiet = nth_command(text, "nelsen", 4);
  ASSERT_GE(quiet.size(), 4u);
  EXPECT_EQ(quiet[0], "Node to check: Node 12, 3 resolutions: ");
  EXPECT_EQ(quiet[3], "└─12┬─ 9┬─3 Taxon_3");
  EXPECT_FALSE(contains(text.substr(text.rfind(">---nelsen")), "Tree "));
}

TEST(ConsensusTranscript, ResolutionsUnderPolyAndLongTreeLists) {
  // With poly on only (3 4) and (5 (6 7)) of the first tree survive inside
  // node 13; the other two trees leave its members unresolved.
  RunResult r = run_tavo(kMatrix + kThree + "nelsen;\nreport=;\nnelsen*13;\n");
  Lines poly = nth_command(after_banner(r.out), "nelsen", 1);
  ASSERT_GE(poly.size(), 12u);
  EXPECT_EQ(poly[0], "Node 13, 2 resolutions: ");
  EXPECT_EQ(poly[2], "Tree    0, ");
  EXPECT_EQ(poly[6], "    ├─ 9┬─3 Taxon_3");
  EXPECT_EQ(poly[12], "Tree    1,    2,  current,");

  // Ten trees show one resolution: a new line follows the tenth, before
  // the current tree's mark.
  std::string trees = "tread (0 ((1 2) ((3 4) (5 (6 7)))))";
  for (int i = 0; i < 10; ++i) trees += " * (0 ((1 2) ((3 5) (4 (6 7)))))";
  r = run_tavo(kMatrix + "poly-;\n" + trees + ";\nreport=;\nnelsen;\nnelsen*12;\n");
  Lines many = nth_command(after_banner(r.out), "nelsen", 1);
  ASSERT_GE(many.size(), 12u);
  EXPECT_EQ(many[0], "Node 12, 2 resolutions: ");
  EXPECT_EQ(many[2], "Tree    0, ");
  EXPECT_EQ(many[10], "Tree    1,    2,    3,    4,    5,    6,    7,    8,    9,   10, ");
  EXPECT_EQ(many[11], "      current,");
}

TEST(ConsensusTranscript, Refusals) {
  RunResult r = run_tavo(kMatrix + "poly-;\nnelsen;\n" + kThree +
                         "nelsen*12;\nnelsen;\nnelsen*5;\nnelsen*9;\nvnelsen;\nhold 4;\nnelsen;\nnelsen*12;\nnelsen=;\n");
  std::string text = after_banner(r.out);
  EXPECT_EQ(nth_command(text, "nelsen", 0), (Lines{"***No trees in memory"}));
  EXPECT_EQ(nth_command(text, "nelsen", 1), (Lines{"***Must calculate consensus (according to settings)..."}));
  EXPECT_EQ(nth_command(text, "nelsen", 3), (Lines{"***Give node number (8-13)..."}));
  // Node 9 of the current tree is (4 5).
  EXPECT_EQ(nth_command(text, "nelsen", 4), (Lines{"***Node 9 doesn't occur in consensus..."}));
  EXPECT_EQ(nth_command(text, "vnelsen", 0), (Lines{"***vnelsen: not available yet"}));
  EXPECT_EQ(nth_command(text, "nelsen", 6), (Lines{"***No tree space to check resolutions..."}));
  EXPECT_EQ(nth_command(text, "nelsen", 7), (Lines{"***No tree space to check resolutions..."}));
}

TEST(ConsensusTranscript, IntersWritesTheTreeFile) {
  TempDir dir;
  RunResult r = run_tavo(kMatrix + "poly-;\n" + kThree +
                             "inters t.tre;\ninters -5;\nsv/;\nkeep 0;\nproc t.tre;\nnelsen;\n",
                         {}, dir.path);
  EXPECT_EQ(dir.read("t.tre"),
            "tread\n'trees from TAVO'\n(0 ((1 2 )(3 4 5 (6 7 ))))*\n(0 (5 ((1 2 )(3 4 (6 7 )))));\nproc-;\n");
  std::string text = after_banner(r.out);
  EXPECT_EQ(nth_command(text, "inters", 0), (Lines{"Opening t.tre"}));
  EXPECT_TRUE(contains(text, "2 trees read\n"));
  // The two trees read back: their consensus is (1 2) beside 3, 4, 5, (6 7)
  // in a polytomy again (5 moved out in the second one).
  EXPECT_TRUE(contains(text, "current + 2 trees in mem\n"));
}

// With poly on, excluding 1 and 2 leaves the node joining the other taxa
// unsupported in the current tree, and the moves of excluded taxa reuse
// the numbers of flagged nodes: the compared group and the nodes holding
// the excluded taxa are still drawn and written as resolved.
TEST(ConsensusTranscript, ExcludedTaxaUnderPoly) {
  TempDir dir;
  RunResult r = run_tavo(kMatrix + kThree + "nelsen -1 2;\ninters t.tre;\ninters -1 2;\ninters -3 5;\n", {}, dir.path);
  EXPECT_EQ(nth_command(after_banner(r.out), "nelsen", 0),
            (Lines{"", "Strict consensus", "current + 3 trees in mem", "2 taxa excluded:  1  2 ", "",
                   "└─11┬─3 Taxon_3", "    ├─4 Taxon_4", "    ├─5 Taxon_5", "    └─ 9┬─6 Taxon_6",
                   "        └─7 Taxon_7", ""}));
  EXPECT_EQ(dir.read("t.tre"), "tread\n'trees from TAVO'\n(0 ((1 2 )3 4 5 (6 7 )))*\n"
                               "(0 (1 (2 (3 4 5 (6 7 )))))*\n(0 (3 (5 ((1 2 )4 (6 7 )))));\nproc/;\n");
}

TEST(ConsensusTranscript, PutAndDelInvalidateTheCache) {
  RunResult r = run_tavo(kMatrix + "poly-;\n" + kThree +
                         "report=;\nnelsen;\nnelsen;\nput;\nnelsen;\ndel 0;\ndel 0;\nnelsen;\n");
  std::string text = after_banner(r.out);
  auto computed = [&](int n) {
    Lines l = nth_command(text, "nelsen", n);
    return !l.empty() && l[0].rfind("Calculating consensus...", 0) == 0;
  };
  EXPECT_TRUE(computed(0));
  EXPECT_FALSE(computed(1));
  EXPECT_TRUE(computed(2));
  EXPECT_TRUE(computed(3));
  EXPECT_TRUE(contains(text, "current + 4 trees in mem\n"));
  // Left: the third tree and its copy, so every group is kept.
  Lines last = nth_command(text, "nelsen", 3);
  ASSERT_GE(last.size(), 9u);
  EXPECT_EQ(Lines(last.begin() + 3, last.end()),
            (Lines{"current + 2 trees in mem", "", "┌── 0 Taxon_0", "└─13┬─ 8┬─1 Taxon_1",
                   "    │   └─2 Taxon_2", "    └─12┬─3 Taxon_3", "        └─11┬─ 9┬─4 Taxon_4",
                   "            │   └─5 Taxon_5", "            └─10┬─6 Taxon_6",
                   "                └─7 Taxon_7", ""}));
}

TEST(ConsensusTranscript, PolyCollapsesTheTreesOnce) {
  // With poly on, (3 4 5 6 7) has no change in any tree and (3 4) is
  // supported in the first tree only: both are left out.
  const std::string track = "═══════════════" + std::string(16, '\b') + "■■■■■■■■■■■■■■■";
  std::string erase35, erase39;
  for (int i = 0; i < 35; ++i) erase35 += "\b \b";
  for (int i = 0; i < 39; ++i) erase39 += "\b \b";
  RunResult r = run_tavo(kMatrix + kThree + "report=;\nnelsen;\nput;\nnelsen;\n");
  std::string text = after_banner(r.out);
  const Lines diagram = {"", "┌── 0 Taxon_0", "└─13┬─ 8┬─1 Taxon_1", "    │   └─2 Taxon_2",
                         "    ├─3 Taxon_3", "    ├─4 Taxon_4", "    ├─5 Taxon_5",
                         "    └─10┬─6 Taxon_6", "        └─7 Taxon_7", ""};
  EXPECT_EQ(nth_command(text, "nelsen", 0),
            join({"Collapsing unsupported nodes...", track + erase35 + "Calculating consensus...",
                  track + erase39, "Strict consensus", "current + 3 trees in mem"},
                 diagram));
  // The trees stay collapsed: the second consensus only calculates.
  Lines second = nth_command(text, "nelsen", 1);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second[0], "Calculating consensus...");
  EXPECT_EQ(Lines(second.begin() + 4, second.end()), diagram);
}

}  // namespace

TEST(ConsensusTranscript, ChangingAmbiguousRecomputesTheConsensus) {
  // The branches above node 7 differ only by missing entries: unsupported
  // unless ambiguous change counts, so the consensus of the one tree changes
  // with the setting and must not come from the cache.
  RunResult r = run_tavo("xread 2 5 t0 00 t1 ?0 t2 0? t3 01 t4 01;\ntread (0 (1 (2 (3 4))));\n"
                         "nelsen;\nambiguous=;\nnelsen;\nambiguous-;\nnelsen;\n");
  std::string text = after_banner(r.out);
  const Lines flat = {"┌── 0 t0", "└─ 7┬─1 t1", "    ├─2 t2", "    ├─3 t3", "    └─4 t4", ""};
  const Lines resolved = {"┌── 0 t0", "└─ 7┬─1 t1", "    └─ 6┬─2 t2", "        └─ 5┬─3 t3",
                          "            └─4 t4", ""};
  auto diagram = [&](int n) {
    Lines l = nth_command(text, "nelsen", n);
    return l.size() > 4 ? Lines(l.begin() + 4, l.end()) : l;
  };
  EXPECT_EQ(diagram(0), flat);
  EXPECT_EQ(diagram(1), resolved);
  EXPECT_EQ(diagram(2), flat);
}
