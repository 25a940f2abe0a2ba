// In-process tests of the input reader, the error reporter's messages, the
// command table and the random generator: the keyboard is a temporary file
// put in place of standard input, and the screen is captured.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interp/command_loop.h"
#include "interp/program_state.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "interp/storage.h"
#include "matrix/matrix.h"
#include "io/variables.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

// Standard input from a text, the working directory a fresh temporary one,
// and everything printed on the screen captured.  The text must not run out
// while the test reads (end of keyboard input ends the program).
class ReaderTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string old_cwd;
  int saved_stdout = -1;

  void SetUp() override {
    char buf[4096];
    old_cwd = getcwd(buf, sizeof buf) ? buf : ".";
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    reset_program_state();
    std::fflush(stdout);
    saved_stdout = dup(1);
    int fd = open(dir.file("screen").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
  }

  void TearDown() override {
    close_all_command_files();
    std::fflush(stdout);
    dup2(saved_stdout, 1);
    close(saved_stdout);
    // Failure reports printed while the screen was captured.
    if (HasFailure()) std::fputs(dir.read("screen").c_str(), stdout);
    reset_program_state();
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
  }

  void keyboard(const std::string& text) {
    dir.write("stdin", text + "\n;\n;\n;\n");
    ASSERT_NE(std::freopen(dir.file("stdin").c_str(), "r", stdin), nullptr);
    char name[] = "tavo";
    char* argv[] = {name, nullptr};
    set_program_args(1, argv);
    current_char = ' ';  // no prompt before the first character
  }

  // What was printed since the last call.
  std::string screen() {
    std::fflush(stdout);
    std::string all = dir.read("screen");
    std::string fresh = all.substr(seen);
    seen = all.size();
    return fresh;
  }
  size_t seen = 0;

  void name_var(int i, const char* name, int value) {
    user_var_names[i] = strdup(name);
    user_vars[i] = value;
  }

  std::string next_word() { return read_word() ? std::string(word) : std::string("<none>"); }
};

TEST_F(ReaderTest, QuotedVariableNamesReadAsTheirValues) {
  name_var(3, "total", 42);
  name_var(4, "ptr", 3);
  keyboard("'total' 'TOTAL' \"ptr\" 'matrix from x' 'nope' 'a x'");
  EXPECT_EQ(next_word(), "42");
  EXPECT_EQ(next_word(), "42");
  EXPECT_EQ(next_word(), "42");          // the variable whose number ptr holds
  EXPECT_EQ(next_word(), "'matrix");     // no such variable: read again unchanged
  EXPECT_EQ(next_word(), "from");
  EXPECT_EQ(next_word(), "x'");
  EXPECT_EQ(next_word(), "'nope'");
  EXPECT_EQ(next_word(), "'a");
  EXPECT_EQ(next_word(), "x'");
  EXPECT_EQ(screen(), "");
}

TEST_F(ReaderTest, QuoteBeforeANonLetterIsItself) {
  keyboard("'5 \"; x");
  EXPECT_EQ(next_word(), "'5");
  EXPECT_EQ(next_word(), "\"");
  EXPECT_EQ(next_word(), "<none>");  // the ";"
  EXPECT_EQ(next_word(), "x");
}

TEST_F(ReaderTest, IndirectNameOutsideTheVariablesIsAnError) {
  name_var(4, "ptr", 77);
  keyboard("\"ptr\" rest of line\nnext");
  EXPECT_EQ(read_word(), 0);
  EXPECT_EQ(screen(), "***No variable 'ptr'=77\n");
  EXPECT_EQ(next_word(), "next");
}

TEST_F(ReaderTest, NumbersAndUserVariables) {
  user_vars[5] = 12;
  user_vars[7] = 5;
  keyboard("17; 5' 7\" 0049 x 99999999999999");
  EXPECT_EQ(read_number(), 17);
  EXPECT_EQ(current_char, ';');  // pushed back, read again by the next routine
  EXPECT_EQ(next_word(), "<none>");
  EXPECT_EQ(read_number(), 12);
  EXPECT_EQ(read_number(), 12);  // variable 7 holds 5, variable 5 holds 12
  EXPECT_EQ(read_number(), 49);
  EXPECT_EQ(read_number(), -1);  // no number: the x stays for the next reader
  EXPECT_EQ(next_word(), "x");
  EXPECT_EQ(read_number(), 2147483647);
  EXPECT_EQ(screen(), "");
}

