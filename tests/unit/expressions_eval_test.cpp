// eval_term run in-process on a fixed matrix of six taxa and two stored
// trees: the value of every expression word, the exact lines of its
// errors, what is left to read after an expression, and the state the
// words leave behind (current tree, character settings, constraints).
//
// The matrix (characters 0-4; taxon names without digits, so that they can
// be typed inside brackets):
//
//   Outgroup 0 0 0 0 0      c0 groups Alpha+Beta, c1 Gamma+Delta+Epsilon,
//   Alpha    1 0 1 1 0      c2 is uninformative, c3 additive 0..3 with
//   Beta     1 0 1 2 1      Epsilon missing, c4 (weight 3) homoplastic.
//   Gamma    0 1 1 3 0
//   Delta    0 1 1 3 0
//   Epsilon  0 1 1 ? 1
//
// Tree A, (0 ((1 2) (3 (4 5)))), is stored as tree 0 and is the current
// tree, numbered (1 2)=6, (4 5)=7, (3 4 5)=8, (1..5)=9, root 10.  Tree B,
// (0 ((1 (2 3)) (4 5))), is stored as tree 1.  On A the branch of (4 5)
// has no change, the others have.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interp/program_state.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "io/variables.h"
#include "length/length.h"
#include "matrix/matrix.h"
#include "oracle.h"
#include "script/expressions.h"
#include "support/char_reports.h"
#include "support/constraints.h"
#include "test_support.h"
#include "trees/clade_move.h"
#include "trees/tree_store.h"

namespace {

const char* const TREE_A = "(0 ((1 2) (3 (4 5))))";
const char* const TREE_B = "(0 ((1 (2 3)) (4 5)))";

// What one evaluation gave.
struct Outcome {
  int value = 0;
  int ok = 0;
  int left = 0;          // current_char right after the expression
  int next = 0;          // the character read right after the expression
  std::string screen;    // everything printed meanwhile
};
Outcome outcome;

int evaluate_handler() {
  outcome.value = eval_term();
  outcome.ok = expr_ok;
  outcome.left = current_char;
  set_prompt("");  // an error set the prompt, and the line after it is read now
  outcome.next = read_char() ? current_char : -1;
  return 1;
}

// Evaluates `text`; the line ends with ";" and a second line holds another
// ";", so that an error (which drops the rest of the line) leaves the
// input in order.
Outcome eval(const std::string& text) {
  outcome = Outcome{};
  run_handler(evaluate_handler, "set", text + ";\n;\n;\n", &outcome.screen);
  return outcome;
}

// The weighted sum over characters that a tree-length word adds up,
// worked out with the oracle on the current tree.
enum Sum { LENGTH, FIT, EXTRA };
int oracle_sum(Sum sum, int only = -1) {
  const OracleTree t = working_oracle_tree();
  int total = 0;
  for (int c = 0; c < matrix.nchar; ++c) {
    if (only >= 0 ? c != only : (chars.flags[c] & inactive) != 0) continue;
    if (sum == FIT && only < 0 && !(chars.flags[c] & informative)) continue;
    int steps = oracle_length(t, matrix_column(c), column_additive(c));
    if (sum == EXTRA) steps -= chars.min_steps[c];
    total += steps * chars.weight[c];
  }
  return total;
}

std::vector<int16_t> current_parents() {
  return std::vector<int16_t>(tree.anc, tree.anc + 2 * matrix.ntax - 2);
}

class Expressions : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    load_matrix({"Outgroup", "Alpha", "Beta", "Gamma", "Delta", "Epsilon"},
                {"00000", "10110", "10121", "01130", "01130", "011?1"});
    chars.weight[4] = 3;
    compute_char_stats();
    status_flags &= ~collapse_unsupported;
    set_tree(TREE_A);
    put_tree(0);
    set_tree(TREE_B);
    put_tree(0);
    set_tree(TREE_A);
  }
  void TearDown() override { reset_program_state(); }

  static void poly(bool on) {
    if (on) status_flags |= collapse_unsupported;
    else status_flags &= ~collapse_unsupported;
  }
  static void constrain(const char* text) {
    std::string screen;
    ASSERT_EQ(run_handler(cmd_force, "force", std::string(text) + ";\n;\n", &screen), 1) << screen;
  }
};

