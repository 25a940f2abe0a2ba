// The commands hold, keep, put, get and del, run on the tavo binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// A command file that reads a five-taxon matrix and then `ntrees` trees.
std::string matrix_file(int ntrees) {
  // Five different groupings of taxa 0 to 4, all with taxon 0 first. The k % 5 below repeats them
  // from the sixth tree on, so the case with 30 trees relies on tread keeping duplicates.
  const char* shapes[] = {"(0 (1 (2 (3 4))))", "(0 ((1 2) (3 4)))", "(0 (1 (3 (2 4))))",
                          "(0 ((1 3) (2 4)))", "(0 (4 (1 (2 3))))"};
  // The header gives characters before taxa: 2 columns, 5 rows.
  std::string text = "xread\n2 5\na 00\nb 01\nc 11\nd 10\ne 11\n;\n";
  // With no trees the whole tread command is left out, and loading_lines drops its two lines under
  // the same condition.
  if (ntrees > 0) {
    text += "tread ";
    // The star goes between trees, not before the first: three trees give "tread A*B*C;".
    for (int k = 0; k < ntrees; k++) text += std::string(k ? "*" : "") + shapes[k % 5];
    text += ";\n";
  }
  // Ends the command file, so that input returns to the script; this is what prints the last two
  // loading lines.
  return text + "proc/;\n";
}

// The lines printed while the matrix file is read.
std::vector<std::string> loading_lines(int ntrees) {
  // Commands typed in the script echo with ">---", those read from the file with "---" alone. The
  // order must follow matrix_file.
  std::vector<std::string> lines = {">---procedure", "Reading m.tvo...", "---xread"};
  if (ntrees > 0) {
    lines.push_back("---tread");
    // Only this message has a singular form; keep still prints "1 trees in memory".
    lines.push_back(std::to_string(ntrees) + (ntrees == 1 ? " tree read" : " trees read"));
  }
  lines.push_back("---procedure");
  lines.push_back("Reading screen...");
  return lines;
}

struct Case {
  const char* name;
  int ntrees;           // trees read with the matrix; -1: no matrix at the start
  // Joined directly to the proc command, so text here must end with a newline; the same holds for
  // script before quit.
  const char* before;   // commands before the matrix is read
  const char* script;   // commands after it
  std::vector<std::string> want_before;
  std::vector<std::string> want;  // after the loading lines, up to ">---quit"
};

