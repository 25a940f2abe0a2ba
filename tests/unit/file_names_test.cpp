// File names, run by the real program: every command that reads a file name
// takes a path (into a subdirectory, "../", absolute, quoted with blanks, in
// capitals) and shows it as typed; the options before and after the name
// keep their meaning; bad names are refused without opening anything; and
// stored names are compared and shown whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "io/reader.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The expected texts below depend on this data: five taxa, three characters and three trees in
// memory, the last of them current. So "sv*" reports 3 trees, while plain "sv" saves 1, the third,
// as "(0 (3 (1 (2 4 ))))". The names a to e appear in the saved trees after "sv[". Changing the
// number or order of the trees means changing those expectations too.
const std::string kTrees =
    "xread 3 5 a 000 b 011 c 111 d 100 e 110;\n"
    "tread (0 ((1 2) (3 4))) * (0 (1 (2 (3 4)))) * (0 (3 (1 (2 4))));\n";
// Start of a tree file. The tests look for it as part of the file's text, so whatever follows it
// is checked only where a row adds more.
const std::string kHeader = "tread\n'trees from TAVO'\n";

// A run's directories: ROOT/work is the working directory, with work/sub and
// "work/My Files" below it, and ROOT/abs for absolute names.
struct Place {
  // Declared as a member, so its path is ready before the constructor body makes the directories
  // under it. Each Place has its own, and files from one run can't be seen by the next.
  TempDir dir;
  // create_directories also makes missing parents, so the first call creates work itself. With
  // work one level below the root, a "../" name still lands inside the temporary directory.
  Place() {
    fs::create_directories(work() + "/sub");
    fs::create_directories(work() + "/My Files");
    fs::create_directories(dir.path + "/abs");
  }
  std::string work() const { return dir.path + "/work"; }
  // A path relative to the working directory, made absolute.
  std::string at(const std::string& relative) const {
    // rfind with position 0 can match only at the start, so this asks whether the name begins with
    // "/". Other names are joined to work: "../Old.tre" becomes ROOT/work/../Old.tre, which is
    // ROOT/Old.tre.
    return relative.rfind('/', 0) == 0 ? relative : work() + "/" + relative;
  }
  // Makes the parent directories first, so a table may name a file in a directory that does not
  // exist yet; the deep names in StoredNamesAreWhole need this. The stream is a temporary, closed
  // at the end of the statement, so the text is on disk before the program starts.
  void write(const std::string& relative, const std::string& text) const {
    fs::create_directories(fs::path(at(relative)).parent_path());
    std::ofstream(at(relative), std::ios::binary) << text;
  }
  // Adds the final "zzz;" so that the tables leave it out. A script must end with a newline,
  // because an error drops the rest of its line and would take "zzz;" with it.
  RunResult run(const std::string& script) const { return run_tavo(script + "zzz;\n", {}, work(), 30); }
};

// Lines of `got` (after the banner) that must contain `want` in this order.
std::string missing_lines(const std::vector<std::string>& want, const std::string& out) {
  // Returns an empty string on success, or else the first line not found with the whole output, so
  // that EXPECT_EQ against "" prints a useful report. Other lines may stand between the wanted
  // ones.
  std::vector<std::string> got = lines_of(after_banner(out));
  size_t pos = 0;
  for (const std::string& w : want) {
    // Lines are compared whole, so a wanted line must include the ">" prompt or leading blank the
    // program prints with it.
    size_t p = pos;
    while (p < got.size() && got[p] != w) ++p;
    if (p == got.size()) return "missing line: [" + w + "]\noutput:\n" + after_banner(out);
    // Starts the next search after the match, so one printed line can't serve two wanted ones:
    // "Reading screen..." listed twice must be printed twice.
    pos = p + 1;
  }
  return "";
}