struct ValueCase {
  const char* text;
  int value;
};

TEST_F(Expressions, ValuesOfNumbersSetsAndWords) {
  user_vars[3] = 12;
  user_vars[4] = 3;
  const ValueCase cases[] = {
      {"7", 7},
      {"2147483647", INT_MAX},
      {"99999999999", INT_MAX},  // the number reader stops at the largest int
      {"3'", 12},
      {"4\"", 12},
      {"{0 2 9}", 517},
      {"{}", 0},
      {"{ 5,5 1 }", 34},
      {"ntax", 5},
      {"NTAX", 5},
      {"nchar", 4},
      {"nnodes", 9},
      {"ntrees", 1},
      {"maxtrees", 50},
      {"argnumber", 0},
      {"states_of[0 3]", 1},
      {"states_of[5 3]", 1023},
      {"states_of[alpha 3]", 2},
      {"states_of[ gam 3 ]", 8},
      {"states_of[6 0]", 2},
      {"states_of[9 1]", 1},
      {"states_of[ancestor[4] 1]", 2},
      {"ancestor[4]", 7},
      {"ancestor[delta]", 7},
      {"ancestor[9]", 10},
      {"ancestor[0]", 10},
      {"common_node[3 5 4]", 8},
      {"common_node[3]", 3},
      {"common_node[1 2]", 6},
      {"common_node[6 7]", 9},
      {"common_node[beta epsilon]", 9},
      {"common_node[0 4]", 10},
      {"common_node[10]", 10},
      {"dist_node[1 2]", 1},
      {"dist_node[1 4]", 4},
      {"dist_node[1 3]", 3},
      {"dist_node[0 1]", 3},
      {"dist_node[4 5]", 1},
      {"dist_node[3 4]", 2},
      {"dist_node[9 4]", 2},  // from an internal X only the nodes on Y's side
      {"dist_node[4 9]", 3},  // a taxon X counts itself and its ancestors
      {"add_of[3]", 1},
      {"add_of[0]", 0},  // binary characters are non-additive
      {"act_of[2]", 1},
      {"weight_of[4]", 3},
      {"weight_of[0]", 1},
      {"info_of[0]", 1},
      {"info_of[2]", 0},
      {"maxstate[3]", 3},
      {"maxstate[2]", 1},
      {"mono_of[0]", 1},  // no constraints: every tree keeps them
      {"mono_of[all]", 1},
      {"consnodes", 1},   // (4 5) is the one group A and B share
      {"trans[0 / 0 1]", 1},
      {"trans[4 / 0 1 ?]", 2},
      {"trans[4 / 1 0]", 0},
  };
  for (const ValueCase& c : cases) {
    set_tree(TREE_A);
    const Outcome r = eval(c.text);
    EXPECT_EQ(r.ok, 1) << c.text << "\n" << r.screen;
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.screen, "") << c.text;
  }
}