// Some expected numbers depend on earlier commands. A hold 200 given before the matrix becomes the
// ceiling that hold* restores, while capacity starts at 50. hold+ counts from the trees held, so
// 30 + 10 gives 40 both times. Trees are numbered from 0, so with nine trees get 9 fails and get 8
// works. A prompt ends without a newline, so the reply shares its line.
const Case cases[] = {
    {"hold before a matrix sets the size of the store", 0, "hold 200;\nhold;\n",
     "hold;\nhold*;\nhold 30;\nhold 1000;\n",
     {">---hold", "Max. trees=200", ">---hold", "Max. trees=200"},
     {">---hold", "Max. trees=50", ">---hold", "Max. trees=200", ">---hold", "Max. trees=30", ">---hold",
      "Max. trees=1000"}},
    {"hold* before a matrix gives the ceiling", 0, "hold*;\n", "hold;\n",
     {">---hold", "Max. trees=100000"},
     {">---hold", "Max. trees=50"}},
    {"hold+ leaves room for more trees", 30, "", "hold+ 10;\nhold+10;\nkeep;\n",
     {},
     {">---hold", "Max. trees=40 (space for 10 extra trees)", ">---hold",
      "Max. trees=40 (space for 10 extra trees)", ">---keep", "30 trees in memory"}},
    {"hold/ sets the starting trees, capped by the capacity", 0, "", "hold/ 5;\nhold / 7;\nhold 8;\nhold/ 20;\nhold;\n",
     {},
     {">---hold", "Max. starting trees=5", ">---hold", "Max. starting trees=7", ">---hold", "Max. trees=8",
      ">---hold", "Max. starting trees=8", ">---hold", "Max. trees=8"}},
    {"a smaller hold drops trees", 5, "", "hold 3;\nkeep;\nhold+ 0;\n",
     {},
     {">---hold", "Max. trees=3", ">---keep", "3 trees in memory", ">---hold",
      "Max. trees=3 (space for 0 extra trees)"}},
    {"keep", 5, "", "keep 7;\nkeep;\nkeep 2;\nkeep 0;\n",
     {},
     {">---keep", "5 trees in memory", ">---keep", "5 trees in memory", ">---keep", "2 trees in memory",
      ">---keep", "0 trees in memory"}},
    {"get", 9, "", "get;\nget 9;\nget 8;\nget\n3;\nkeep 0;\nget 0;\n",
     {},
     {">---get", ">---get", "***Only 9 trees in memory", ">---get", "Getting tree 8...", ">---get",
      "get (0-8): Getting tree 3...", ">---keep", "0 trees in memory", ">---get", "***No trees in memory"}},
    {"del", 3, "", "del 0;\nkeep;\ndel 2;\ndel;\ndel\n1;\nkeep;\n",
     {},
     {">---del", "Deleting tree 0...", ">---keep", "2 trees in memory", ">---del", "***Only 2 trees in memory",
      ">---del", ">---del", "Tree to delete: Deleting tree 1...", ">---keep", "1 trees in memory"}},
    {"put when full", 3, "", "hold 3;\nget 0;\nput;\nhold+ 1;\nput;\nput;\nkeep;\n",
     {},
     {">---hold", "Max. trees=3", ">---get", "Getting tree 0...", ">---put",
      "***3 trees in memory, can't store more", ">---hold", "Max. trees=4 (space for 1 extra trees)",
      ">---put", "Stored as tree 3", ">---put", "***4 trees in memory, can't store more", ">---keep",
      "4 trees in memory"}},
    {"put without a current tree", 0, "", "put;\n",
     {},
     {">---put", "***No current tree"}},
};

TEST(TreeStoreCommands, Transcripts) {
  for (const Case& c : cases) {
    // A fresh directory and a new process for each case keep the store of one case from reaching
    // the next.
    TempDir dir;
    dir.write("m.tvo", matrix_file(c.ntrees));
    RunResult r = run_tavo(std::string(c.before) + "proc m.tvo;\n" + c.script + "quit\n", {}, dir.path);
    std::vector<std::string> want = c.want_before;
    for (const std::string& l : loading_lines(c.ntrees)) want.push_back(l);
    for (const std::string& l : c.want) want.push_back(l);
    want.push_back(">---quit");
    // The whole transcript is compared, so an extra or reordered line fails too.
    EXPECT_EQ(lines_of(after_banner(r.out)), want) << c.name;
    // A batch run that shows an error message exits with status 1.
    const bool error_expected =
        std::any_of(want.begin(), want.end(), [](const std::string& l) { return l.rfind("***", 0) == 0; });
    // An error doesn't stop the run: in the "get" case the commands after the refused get 9 still
    // print, and only the exit status becomes 1.
    EXPECT_EQ(r.status, error_expected ? 1 : 0) << c.name;
  }
}

// Before any matrix, put has nowhere to store (no room and no tree), and
// get and del find no trees.
TEST(TreeStoreCommands, WithoutAMatrix) {
  // put appears twice because room is checked before the current tree: hold 3 removes the first
  // obstacle and exposes the second.
  RunResult r = run_tavo("put;\nget 0;\ndel 0;\nhold 3;\nput;\nkeep 2;\nquit\n");
  // keep 2 on an empty store reports 0, as keep never raises the count.
  std::vector<std::string> want = {">---put",  "***0 trees in memory, can't store more",
                                   ">---get",  "***No trees in memory",
                                   ">---del",  "***Only 0 trees in memory",
                                   ">---hold", "Max. trees=3",
                                   ">---put",  "***No current tree",
                                   ">---keep", "0 trees in memory",
                                   ">---quit"};
  EXPECT_EQ(lines_of(after_banner(r.out)), want);
}

}  // namespace