// One way of writing the name of a file called `base`: the text typed, the
// name the messages show, and where the file is (relative to the working
// directory, or absolute).
struct Form {
  const char* what;
  // Kept as three functions because the texts can differ. With a blank in the name, the quotes are
  // typed but not shown; "./-Data.tvo" is typed and shown with its "./", but the file is
  // "-Data.tvo". The Place is passed at each call because an absolute name depends on that run's
  // root.
  std::function<std::string(const Place&, const std::string&)> typed, shown, path;
};

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF, which a plain char may hold.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const std::vector<Form>& forms() {
  using P = const Place&;
  using S = const std::string&;
  // Built once and shared; the lambdas capture nothing, so they hold no reference to a Place that
  // is gone. The "-" form has "./" before it because a bare "-" after a command is read as an
  // option. The last form puts characters that could end a word or be options inside the name,
  // giving "sub/a-b+c=d[e]*$!<>,Data.tvo".
  static const std::vector<Form> all = {
      {"subdirectory", [](P, S b) { return "sub/" + b; }, [](P, S b) { return "sub/" + b; },
       [](P, S b) { return "sub/" + b; }},
      {"parent", [](P, S b) { return "../" + b; }, [](P, S b) { return "../" + b; },
       [](P, S b) { return "../" + b; }},
      {"absolute", [](P p, S b) { return p.dir.path + "/abs/" + b; },
       [](P p, S b) { return p.dir.path + "/abs/" + b; }, [](P p, S b) { return p.dir.path + "/abs/" + b; }},
      {"quoted with a blank", [](P, S b) { return "\"My Files/" + b + "\""; },
       [](P, S b) { return "My Files/" + b; }, [](P, S b) { return "My Files/" + b; }},
      {"capitals", [](P, S b) { return upper(b); }, [](P, S b) { return upper(b); },
       [](P, S b) { return upper(b); }},
      {"dot and dash", [](P, S b) { return "./-" + b; }, [](P, S b) { return "./-" + b; },
       [](P, S b) { return "-" + b; }},
      {"word-ending characters", [](P, S b) { return "sub/a-b+c=d[e]*$!<>," + b; },
       [](P, S b) { return "sub/a-b+c=d[e]*$!<>," + b; }, [](P, S b) { return "sub/a-b+c=d[e]*$!<>," + b; }},
  };
  return all;
}

// A command that reads a file name: the script around the name, what the
// file holds before the run (input files), the lines the program prints
// ("NAME" stands for the name as shown) and what the file holds afterwards
// (written files).
struct Reader {
  const char* command;
  // The options belong to these texts: "sv* " has its star before the name, and "run" has its
  // arguments after it. For written files, "after" must also close the file, with "output/;" or
  // "sv/;", before the test reads it.
  std::string before, after;  // the script is before + name + after
  // Also selects the kind of check: when it is empty, the test creates no file beforehand and
  // looks for the written one afterwards.
  std::string content;        // an input file's text; empty for written files
  std::vector<std::string> lines;
  std::string written;        // text the written file must contain
};

const std::vector<Reader>& readers() {
  // Command files end with "proc/;" to give reading back to the keyboard, where the rest of the
  // script waits; the file for "view" is plain text and needs none. "sv+" saves 0 trees, so its
  // file has a lone ";" after the header where the trees would be.
  static const std::vector<Reader> all = {
      {"procedure", "proc ", ";\n", "message procedure read;\nproc/;\n",
       {">---procedure", "Reading NAME...", " procedure read", "Reading screen..."}, ""},
      {"do", "do ", ";\n", "message do read;\nproc/;\n", {">---do", "Reading NAME...", " do read"}, ""},
      {"run", "run ", " Alpha beta;\n", "message run got %1 %2;\nproc/;\n",
       {">---run", "Reading NAME...", "Arguments: Alpha beta ", " run got Alpha  beta "}, ""},
      {"view", "view ", ";\n", "Viewed Text\n", {">---view", "Viewed Text"}, ""},
      {"output", "output ", ";\nmessage Into File;\noutput/;\n", "",
       {">---output", "Outputting to NAME", ">---message", ">---output", "Outputting to screen"}, " Into File\n"},
      {"output=", kTrees + "output= ", ";\nmessage Replaced;\noutput/;\n", "", {"Outputting to NAME"}, " Replaced\n"},
      {"sv", kTrees + "sv ", ";\nsv/;\n", "", {"Opening NAME", "saving current tree...", "1 trees saved to NAME..."},
       kHeader + "(0 (3 (1 (2 4 ))));\nproc-;\n"},
      {"sv*", kTrees + "sv* ", ";\nsv/;\n", "", {"Opening NAME", "saving 3 memory trees...", "3 trees saved to NAME..."},
       kHeader},
      {"sv=", kTrees + "sv= ", ";\nsv;\nsv/;\n", "", {"Opening NAME", "saving current tree...", "1 trees saved to NAME..."},
       kHeader},
      {"sv+", kTrees + "sv+ ", ";\nsv/;\n", "", {"Opening NAME", "0 trees saved to NAME..."}, kHeader + ";\nproc-;\n"},
      {"ksv", kTrees + "ksv ", ";\nsv/;\n", "", {"Opening NAME", "saving current tree...", "1 trees saved to NAME..."},
       kHeader},
      {"inters", kTrees + "inters ", ";\nsv/;\n", "", {">---inters", "Opening NAME", "1 trees saved to NAME..."},
       kHeader},
      {"inters-", kTrees + "inters-3 ", ";\nsv/;\n", "", {">---inters", "Opening NAME", "1 trees saved to NAME..."},
       kHeader},
      {"inters=", kTrees + "inters= ", ";\nsv/;\n", "", {">---inters", "Opening NAME", "1 trees saved to NAME..."},
       kHeader},
  };
  return all;
}