TEST_F(Expressions, TreeLengthWordsAgreeWithTheOracle) {
  int length[2], fit[2], extra[2], c4[2];
  for (int t = 0; t < 2; ++t) {
    get_tree(t);
    length[t] = oracle_sum(LENGTH);
    fit[t] = oracle_sum(FIT);
    extra[t] = oracle_sum(EXTRA);
    c4[t] = oracle_sum(LENGTH, 4);
  }
  // By hand on A: steps 1 1 1 4 2, weights 1 1 1 1 3; c2 is uninformative;
  // minimum steps 1 1 1 3 1.
  EXPECT_EQ(length[0], 13);
  EXPECT_EQ(fit[0], 12);
  EXPECT_EQ(extra[0], 4);
  const ValueCase cases[] = {
      {"length_of[0]", length[0]},
      {"length_of[1]", length[1]},
      {"fit_of[1]", fit[1]},
      {"homo_of[0]", extra[0]},
      {"homo_of[1]", extra[1]},
      {"length_of[0 4]", c4[0]},
      {"length_of[best]", std::min(length[0], length[1])},
      {"length_of[worst]", std::max(length[0], length[1])},
      {"fit_of[best]", std::min(fit[0], fit[1])},
      {"length_of[best 4]", std::min(c4[0], c4[1])},
      {"homo_of[worst 4]", std::max(c4[0], c4[1]) - 3},
      {"fit_of[0 2]", 0},  // uninformative
      {"length_of[ 1 nchar ]", c4[1]},  // the character given by an expression
  };
  for (const ValueCase& c : cases) {
    set_tree(TREE_B);
    const Outcome r = eval(c.text);
    EXPECT_EQ(r.ok, 1) << c.text << "\n" << r.screen;
    EXPECT_EQ(r.value, c.value) << c.text;
    // Tree 0 is the current tree afterwards.
    EXPECT_EQ(tree_clades(), (set_tree(TREE_A), tree_clades())) << c.text;
  }
  // current: the current tree itself, left as it is.
  set_tree(TREE_B);
  const auto parents = current_parents();
  EXPECT_EQ(eval("length_of[current]").value, length[1]);
  EXPECT_EQ(eval("homo_of[current 4]").value, c4[1] - 3);
  EXPECT_EQ(current_parents(), parents);
}

TEST_F(Expressions, TheLengthReportAndLengthOfAgree) {
  std::string screen;
  run_handler(report_length, "length", ";\n", &screen);
  EXPECT_EQ(screen, "length=" + std::to_string(eval("length_of[current]").value) + "\n");
}

TEST_F(Expressions, OneCharacterIsCountedAloneAndActivityStaysAsItWas) {
  chars.flags[1] |= inactive;
  compute_char_stats();
  const std::vector<uint16_t> flags(chars.flags, chars.flags + matrix.nchar);
  EXPECT_EQ(eval("act_of[1]").value, 0);
  EXPECT_EQ(eval("info_of[1]").value, 0);
  // Counted alone, the inactive character counts as it would if active.
  EXPECT_EQ(eval("length_of[0 1]").value, 1);
  EXPECT_EQ(eval("fit_of[0 1]").value, 1);
  EXPECT_EQ(eval("homo_of[1 1]").value, 1);  // (0 ((1 (2 3)) (4 5))) needs 2
  // Not counted without it.
  get_tree(0);
  EXPECT_EQ(eval("length_of[0]").value, 12);
  EXPECT_EQ(std::vector<uint16_t>(chars.flags, chars.flags + matrix.nchar), flags);
  EXPECT_EQ(eval("act_of[1]").value, 0);
}

TEST_F(Expressions, CollapsedBranchesAreSkippedWithPolyOn) {
  poly(true);
  const ValueCase cases[] = {
      {"ancestor[4]", 8},
      {"ancestor[7]", 8},
      {"ancestor[1]", 6},
      {"common_node[4 5]", 8},
      {"common_node[7]", 8},
      {"common_node[1 2]", 6},
      {"dist_node[1 4]", 3},
      {"dist_node[4 5]", 1},  // a taxon X is always counted
      {"consnodes", 0},      // (4 5) is collapsed in A
  };
  for (const ValueCase& c : cases) {
    set_tree(TREE_A);
    const Outcome r = eval(c.text);
    EXPECT_EQ(r.ok, 1) << c.text << "\n" << r.screen;
    EXPECT_EQ(r.value, c.value) << c.text;
  }
}