TEST_F(ReaderTest, VariableNumberOutOfRange) {
  keyboard("60' rest\n8");
  EXPECT_EQ(read_number(), 0);
  EXPECT_EQ(screen(), "***Only user variables are 0-49...\n");
  EXPECT_EQ(read_number(), 8);  // the rest of the line was dropped
}

TEST_F(ReaderTest, OptionCharacters) {
  // Each option is read right after a word, as handlers do.
  keyboard("  *x\n\n= 5 y -7 $");
  read_option();
  EXPECT_EQ(option_char, '*');
  EXPECT_EQ(next_word(), "x");
  read_option();
  EXPECT_EQ(option_char, '=');
  EXPECT_EQ(read_number(), 5);
  read_option();
  EXPECT_EQ(option_char, 0);  // the y is pushed back
  EXPECT_EQ(next_word(), "y");
  read_option();
  EXPECT_EQ(option_char, '-');
  EXPECT_EQ(read_number(), 7);
  read_option();
  EXPECT_EQ(option_char, '$');
}

TEST_F(ReaderTest, WordBoundaries) {
  keyboard("abc,def a;b + x/y ABCdefghijklmnopqrstuvwxyz0123 z");
  EXPECT_EQ(next_word(), "abc");
  EXPECT_EQ(next_word(), ",def");
  EXPECT_EQ(next_word(), "a");
  EXPECT_EQ(next_word(), "<none>");
  EXPECT_EQ(next_word(), "b");
  EXPECT_EQ(next_word(), "+");
  EXPECT_EQ(next_word(), "x");
  EXPECT_EQ(next_word(), "/");
  EXPECT_EQ(next_word(), "y");
  EXPECT_EQ(next_word(), "abcdefghijklmnopqrstuvwx");
  EXPECT_EQ(current_char, ' ');
  EXPECT_EQ(next_word(), "z");
}

TEST_F(ReaderTest, DigitsEndTheFirstWordOfACommand) {
  keyboard("hold100 if(x) 5abc");
  at_command_start = 1;
  EXPECT_EQ(next_word(), "hold");
  EXPECT_EQ(read_number(), 100);
  at_command_start = 1;
  EXPECT_EQ(next_word(), "if");
  EXPECT_EQ(next_word(), "(x)");  // at_command_start cleared by the word reader
  at_command_start = 1;
  EXPECT_EQ(next_word(), "5abc");
  EXPECT_EQ(at_command_start, 0);
}

TEST_F(ReaderTest, CarriageReturnAndNulReadAsBlanks) {
  std::string text = "ab\rcd";
  text += '\0';
  text += "ef";
  keyboard(text);
  EXPECT_EQ(next_word(), "ab");
  EXPECT_EQ(next_word(), "cd");
  EXPECT_EQ(next_word(), "ef");
}

TEST_F(ReaderTest, RunArgumentsAndFileName) {
  dir.write("r.run", "%1 %2%3x %0 %9 %q;\n");
  keyboard(" r.run Alpha BETA;");
  ASSERT_EQ(open_command_file("run", false), 1);
  EXPECT_EQ(screen(), "Reading r.run...\nArguments: Alpha BETA \n");
  EXPECT_EQ(next_word(), "alpha");  // folded when read
  EXPECT_EQ(next_word(), "beta");   // an argument ends with a blank
  EXPECT_EQ(next_word(), "x");      // a missing argument is a blank
  EXPECT_EQ(next_word(), "r.run");
  EXPECT_EQ(next_word(), "q");      // %9 is a blank; "%" before q is dropped
  keep_case = 1;
  EXPECT_EQ(next_word(), "<none>");
}

TEST_F(ReaderTest, RunArgumentsKeepCaseWhenTheReaderDoes) {
  dir.write("r.run", "%1;\n");
  keyboard(" r.run MiXed;");
  ASSERT_EQ(open_command_file("run", false), 1);
  keep_case = 1;
  EXPECT_EQ(next_word(), "MiXed");
  keep_case = 0;
}