// Replaces the first "NAME" only, which is enough because no line in the table has two. Lines
// without it come back unchanged.
std::string with_name(std::string line, const std::string& name) {
  size_t p = line.find("NAME");
  if (p != std::string::npos) line.replace(p, 4, name);
  return line;
}

// Runs each command with each form of name, 14 by 7, or 98 runs of the program. The file's place
// comes from the form and not from the output, so a name shown correctly but opened elsewhere
// fails.
TEST(FileNames, EveryReaderTakesEveryFormOfName) {
  for (const Reader& r : readers()) {
    for (const Form& f : forms()) {
      // A new directory for each pair keeps written files from existing already; otherwise the
      // overwrite question would come up and take its answer from the script.
      Place place;
      // Mixed case on purpose: ordinary words are folded to lower case by the reader, and a folded
      // name would no longer match the message or the file.
      const std::string base = "Data.tvo";
      const std::string path = place.at(f.path(place, base));
      if (!r.content.empty()) place.write(f.path(place, base), r.content);
      RunResult run = place.run(r.before + f.typed(place, base) + r.after);
      std::vector<std::string> want;
      for (const std::string& l : r.lines) want.push_back(with_name(l, f.shown(place, base)));
      // Placed before the checks because it labels only failures that come after it in this scope.
      SCOPED_TRACE(std::string(r.command) + ", name " + f.what + ": " + f.typed(place, base));
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(missing_lines(want, run.out), "");
      // Error messages begin with "***", so this catches an error that was printed between the
      // expected lines.
      EXPECT_FALSE(contains(run.out, "***")) << after_banner(run.out);
      if (r.content.empty()) {
        // ASSERT leaves the whole test here, so a missing file also skips the remaining pairs.
        ASSERT_TRUE(fs::exists(path)) << path;
        EXPECT_TRUE(contains(read_file(path), r.written)) << read_file(path);
      }
    }
  }
}

struct Script {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // name (relative), text
  std::string script;                                       // "ROOT" stands for the run's root
  std::vector<std::string> lines;                           // "ROOT" likewise
  // May be left out of a row when no file is to be checked. The same file may be listed more than
  // once, to look for several texts in it.
  std::vector<std::pair<std::string, std::string>> results = {};  // file, text it must contain
};

std::string with_root(std::string s, const std::string& root) {
  // Replaces each occurrence, searching from the beginning every time, so the loop ends only if
  // the root path does not itself contain "ROOT".
  for (size_t p; (p = s.find("ROOT")) != std::string::npos;) s.replace(p, 4, root);
  return s;
}

// A batch run exits 1 exactly when it reported an error.
int status_for(const std::string& out) {
  // The end-of-input message also begins with "***" but does not count as an error. Removing just
  // its three stars hides it from the check below, and since the search text includes the stars,
  // the same message is not found again. An output with "***Wrong argument: '.'" still gives 1.
  std::string rest = after_banner(out);
  for (size_t p; (p = rest.find("***End of file for standard input !!")) != std::string::npos;) rest.erase(p, 3);
  return contains(rest, "***") ? 1 : 0;
}