TEST_F(Expressions, MonophylyOfStoredTrees) {
  constrain("(0 1 2 3 (4 5))");
  EXPECT_EQ(eval("mono_of[0]").value, 1);
  EXPECT_EQ(eval("mono_of[1]").value, 1);
  poly(true);
  EXPECT_EQ(eval("mono_of[0]").value, 0);  // (4 5) is on a collapsed branch of A
  poly(false);
  constrain("(0 (1 2) 3 4 5)");
  const auto parents = current_parents();
  const ValueCase cases[] = {
      {"mono_of[0]", 1}, {"mono_of[1]", 0}, {"mono_of[all]", 0},
      {"mono_of[some]", 1}, {"mono_of[each]", 0},  // the last tree's result
  };
  for (const ValueCase& c : cases) {
    const Outcome r = eval(c.text);
    EXPECT_EQ(r.ok, 1) << c.text << "\n" << r.screen;
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(current_parents(), parents) << c.text;
  }
  // Without a current tree there is none afterwards either.
  status_flags &= ~has_current_tree;
  EXPECT_EQ(eval("mono_of[0]").value, 1);
  EXPECT_FALSE(status_flags & has_current_tree);
  // With no tree stored: all holds, some does not.
  set_tree_count(0);
  EXPECT_EQ(eval("mono_of[all]").value, 1);
  EXPECT_EQ(eval("mono_of[some]").value, 0);
}

// The destination next to which clade x of stored tree t gives the
// shortest (longest) tree, by moving it everywhere and pricing each tree
// with the oracle; the lowest destination wins ties.
int oracle_position(int x, int t, bool longest) {
  int best = -1, best_length = 0;
  for (int d = 1; d < 2 * matrix.ntax - 2; ++d) {
    get_tree(t);
    if (!move_clade(x, d)) continue;
    renumber_tree();
    int len = 0;
    const OracleTree o = working_oracle_tree();
    for (int c = 0; c < matrix.nchar; ++c)
      if (chars.flags[c] & informative)
        len += chars.weight[c] * oracle_length(o, matrix_column(c), column_additive(c));
    if (best < 0 || (longest ? len > best_length : len < best_length)) best = d, best_length = len;
  }
  return best;
}

TEST_F(Expressions, BestAndWorstPositionsOfAClade) {
  for (int t = 0; t < 2; ++t)
    for (int x = 1; x < 9; ++x)
      for (bool longest : {false, true}) {
        const int want = oracle_position(x, t, longest);
        set_tree(TREE_A);
        const auto parents = current_parents();
        const std::string text = std::string(longest ? "worstpos[" : "bestpos[") + std::to_string(x) + " " +
                                 std::to_string(t) + "]";
        const Outcome r = eval(text);
        ASSERT_EQ(r.ok, 1) << text << "\n" << r.screen;
        // A clade that cannot move anywhere gives its sister in the tree
        // that was current.
        EXPECT_EQ(r.value, want >= 0 ? want : sister(x)) << text;
        EXPECT_EQ(current_parents(), parents) << text;
      }
}