// A file name keeps its case through the reader's expansions: a variable's
// value and a run argument join the text around them (no blank after
// them), an apostrophe text that names no variable is read as typed, and
// inside double quotes nothing is expanded.
TEST_F(ReaderTest, FileNamesKeepCaseThroughExpansions) {
  name_var(3, "n", 7);
  dir.write("r.run", "'N'x/Run'n'.tvo 'Dir'/A.tvo \"Q 'n' %1\" /%1 /%1/ ;\n");
  keyboard(" r.run Tmp;");
  ASSERT_EQ(open_command_file("run", false), 1);
  screen();
  char name[FILE_NAME_MAX + 1];
  const char* const want[] = {"7x/Run7.tvo", "'Dir'/A.tvo", "Q 'n' %1", "/Tmp", "/Tmp/"};
  for (const char* w : want) {
    // As the commands do it: the option first, then the name.
    ASSERT_EQ(read_file_option(), 1);
    EXPECT_EQ(option_char, 0) << w;
    ASSERT_EQ(read_file_name(name), 1) << w;
    EXPECT_STREQ(name, w);
  }
  EXPECT_EQ(read_file_name(name), 0);  // the ";"
  EXPECT_EQ(keep_case, 0);              // given back
  EXPECT_EQ(screen(), "");
}

// The character the option reader gives back keeps its case for the name;
// when no name is read after all, the next word folds it as usual.
TEST_F(ReaderTest, CharacterGivenBackForANameKeepsItsCase) {
  keyboard(" My.tvo /Abs  Next; \"Quoted Name\"x");
  char name[FILE_NAME_MAX + 1];
  ASSERT_EQ(read_file_option(), 1);
  ASSERT_EQ(read_file_name(name), 1);
  EXPECT_STREQ(name, "My.tvo");
  ASSERT_EQ(read_file_option(), 1);
  EXPECT_EQ(option_char, 0);
  ASSERT_EQ(read_file_name(name), 1);
  EXPECT_STREQ(name, "/Abs");
  ASSERT_EQ(read_file_option(), 1);
  EXPECT_EQ(option_char, 0);
  EXPECT_EQ(next_word(), "next");
  EXPECT_EQ(next_word(), "<none>");
  // A character right after the closing quote is left for the next reader.
  ASSERT_EQ(read_file_name(name), 1);
  EXPECT_STREQ(name, "Quoted Name");
  EXPECT_EQ(next_word(), "x");
}

TEST_F(ReaderTest, FileNamesInUseAreRefused) {
  dir.write("f.tvo", "x;\n");
  keyboard(" f.tvo;");
  ASSERT_EQ(open_command_file("procedure", false), 1);
  screen();
  EXPECT_EQ(check_file_free("f.tvo"), 0);
  EXPECT_EQ(screen(), "ERROR reading f.tvo:\n***Can't share open files: f.tvo is input file 1\n");
  EXPECT_EQ(inputs.open_files, 0);
  EXPECT_EQ(check_file_free("f.tvo"), 1);
  std::strcpy(out.output_name, "o.txt");
  status_flags |= output_file_open;
  EXPECT_EQ(check_not_written("o.txt"), 0);
  EXPECT_EQ(screen(), "***Can't share open files: o.txt is output file\n");
  status_flags &= ~output_file_open;
  std::strcpy(out.tree_file_name, "t.tre");
  status_flags |= tree_file_open;
  EXPECT_EQ(check_not_written("t.tre"), 0);
  EXPECT_EQ(screen(), "***Can't share open files: t.tre is 'tsave' file\n");
  status_flags &= ~tree_file_open;
  EXPECT_EQ(check_not_written("t.tre"), 1);
}

TEST_F(ReaderTest, MessagePrintsVariables) {
  user_vars[5] = 12;
  user_vars[6] = 5;
  name_var(9, "count", -3);  // an expansion text ends with a blank
  keyboard("total 5' trees 6\" x 60' 'count' .,end;");
  cmd_message();
  EXPECT_EQ(screen(), " total 12  trees 12  x 60'' -3  ;end\n");
}