// Each row gets its own directory, with its files written before the run. The expected exit status
// is worked out from the output, so rows don't state it; a row that expects an error has to list
// its message.
void run_scripts(const std::vector<Script>& table) {
  for (const Script& c : table) {
    Place place;
    SCOPED_TRACE(c.what);
    // ROOT is replaced in the file's name but not in its text, so a command file can't use it.
    for (auto& [name, text] : c.files) place.write(with_root(name, place.dir.path), text);
    RunResult run = place.run(with_root(c.script, place.dir.path));
    std::vector<std::string> want;
    for (const std::string& l : c.lines) want.push_back(with_root(l, place.dir.path));
    EXPECT_EQ(run.status, status_for(run.out));
    EXPECT_EQ(missing_lines(want, run.out), "");
    for (auto& [name, text] : c.results) {
      std::string path = place.at(with_root(name, place.dir.path));
      EXPECT_TRUE(contains(read_file(path), with_root(text, place.dir.path))) << path << ":\n" << read_file(path);
    }
  }
}

TEST(FileNames, OptionsKeepTheirMeaningAroundNames) {
  // Used to show that a file left with "proc-" is resumed where it stopped. The first reading
  // prints " one" and returns to the screen; the next prints " two", not " one" again, and then
  // "proc/ ;" closes the file.
  const std::string back = "message one;\nproc-;\nmessage two;\nproc/ ;\n";
  // Some rows carry state from one command to the next. After "sv[", "sv*" saves 3 trees with
  // names; after "sv]", "sv" adds 1 with numbers to the same open file, so closing reports 4. In
  // the overwrite row, "y" accepts at once, "qy" brings the question twice because q is no answer,
  // and "n" keeps the old file, so the message appears on the screen.
  run_scripts({
      {"proc- leaves a file named by a path, proc* goes back, proc/ ; closes it",
       {{"sub/A.tvo", back}},
       "proc sub/A.tvo;\nproc*;\n",
       {"Reading sub/A.tvo...", " one", "Reading screen...", ">---procedure", "Reading sub/A.tvo...", " two",
        "Reading screen..."}},
      {"naming an open file again resumes it, compared by its whole path",
       {{"sub/A.tvo", back}},
       "proc sub/A.tvo;\nproc sub/A.tvo;\n",
       {"Reading sub/A.tvo...", " one", "Reading screen...", "Reading sub/A.tvo...", " two"}},
      {"proc/; proc/ ; proc-; at the keyboard, and '.' or '+' before ';' are options",
       {},
       "proc/;\nproc/ ;\nproc-;\nproc .;\nproc +;\n",
       {">---procedure", "Reading screen...", ">---procedure", "Reading screen...", ">---procedure",
        "Reading screen...", ">---procedure", "***Wrong argument: '.'", ">---procedure", "***Wrong argument: '+'"}},
      {"a path right after the command word, without a blank",
       {{"ROOT/abs/N.tvo", "message no blank;\nproc/;\n"}},
       "procROOT/abs/N.tvo;\n",
       {"Reading ROOT/abs/N.tvo...", " no blank"}},
      {"a file whose name starts with a dot",
       {{".Hidden.tvo", "message hidden;\nproc/;\n"}},
       "proc .Hidden.tvo;\n",
       {"Reading .Hidden.tvo...", " hidden"}},
      {"sv* then an absolute name; sv/ with and without a blank; sv/ with the file closed prints nothing",
       {},
       kTrees + "sv* ROOT/abs/All.tre;\nsv/ ;\nsv/;\nmessage end;\n",
       {">---sv", "Opening ROOT/abs/All.tre", "saving 3 memory trees...", ">---sv",
        "3 trees saved to ROOT/abs/All.tre...", ">---sv", ">---message", " end"}},
      {"an absolute name right after sv is the name, not sv/",
       {},
       kTrees + "svROOT/abs/S.tre;\nsv/;\n",
       {"Opening ROOT/abs/S.tre", "saving current tree...", "1 trees saved to ROOT/abs/S.tre..."}},
      {"sv[ and sv] around names",
       {},
       kTrees + "sv[;\nsv* ../Names.tre;\nsv];\nsv;\nsv/;\n",
       {"Trees will be saved using taxon names...", "Opening ../Names.tre", "saving 3 memory trees...",
        "Trees will be saved using taxon numbers...", "saving current tree...", "4 trees saved to ../Names.tre..."},
       {{"../Names.tre", "(a ((b c )(d e )))*\n"}, {"../Names.tre", "*\n(0 (3 (1 (2 4 ))));\nproc-;\n"}}},
      {"output- output; output/ with an output file named by a path",
       {},
       "output sub/O.txt;\noutput-;\nmessage on screen;\noutput;\nmessage in file;\noutput/;\n",
       {"Outputting to sub/O.txt", "Outputting to screen", " on screen", "Outputting to sub/O.txt",
        "Outputting to screen"},
       {{"sub/O.txt", " in file\n"}}},
      {"the overwrite question takes the keys after a path or a quoted name",
       {{"../Old.tre", "old\n"}, {"My Files/O d.tre", "old\n"}, {"../Old.txt", "old\n"}},
       kTrees + "sv ../Old.tre y;\nsv/;\nsv \"My Files/O d.tre\" qy;\nsv/;\noutput ../Old.txt n;\nmessage screen;\n",
       {"../Old.tre exists. Overwrite? ", "Opening ../Old.tre", "1 trees saved to ../Old.tre...",
        "My Files/O d.tre exists. Overwrite? ", "My Files/O d.tre exists. Overwrite? ", "Opening My Files/O d.tre",
        "1 trees saved to My Files/O d.tre...", "../Old.txt exists. Overwrite? ", ">---message", " screen"},
       {{"../Old.txt", "old\n"}, {"../Old.tre", kHeader}}},
      {"run arguments follow a quoted name",
       {{"My Files/R R.run", "message %1 %2 %0;\nproc/;\n"}},
       "run \"My Files/R R.run\" One Two;\n",
       {"Reading My Files/R R.run...", "Arguments: One Two ", " One  Two  My Files/R R.run "}},
      {"run arguments and %0 join the text around them in a name",
       {{"R.run", "do sub/%1.tvo;\nview %0.txt;\nproc/;\n"},
        {"sub/Inner.tvo", "message inner;\nproc/;\n"},
        {"R.run.txt", "Viewed R\n"}},
       "run R.run Inner;\n",
       {"Reading sub/Inner.tvo...", " inner", "Reading R.run...", "---view", "Viewed R"}},
      {"inside double quotes % is itself",
       {{"F.tvo", "do \"sub/100%1.tvo\";\nproc/;\n"}, {"sub/100%1.tvo", "message percent;\nproc/;\n"}},
       "proc F.tvo;\n",
       {"Reading sub/100%1.tvo...", " percent"}},
      {"an empty quoted name is no name",
       {},
       kTrees + "proc \"\";\nsv \"\";\noutput \"\";\nmessage screen;\n",
       {">---procedure", "Reading screen...", ">---sv", "***Give filename...", ">---output", ">---message", " screen"}},
      {"automatic .run files: the word with its case as typed, else in lower case",
       {{"Xyz.run", "message cased %1;\nproc/;\n"}, {"abc.run", "message lower;\nproc/;\n"}},
       "run[;\nXyz Q;\nABC;\nrun];\nXyz;\n",
       {">Reading Xyz.run...", "Arguments: Q ", " cased Q ", ">Reading abc.run...", " lower", ">---run",
        ">***xyz: no command"}},
  });
}