TEST_F(Expressions, ChangetreeMovesACladeOfTheCurrentTree) {
  const Outcome moved = eval("changetree 5 1");
  EXPECT_EQ(moved.ok, 1);
  EXPECT_EQ(moved.value, 1);
  EXPECT_TRUE(tree_clades().count({0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(tree.root, 10);

  set_tree(TREE_A);
  auto parents = current_parents();
  EXPECT_EQ(eval("changetree 2 1").value, 0);  // onto its own sister
  EXPECT_EQ(eval("changetree 4 30").value, 0);
  EXPECT_EQ(current_parents(), parents);

  // (3 (4 5)) rerooted on 4, back beside (1 2): (4 (3 5)).
  const Outcome rerooted = eval("changetree 8 [4] 6");
  EXPECT_EQ(rerooted.value, 1);
  EXPECT_TRUE(tree_clades().count({0, 0, 0, 1, 0, 1}));
  EXPECT_TRUE(tree_clades().count({0, 0, 0, 1, 1, 1}));

  status_flags &= ~has_current_tree;
  const Outcome none = eval("changetree 5 1");
  EXPECT_EQ(none.ok, 1);
  EXPECT_EQ(none.value, 0);
}

// The run-time generator: state * 1103515245 + 12345, giving bits 16-30.
int draw(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

TEST_F(Expressions, GetrandomDrawsFromTheRunTimeGenerator) {
  random_seed(77);
  uint32_t state = 77;
  for (int i = 0; i < 50; ++i) {
    const Outcome r = eval("getrandom[1 6]");
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.value, 1 + draw(state) % 6);
  }
  // The widest range, from the smallest to the largest int, cannot overflow.
  user_vars[0] = INT_MIN;
  user_vars[1] = INT_MAX;
  const Outcome wide = eval("getrandom[0' 1']");
  EXPECT_EQ(wide.ok, 1);
  EXPECT_EQ(wide.value, INT_MIN + draw(state));
}

TEST_F(Expressions, PresskeyWaitsForADigit) {
  const Outcome r = eval("presskey x;a7");
  EXPECT_EQ(r.value, 7);
  std::string erase;
  for (int i = 0; i < 22; ++i) erase += "\b \b";
  EXPECT_EQ(r.screen, "Press key (0-9) ---> " + erase);
}

TEST_F(Expressions, ArgnumberCountsTheRunArguments) {
  TempDir dir;
  dir.write("count.run", "argnumber ;\nproc/;\n");
  struct Handler {
    static int run() {
      if (!open_command_file("run", false)) return 0;
      return evaluate_handler();
    }
  };
  outcome = Outcome{};
  run_handler(Handler::run, "run", dir.file("count.run") + " alpha beta gamma;\n;\n", &outcome.screen);
  EXPECT_EQ(outcome.ok, 1) << outcome.screen;
  EXPECT_EQ(outcome.value, 3);
}

TEST_F(Expressions, WhatIsLeftToReadAfterAnExpression) {
  struct NextCase {
    const char* text;
    int next;
  };
  const NextCase cases[] = {
      {"ntax+", '+'},  {"ntax +", '+'},  {"5)", ')'},       {"5 )", ')'},
      {"{1}x", 'x'},   {"ntax[", '['},   {"add_of[0]+", '+'}, {"add_of[0] >", '>'},
      {"add_of[0]]", ']'}, {"3')", ')'},
  };
  for (const NextCase& c : cases) {
    const Outcome r = eval(c.text);
    EXPECT_EQ(r.ok, 1) << c.text << "\n" << r.screen;
    EXPECT_EQ(r.next, c.next) << c.text;
  }
  // current_char is a blank afterwards; a newline that ended the
  // expression stays, so that the next line gets its prompt.
  for (const char* text : {"5+", "ntax)", "add_of[0]+", "{1}+", "3'+"}) EXPECT_EQ(eval(text).left, ' ') << text;
  for (const char* text : {"5\n", "ntax\n", "add_of[0]\n"}) EXPECT_EQ(eval(text).left, '\n') << text;
  // The ";" that ends the command is never taken by the expression.
  EXPECT_EQ(eval("ntax").next, ';');
  EXPECT_EQ(eval("{1 2").next, ';');
}

struct ErrorCase {
  const char* text;
  const char* screen;
  int value;
};

TEST_F(Expressions, ErrorsGiveTheirExactLines) {
  const ErrorCase cases[] = {
      {"xyz", "***'xyz' is unrecognized...\n", 0},
      {"tree", "", 0},
      {"states_of[zebra 1]", "***'zebra' is unrecognized...\n***Error reading value for 'states_of':\n", 0},
      {"ancestor[zebra]", "***'zebra' is unrecognized...\n", -1},
      {"60'", "***Only user variables are 0-49...\n", 0},
      {"add_of 3]", "***Error reading value for 'add_of':\n'add_of' refers to []...\n", 0},
      {"add_of[3", "***Error reading value for 'add_of':\n'add_of' refers to []...\n", 0},
      {"add_of[5]", "***Error reading value for 'add_of':\nOnly 5 characters in matrix...\n", 0},
      {"maxstate[2147483647]", "***Error reading value for 'maxstate':\nOnly 5 characters in matrix...\n", 0},
      {"weight_of[]", "***Error reading value for 'weight_of':\nExpected positive number...\n", 0},
      {"mono_of[]", "***Error reading value for 'mono_of':\nExpected positive number...\n", 0},
      {"length_of[]", "***Error reading value for 'length_of':\n***Expected number, or strings BEST/WORST\n", 0},
      {"mono_of[all", "***Error reading value for 'mono_of':\n'mono_of' refers to []...\n", 0},
      {"length_of[2]", "***Error reading value for 'length_of':\nOnly 2 trees in memory...\n", 0},
      {"length_of[99999999999]", "***Error reading value for 'length_of':\nOnly 2 trees in memory...\n", 0},
      {"mono_of[2]", "***Error reading value for 'mono_of':\nOnly 2 trees in memory...\n", 0},
      {"length_of[all]", "***Error reading value for 'length_of':\n***Expected number, or strings BEST/WORST\n", 0},
      {"length_of[0 5]", "***Error reading value for 'length_of':\nOnly 5 characters in matrix...\n", 0},
      {"length_of[0 zz]",
       "***'zz' is unrecognized...\n***Error reading value for 'length_of':\n"
       "Second value (optional) must be character number\n",
       0},
      {"getrandom[6 6]", "***Error reading value for 'getrandom':\nsecond number must be greater than first...\n", 0},
      {"getrandom[ntax 0]",
       "***Error reading value for 'getrandom':\nsecond number must be greater than first...\n", 0},
      {"getrandom[1 zz]",
       "***'zz' is unrecognized...\n***Error reading value for 'getrandom':\nExpected positive number...\n", 0},
      {"states_of[10 0]", "***Error reading value for 'states_of':\nNo node 10...\n", 0},
      {"states_of[1 9]", "***Error reading value for 'states_of':\nOnly 5 characters in matrix...\n", 0},
      {"ancestor[10]", "***Error reading value for 'ancestor':\nnode 10 doesn't have an ancestor...\n", -1},
      {"common_node[1 11]", "***Error reading value for 'common_node':\nNo nodes 1 and 11 in current tree...\n", 0},
      {"common_node[]", "***Error reading value for 'common_node':\nExpected positive number...\n", 0},
      {"dist_node[12 3]", "***Error reading value for 'dist_node':\nNo nodes 12 and 3 in current tree...\n", 0},
      {"trans[0 / 0 ;", "***Error reading value for 'trans':\nUse syntax as for 'change/'...\n", 0},
      {"trans[0 0 1]", "***Use: 'character / (+,-)from (+,-)to ;'\n", 0},
      {"trans[0 / 0 1", "***Error reading value for 'trans':\n'trans' refers to []...\n", 0},
      {"bestpos[9 0]", "***Error reading value for 'bestpos':\ncant' move node 9 (of tree 0 ) anywhere...\n", 0},
      {"worstpos[1 2]", "***Error reading value for 'worstpos':\nOnly 2 trees in memory...\n", 0},
      {"worstpos[1]", "***Error reading value for 'worstpos':\nExpected positive number...\n", 0},
      {"changetree 5 [1 0", "***Error reading value for 'changetree':\n'changetree' refers to []...\n", 0},
      {"changetree 5", "***Error reading value for 'changetree':\nExpected positive number...\n", 0},
  };
  for (const ErrorCase& c : cases) {
    set_tree(TREE_A);
    const Outcome r = eval(c.text);
    EXPECT_EQ(r.ok, 0) << c.text;
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.screen, c.screen) << c.text;
  }
}

TEST_F(Expressions, ErrorsWithoutTheTreesAWordNeeds) {
  status_flags &= ~has_current_tree;
  const ErrorCase no_tree[] = {
      {"states_of[7 0]", "***Error reading value for 'states_of':\nNo current tree...\n", 0},
      {"ancestor[1]", "***Error reading value for 'ancestor':\nNo current tree...\n", -1},
      {"common_node[1 2]", "***Error reading value for 'common_node':\n***No current tree\n", 0},
      {"dist_node[1 2]", "***Error reading value for 'dist_node':\n***No current tree\n", 0},
      {"trans[0 / 0 1]", "***Error reading value for 'trans':\n***No current tree\n", 0},
      {"length_of[current]", "***No current tree\n", 0},
  };
  for (const ErrorCase& c : no_tree) {
    const Outcome r = eval(c.text);
    EXPECT_EQ(r.ok, 0) << c.text;
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.screen, c.screen) << c.text;
  }
  // A taxon's entry needs no tree.
  EXPECT_EQ(eval("states_of[1 0]").value, 2);
  set_tree_count(0);
  const ErrorCase no_trees[] = {
      {"length_of[best]", "***No trees in memory\n", -1},
      {"homo_of[worst 1]", "***No trees in memory\n", -1},
      {"consnodes", "***No trees in memory\n", 0},
  };
  for (const ErrorCase& c : no_trees) {
    const Outcome r = eval(c.text);
    EXPECT_EQ(r.ok, 0) << c.text;
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.screen, c.screen) << c.text;
  }
  EXPECT_EQ(eval("ntrees").value, -1);
}