TEST_F(ReaderTest, ErrorMessagesOfEveryCode) {
  struct Row {
    int code;
    int number;  // trees held (4, 18) or taxa (13, 22)
    const char* message;
  };
  const Row rows[] = {
      {-1, 0, "***thing: no command\n"},
      {0, 0, ""},
      {1, 0, "***EOF reading file\n"},
      {2, 0, "***Can't open thing\n"},
      {3, 0, "***Wrong argument: '='\n"},
      {4, 7, "***7 trees in memory, can't store more\n"},
      {6, 0, "***Matrix with no characters?\n"},
      {7, 0, "***Too few taxa\n"},
      {8, 0, "***No current tree\n"},
      {9, 0, "***Wrong character number:"},
      {10, 0, "***Can't set prior weight more than 100\n"},
      {11, 0, "***Must read data\n"},
      {12, 0, "***Error in terminals: "},
      {13, 10, "***Largest node is 17\n"},
      {14, 0, "***Number expected\n"},
      {15, 0, "***Steps within terminals, max=30\n"},
      {16, 0, "***Error in parentheses\n"},
      {17, 0, "***No trees in memory\n"},
      {18, 7, "***Only 7 trees in memory\n"},
      {19, 0, "***Concavity must lie between 1 and 6\n"},
      {20, 0, "***No tree defined as reference\n"},
      {21, 0, "***No trees to swap\n"},
      {22, 10, "***Only nodes 10-17 can be constrained\n"},
      {23, 0, "***No constraints defined\n"},
      {24, 0, "***Can't use both '*' and '/' as arguments\n"},
      {25, 0, "***No 'max' search has been aborted\n"},
      {26, 0, "***Can't share open files: "},
      {27, 0, "***Character names undefined\n"},
      {28, 0, "***Not enough memory available for looping commands...\n"},
      {5, 0, "***Data set too big\n"},
  };
  keyboard("");
  current_char = '\n';
  int saved_ntrees = store.ntrees, saved_ntax = matrix.ntax, saved_nchar = matrix.nchar;
  store.ntrees = 7;
  matrix.ntax = 10;
  matrix.nchar = 3;
  const uint32_t kept = tree_file_open | output_file_open | collapse_unsupported;
  status_flags = kept | matrix_loaded | has_current_tree | ref_defined;
  for (const Row& r : rows) {
    std::strcpy(word, "thing");
    option_char = '=';
    screen();
    EXPECT_EQ(report_error(static_cast<Err>(r.code), r.number), 0);
    EXPECT_EQ(screen(), r.message) << "code " << r.code;
  }
  // The messages take their numbers from the argument, not from the store
  // or the matrix, and code 5 only reports.
  EXPECT_EQ(matrix.ntax, 10);
  EXPECT_EQ(store.ntrees, 7);
  // Forgetting the matrix after it (what allocate_data does when memory
  // runs out) keeps the open files and poly.
  forget_matrix();
  EXPECT_EQ(matrix.ntax, 0);
  EXPECT_EQ(matrix.nchar, 0);
  EXPECT_EQ(status_flags, kept);
  status_flags = collapse_unsupported;
  store.ntrees = saved_ntrees;
  matrix.ntax = saved_ntax;
  matrix.nchar = saved_nchar;
}

TEST_F(ReaderTest, ErrorResetsTheReader) {
  // The dropped rest of the line is not expanded: no lookup of "ptr", whose
  // value names no variable.
  name_var(4, "ptr", 77);
  keyboard("rest \"ptr\" of the line\nnext");
  mute = 1;
  keep_case = 1;
  quotes_literal = 1;
  settings.timing = 1;
  status_flags |= procedure_file;
  set_prompt("xyz >");
  current_char = ' ';
  report_error(Err::NumberExpected);
  EXPECT_EQ(mute, 2);  // the message got through
  EXPECT_EQ(keep_case, 0);
  EXPECT_EQ(quotes_literal, 0);
  EXPECT_EQ(settings.timing, 2);
  EXPECT_EQ(status_flags & procedure_file, 0u);
  EXPECT_STREQ(prompt, ">");
  EXPECT_EQ(current_char, '\n');
  mute = 0;
  EXPECT_EQ(screen(), "***Number expected\n");
  EXPECT_EQ(next_word(), "next");
}