TEST(FileNames, BadNamesAreRefusedAndNothingIsOpened) {
  // One character above the limit, while "longest" below is exactly at it. Together they fix the
  // boundary: the first is refused by the reader, the second gets as far as the attempt to open
  // it.
  const std::string too_long(FILE_NAME_MAX + 1, 'L');
  const std::string longest(FILE_NAME_MAX, 'L');
  // Built from the real length and limit, so it follows a change of FILE_NAME_MAX. The quoted row
  // doubles the name and expects 2 * (FILE_NAME_MAX + 1), which shows that counting goes on past
  // the limit.
  const std::string refusal = "***File name too long (" + std::to_string(too_long.size()) +
                              " characters, the maximum is " + std::to_string(FILE_NAME_MAX) + ")";
  // Commands that follow a refusal are on new lines, because the error drops the rest of its own
  // line. A message printed on the screen after a refused "output" shows that the output was not
  // redirected; " keyboard" in the last row shows that reading returned there after the command
  // file was closed.
  run_scripts({
      {"missing files are named as typed",
       {},
       "proc ../Missing.tvo;\ndo \"My Files/No Such.tvo\";\nrun ROOT/abs/None.run x;\nview sub/Gone.TXT;\n",
       {"***Can't open ../Missing.tvo", "***Can't open My Files/No Such.tvo", "***Can't open ROOT/abs/None.run",
        "***Can't open sub/Gone.TXT"}},
      {"files that cannot be created are named as typed",
       {},
       kTrees + "output NoDir/X.txt;\nsv NoDir/X.tre;\ninters ../NoDir/I.tre;\n",
       {"***Can't create output file NoDir/X.txt; output stays on the screen", "***Can't create tree file NoDir/X.tre",
        "***Can't create tree file ../NoDir/I.tre"}},
      {"a name one character too long is refused by every reader; nothing is opened",
       {},
       kTrees + "proc " + too_long + ";\ndo " + too_long + ";\nrun " + too_long + " a;\nview " + too_long +
           ";\noutput " + too_long + ";\nmessage on screen;\nsv " + too_long + ";\nksv* " + too_long + ";\nsv= " +
           too_long + ";\ninters " + too_long + ";\nsv/;\nmessage end;\n",
       {">---procedure", refusal, ">---do", refusal, ">---run", refusal, ">---view", refusal, ">---output", refusal,
        ">---message", " on screen", ">---sv", refusal, ">---ksv", refusal, ">---sv", refusal, ">---inters", refusal,
        ">---sv", ">---message", " end"}},
      {"a quoted name that is too long is counted whole",
       {},
       "view \"" + too_long + too_long + "\";\n",
       {"***File name too long (" + std::to_string(2 * too_long.size()) + " characters, the maximum is " +
        std::to_string(FILE_NAME_MAX) + ")"}},
      {"the longest name is read whole (the system then refuses it)",
       {},
       "view " + longest + ";\n",
       {"***Can't open " + longest}},
      {"a quote left open before ';' or the end of the line",
       {},
       kTrees + "proc \"abc;\nview \"abc\nsv \"x.tre\nsv/;\nmessage end;\n",
       {">---procedure", "***File name without its closing quote", ">---view", "***File name without its closing quote",
        ">---sv", "***File name without its closing quote", ">---sv", ">---message", " end"}},
      {"a refusal in a command file names the file and closes it",
       {{"sub/F.tvo", "view " + too_long + ";\nmessage not here;\nproc/;\n"}},
       "proc sub/F.tvo;\nmessage keyboard;\n",
       {"Reading sub/F.tvo...", "---view", "ERROR reading sub/F.tvo:", refusal, ">---message", " keyboard"}},
  });
}