TEST_F(Expressions, TransDefinesTheChangeAndDropsTheReference) {
  set_reference();
  ASSERT_TRUE(status_flags & ref_defined);
  EXPECT_EQ(eval("trans[4 / 0 1]").value, 2);
  EXPECT_EQ(change_def.selection[4], 1);
  EXPECT_EQ(change_def.from[4], 1);
  EXPECT_EQ(change_def.to[4], 2);
  EXPECT_FALSE(status_flags & ref_defined);
}

TEST_F(Expressions, ConsnodesWithoutStoredTreesCountsTheCurrentTree) {
  set_tree_count(0);
  EXPECT_EQ(eval("consnodes").value, 3);
  poly(true);
  EXPECT_EQ(eval("consnodes").value, 2);
}

TEST_F(Expressions, ValueErrorsInAFileNameTheFile) {
  TempDir dir;
  dir.write("bad.run", "add_of[77] ;\nproc/;\n");
  struct Handler {
    static int run() {
      if (!open_command_file("run", false)) return 0;
      return evaluate_handler();
    }
  };
  outcome = Outcome{};
  const std::string name = dir.file("bad.run");
  run_handler(Handler::run, "run", name + ";\n;\n;\n", &outcome.screen);
  EXPECT_EQ(outcome.ok, 0);
  EXPECT_EQ(outcome.screen, "Reading " + name +
                                "...\n***Error reading value for 'add_of':\nERROR reading " + name +
                                ":\nOnly 5 characters in matrix...\n");
  EXPECT_EQ(inputs.input_level, 0);
}

TEST_F(Expressions, MutedValueErrorsAreStillShown) {
  struct Handler {
    static int run() {
      mute = 1;
      const int r = evaluate_handler();
      mute = 0;
      return r;
    }
  };
  outcome = Outcome{};
  run_handler(Handler::run, "set", "add_of[9];\n;\n;\n", &outcome.screen);
  EXPECT_EQ(outcome.screen, "***Error reading value for 'add_of':\nOnly 5 characters in matrix...\n");
}

}  // namespace