// The table in test order, with the shortest abbreviation of each name.
TEST(CommandTable, OrderAndShortestAbbreviations) {
  const char* table[][2] = {
      {"mv", "m"},          {"hold", "h"},       {"keep", "k"},        {"nixwts", "n"},
      {"do", "d"},          {"procedure", "p"},  {"tplot", "t"},       {"vplot", "v"},
      {"sv", "s"},          {"ksv", "ks"},       {"screen", "sc"},     {"sort", "so"},
      {"suboptimal", "su"}, {"fit", "f"},        {"length", "l"},      {"change", "c"},
      {"apo", "a"},         {"cmp", "cm"},       {"cread", "cr"},      {"cmap", "cma"},
      {"mono", "mo"},       {"steps", "st"},     {"duplicate", "du"},  {"discard", "di"},
      {"node", "no"},       {"nighbor", "nig"},  {"nelsen", "ne"},     {"inters", "i"},
      {"vnelsen", "vn"},    {"nread", "nr"},     {"pause", "pa"},      {"pack", "pac"},
      {"poly", "po"},       {"ambiguous", "am"}, {"xread", "x"},       {"dread", "dr"},
      {"force", "fo"},      {"max", "ma"},       {"jump", "j"},        {"find", "fin"},
      {"swap", "sw"},       {"mswap", "ms"},     {"altswap", "al"},    {"tswap", "ts"},
      {"sswap", "ss"},      {"cnames", "cn"},    {"ccode", "cc"},      {"ncode", "nc"},
      {"tread", "tr"},      {"txascii", "tx"},   {"whennig", "w"},     {"watch", "wa"},
      {"report", "r"},      {"resample", "res"}, {"sresample", "sr"},  {"run", "ru"},
      {"ranswap", "ra"},    {"rseed", "rs"},     {"put", "pu"},        {"get", "g"},
      {"generate", "gen"},  {"help", "he"},      {"del", "de"},        {"view", "vi"},
      {"ref", "ref"},       {"minimum", "mi"},   {"empezar", "e"},     {"search", "se"},
      {"message", "me"},    {"exjak", "ex"},     {"mexjak", "mex"},    {"estimate", "es"},
      {"excomp", "exc"},    {"output", "o"},     {"best", "b"},        {"jbremer", "jb"},
      {"bsupport", "bs"},   {"tsupport", "tsu"}, {"break", "br"},      {"bound", "bo"},
      {"mult", "mu"},       {"mute", "mut"},     {"cls", "cl"},        {"zzz", "z"},
      {"quit", "quit"},     {"naked", "na"},     {"kollswap", "ko"},   {"fsupport", "fs"},
      {"unique", "u"},      {"uconst", "uc"},    {"qcollapse", "q"},   {"import", "im"},
      {"export", "exp"},
  };
  const int n = sizeof table / sizeof table[0];
  ASSERT_EQ(n, 93);
  ASSERT_EQ(CommandTableSize, 93);
  at_command_start = 0;
  settings.timing = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_STREQ(CommandTable[i].name, table[i][0]) << "entry " << i;
    std::strcpy(word, table[i][1]);
    EXPECT_EQ(find_command(0), i) << table[i][1];
    EXPECT_STREQ(word, table[i][0]);
    // The full name and the name with an option character reach it too.
    std::strcpy(word, table[i][0]);
    EXPECT_EQ(find_command(0), i) << table[i][0];
    if (i != 84) {  // quit is accepted only as the bare word
      std::snprintf(word, sizeof word, "%s*", table[i][0]);
      EXPECT_EQ(find_command(0), i) << table[i][0] << "*";
    }
    // One letter less reaches an earlier entry (or none).
    size_t len = std::strlen(table[i][1]);
    if (len > 1) {
      std::memcpy(word, table[i][1], len - 1);
      word[len - 1] = 0;
      int j = find_command(0);
      EXPECT_TRUE(j != i) << table[i][1] << " shortened";
    }
  }
}

TEST(CommandTable, WordsThatAreNotAbbreviations) {
  at_command_start = 0;
  settings.timing = 0;
  for (const char* w : {"holds", "lo", "qui", "quitt", "zzzz", "dat", "progseed", "if", "tavo", "all", "*"}) {
    std::strcpy(word, w);
    EXPECT_EQ(find_command(0), -1) << w;
  }
  std::strcpy(word, "data");
  EXPECT_EQ(find_command(0), DATA_WORD);
  std::strcpy(word, "hold.");
  EXPECT_EQ(find_command(0), 1);
  std::strcpy(word, "qu");
  EXPECT_EQ(find_command(0), -1);
  std::strcpy(word, "m");
  EXPECT_EQ(find_command(1), 20);  // past mv (as after an mv sub-command), "m" is mono
}

TEST(RandomGenerator, SameSeedSameNumbers) {
  random_seed(1);
  const int first[] = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086};
  for (int v : first) EXPECT_EQ(random_draw(), v);
  // Against the defining recurrence, from another seed.
  uint32_t state = 123456789u;
  random_seed(state);
  for (int i = 0; i < 1000; ++i) {
    state = state * 1103515245u + 12345u;
    ASSERT_EQ(random_draw(), static_cast<int>((state >> 16) & 0x7FFF));
  }
  EXPECT_EQ(random_state(), state);
}

}  // namespace