TEST(FileNames, StoredNamesAreWhole) {
  // Longer than any of the old fixed-size buffers.
  std::string deep;
  // Eight parts of 11 characters, such as "Directory0/", make a prefix of 88, so the names differ
  // only after that point.
  for (int i = 0; i < 8; ++i) deep += "Directory" + std::to_string(i) + "/";
  // In the second row, a.txt is the output file and b.txt shares its long prefix: b.txt must be
  // shown and a.txt refused, so comparing only the beginnings would fail. Writing b.txt beforehand
  // also creates the directory that "output" and "sv" need. "output/;" then closes a.txt but
  // leaves t.tre open, so the last two commands are refused because of the tree file.
  run_scripts({
      {"a long command file name in Reading, ERROR reading and %0",
       {{deep + "Bad.tvo", "message %0;\nnonsense;\n"}},
       "do " + deep + "Bad.tvo;\n",
       {"Reading " + deep + "Bad.tvo...", " " + deep + "Bad.tvo ", "ERROR reading " + deep + "Bad.tvo:",
        "***nonsense: no command"}},
      {"names in use are compared whole",
       {{deep + "b.txt", "Second File\n"}},
       kTrees + "output " + deep + "a.txt;\nview " + deep + "b.txt;\nview " + deep + "a.txt;\nsv " + deep +
           "t.tre;\noutput/;\noutput " + deep + "t.tre;\nproc " + deep + "t.tre;\n",
       {"Outputting to " + deep + "a.txt", "Second File", "***Can't share open files: " + deep + "a.txt is output file",
        "Opening " + deep + "t.tre", "***Can't share open files: " + deep + "t.tre is 'tsave' file",
        "***Can't share open files: " + deep + "t.tre is 'tsave' file"}},
      {"an open command file is refused by its whole name",
       {{deep + "In.tvo", "view " + deep + "In.tvo;\n"}},
       "proc " + deep + "In.tvo;\n",
       {"ERROR reading " + deep + "In.tvo:", "***Can't share open files: " + deep + "In.tvo is input file 1"}},
  });
}

}  // namespace
