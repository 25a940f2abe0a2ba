// help: built-in summaries and the search of the documentation file.
//
// The documentation file is read as a sequence of words separated by
// blanks, tabs and line ends; a word equal to the topic starts its section,
// which runs up to the next empty line.  Upper-case words are headings, so
// the text of a section writes command names in lower case.
#include "interp/help.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "io/output.h"
#include "io/reader.h"
#include "platform/console.h"

#ifndef TAVO_DOC_DIR
#define TAVO_DOC_DIR "/usr/local/share/doc/tavo"
#endif

namespace {

constexpr int TOPIC_MAX = 49;        // characters kept of the topic
constexpr int COMPARED_CHARS = 24;   // characters of a file word that count
constexpr int PAGE_LINES = 24;

const char* const OptionsText =
    "\n   Options:   ;        display list of commands and arguments\n"
    "              *        display generalities \n"
    "              =        show list of commands arranged by subject\n"
    "              /        show all commands and their options\n"
    "              xxx      display documentation for command 'xxx'\n"
    "              /xxx     show all options for command 'xxx'\n"
    "              +        display summary of programming options\n\n";

const char* const ScriptHeader =
    "\n\n                            TAKING DECISIONS\n"
    "  CHANGETREE X Y: move clade (or terminal) X as sister of Y\n"
    "  CONTINUE: automatically moves to next LOOP cycle.\n"
    "  ENDLOOP: interrupts loop.\n"
    "  IF(CONDITION) ACTION(S) END: execute if condition satisfied\n"
    "  IFNOT(CONDITION) ACTION(S) END: execute if condition NOT satisfied\n"
    "  ELSE ACTION(S) END: skip if preceding IF(NOT) executed, execute otherwise\n"
    "  INFORM: report (;) or not (-) progress of instructions.\n"
    "  LOOP N1+N2 N3: do a loop, from N1 to N3, increasing/decreasing by N2.\n"
    "  SET N number: set user variable N to value 'number'\n"
    "  SETLOOP N: resets loop cycle to be N.\n"
    "  VAR: name/display values of user variables. \n"
    "\n                          EXPRESSION WORDS\n";

const char* const ExpressionWords[] = {
    "ADD_OF[X]",       "ACT_OF[X]",      "ANCESTOR[X]",      "ARGNUMBER",      "BESTPOS[X Y]",
    "CHANGETREE X X",  "COMMON_NODE[X Y]", "CONSNODES",      "DIST_NODE[X Y]", "FIT_OF[X Y]",
    "GETRANDOM[X Y]",  "HOMO_OF[X Y]",   "INFO_OF[X]",       "LENGTH_OF[X Y]", "MAXTREES",
    "MAXSTATE[X]",     "MONO_OF[X]",     "NCHAR",            "NNODES",         "NTAX",
    "NTREES",          "PRESSKEY (0-9)", "STATES_OF[X Y]",   "TRANS[X/Y Z]",   "WEIGHT_OF[X]",
    "WORSTPOS[X Y]"};

const char* const CommandList[] = {
    "ALtswap[*-@]",   "Apo[*=+[/N-t]", "AMbiguous[=-]",  "Best[/-]",       "BReak[=-]",
    "BOund[*NN]",     "BSupport[*N]",  "CCode[+-[]/*$]", "Change[*N$[/=]", "CNames[N$*-]",
    "CMp[*]",         "DATA-",         "DEl[N]",         "DIscard[=-]",    "Do[*-/]",
    "DUplicate[-*=]", "Empezar[=]",    "EStimate[*=]",   "Fit[*]",         "FOrce[+-N]",
    "FSupport[=]",    "Get[N]",        "Hold[*/+N]",     "INters[-N]",     "Jump[*N/]",
    "Keep[N]",        "KOllswap[/=-]", "KSave[*/]",      "Length[*]",      "LOop",
    "MAx[*-N/]",      "MEssage",       "MENU",           "MInimum",        "MOno[*]",
    "MSwap[*N@-=+]",  "MUlt[/*N]",     "Mv[NN]",         "NAked[=-]",      "NCode[+-[]/*$]",
    "Nelsen[-+*N=]",  "NIxwts[-N*N N=]", "NIGhbor[*N]",  "NOde[*N]",       "NRead[t*-+]",
    "Output[-/=+]",   "PAck",          "POly[=-]",       "Procedure[*-/]", "PUt",
    "Qcollapse[+=-]", "QUIT (=Zzz)",   "RAnswap[N]",     "REF",            "Report[-]",
    "RESample[N]",    "RSeed[N]",      "SCreen[NxN]",    "SEarch[=]",      "SOrt[*]",
    "SSwap[*-@]",     "STeps",         "Sv[*/[]=+]",     "SWap[N/]",       "Tplot[*]",
    "TRead",          "TSwap[*-@]",    "UConst[-+]",     "Unique[/]",      "VIew",
    "Vplot",          "VNelsen",       "WAtch[*=-]",     "Whennig[N]",     "XRead[=*-]",
    "Zzz (quit!)"};

// Words never looked up: notes and placeholders of the documentation text.
const char* const RefusedWords[] = {"NOTE", "NOT", "VERY", "DIFFERENT", "ICC", "CONC", "XXX"};

// Topics whose documentation holds a second section with this program's
// own details.
const char* const TwoSectionTopics[] = {"GRENDAX", "FIT", "CCODE"};

// The built-in texts go to the screen even while output is muted.
void plain(const char* text) { std::fputs(text, stdout); }

void print_entries(const char* const* entries, int n, bool pad_last) {
  for (int i = 0; i < n; ++i) {
    if (i + 1 < n || pad_last) std::printf("%-20s", entries[i]);
    else std::printf("%s ", entries[i]);
  }
}

void show_command_list() {
  plain("LIST OF COMMANDS, TRUNCATIONS AND ARGUMENTS:\n   ");
  print_entries(CommandList, sizeof CommandList / sizeof CommandList[0], false);
  plain("\n");
  std::fflush(stdout);
}

void show_script_summary() {
  plain(ScriptHeader);
  plain("   ");
  print_entries(ExpressionWords, sizeof ExpressionWords / sizeof ExpressionWords[0], true);
  plain("\n\n");
  std::fflush(stdout);
}

bool refused_topic(const char* t) {
  const size_t n = std::strlen(t);
  if (n == 0) return true;
  if (n == 1 && t[0] != '*' && t[0] != '=' && t[0] != '/') return true;
  if (t[0] == '-' || t[0] == '.' || t[0] == '[' || t[0] == ']') return true;
  for (const char* w : RefusedWords)
    if (std::strcmp(t, w) == 0) return true;
  return false;
}

int not_found(const char* what) {
  error_reset();
  print_text(stdout, "***Command not found: '%s'\n", what);
  return 0;
}

// The documentation file, closed whenever the command ends.
struct DocFile {
  FILE* f = nullptr;
  DocFile() = default;
  DocFile(const DocFile&) = delete;
  DocFile& operator=(const DocFile&) = delete;
  ~DocFile() {
    if (f) std::fclose(f);
  }
};

bool word_end(int c) { return c == ' ' || c == '\t' || c == '\n'; }

// One word of the file: its first COMPARED_CHARS characters and the
// character that ended it (EOF at the end of the file).
struct FileWord {
  char text[COMPARED_CHARS + 1];
  int end;
};

// Reads the next word; false at the end of the file with nothing read.
bool read_file_word(FILE* f, FileWord* w) {
  int len = 0;
  int c;
  while ((c = std::getc(f)) != EOF && !word_end(c)) {
    if (len < COMPARED_CHARS) w->text[len++] = static_cast<char>(c);
  }
  w->text[len] = 0;
  w->end = c;
  return !(c == EOF && len == 0);
}

// Skips the rest of the line (unless the last word ended it) and reads the
// first word of the next line that has one, in lower case.
bool read_next_line_word(FILE* f, FileWord* w, int last_end) {
  int c = last_end;
  while (c != '\n') {
    if (c == EOF) return false;
    c = std::getc(f);
  }
  do {
    c = std::getc(f);
  } while (c != EOF && word_end(c));
  if (c == EOF) return false;
  std::ungetc(c, f);
  if (!read_file_word(f, w)) return false;
  for (char* p = w->text; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return true;
}

// The line counter of one help command.
struct Pager {
  unsigned char lines;
};

// A line end has been printed that does not end the section: counts it and
// waits for a key at a full screen.  False when the user stopped the section.
bool page_after_line_end(Pager* p) {
  if (++p->lines < PAGE_LINES) return true;
  print_text(stdout, "  ---press key ---");
  std::fflush(stdout);
  const int k = key_press();
  if (k == 'x' || k == 'X' || key_was_interrupt()) {
    for (int i = 0; i < 17; ++i) print_char(8, stdout);
    for (int i = 0; i < 17; ++i) print_char(' ', stdout);
    print_char('\n', stdout);
    return false;
  }
  print_char('\n', stdout);
  p->lines = 0;
  return true;
}

// Copies the section that follows the heading word up to an empty line or
// the end of the file.  `options`: the section is one entry of the option
// list, which also ends at a line with something in its sixth column.
void show_section(FILE* f, const FileWord& heading, bool options) {
  Pager pager{static_cast<unsigned char>(heading.end == '\n' ? 1 : 0)};
  int prev = heading.end;
  if (options) {
    print_text(stdout, "\n");
    for (const char* p = heading.text; *p; ++p)
      print_char(std::toupper(static_cast<unsigned char>(*p)), stdout);
    if (heading.end != EOF) print_char(heading.end, stdout);
  } else {
    print_text(stdout, "\n%s", heading.text);
    if (heading.end != EOF) print_char(heading.end, stdout);
  }
  if (heading.end == EOF) return;
  for (;;) {
    if (options && prev == '\n') {
      // The start of a line of the option list: five columns, then the sixth
      // tells a continuation (blank) from the next entry.
      int col = 0;
      int c = 0;
      bool line_ended = false;
      while (col < 5) {
        c = std::getc(f);
        if (c == EOF) return;
        print_char(c, stdout);
        if (c == '\n') {
          if (prev == '\n') return;  // an empty line
          prev = c;
          line_ended = true;
          break;
        }
        prev = c;
        ++col;
      }
      if (line_ended) {
        if (!page_after_line_end(&pager)) return;
        continue;
      }
      c = std::getc(f);
      if (c == EOF) return;
      if (!word_end(c)) {
        print_char('\n', stdout);
        return;
      }
      print_char(c, stdout);
      prev = c;
      if (c == '\n' && !page_after_line_end(&pager)) return;
      continue;
    }
    const int c = std::getc(f);
    if (c == EOF) return;
    print_char(c, stdout);
    if (c == '\n') {
      if (prev == '\n') return;
      prev = c;
      if (!page_after_line_end(&pager)) return;
      continue;
    }
    prev = c;
  }
}

std::string directory_of_program() {
  char buf[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return "";
  buf[n] = 0;
  char* slash = std::strrchr(buf, '/');
  if (!slash) return "";
  *slash = 0;
  return buf[0] ? std::string(buf) : std::string("/");
}

FILE* open_documentation() {
  for (const std::string& place : documentation_places()) {
    FILE* f = open_for_reading(place.c_str());
    if (f) return f;
  }
  return nullptr;
}

int no_documentation() {
  error_reset();
  print_text(stdout, "***File 'Rukt.doc' must be in current directory...\n");
  const std::vector<std::string> places = documentation_places();
  print_text(stdout, "   (looked for");
  for (size_t i = 0; i < places.size(); ++i)
    print_text(stdout, "%s %s", i == 0 ? "" : (i + 1 == places.size() ? " and" : ","), places[i].c_str());
  print_text(stdout, ")\n");
  return 0;
}

bool is_two_section_topic(const char* t) {
  for (const char* w : TwoSectionTopics)
    if (std::strcmp(t, w) == 0) return true;
  return false;
}

// Searches the documentation for `topic` and shows its section(s).
int search_documentation(const char* topic) {
  const bool options = std::strlen(topic) >= 3 && topic[0] == '/';
  char search[TOPIC_MAX + 1];
  if (options) {
    std::strcpy(search, topic + 1);
    for (char* p = search; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  }
  DocFile doc;
  doc.f = open_documentation();
  if (!doc.f) return no_documentation();
  FileWord w{};
  if (options) {
    for (;;) {
      if (!read_file_word(doc.f, &w)) return not_found("/");
      if (std::strcmp(w.text, "/") == 0) break;
    }
    for (;;) {
      if (!read_next_line_word(doc.f, &w, w.end)) return not_found(search);
      if (std::strcmp(w.text, search) == 0) break;
    }
    show_section(doc.f, w, true);
    return 1;
  }
  const bool two = is_two_section_topic(topic);
  for (int shown = 0;;) {
    bool found = false;
    while (read_file_word(doc.f, &w)) {
      if (std::strcmp(w.text, topic) == 0) {
        found = true;
        break;
      }
      if (w.end == EOF) break;
    }
    if (!found) return not_found(topic);
    show_section(doc.f, w, false);
    if (!two || ++shown == 2) break;
    print_text(stdout, "\n\nNOTE:  Press key for specifics of TAVO... \n");
    std::fflush(stdout);
    const int k = key_press();
    if (k == 'x' || k == 'X' || key_was_interrupt()) break;
  }
  return 1;
}

}  // namespace

std::vector<std::string> documentation_places() {
  std::vector<std::string> places{"rukt.doc"};
  const std::string dir = directory_of_program();
  if (!dir.empty()) {
    places.push_back(dir + "/rukt.doc");
    places.push_back(dir + "/../docs/rukt.doc");
    places.push_back(dir + "/../share/doc/tavo/docs/rukt.doc");
  }
  const std::string installed = std::string(TAVO_DOC_DIR) + "/docs/rukt.doc";
  bool listed = false;
  for (const std::string& p : places) listed = listed || p == installed;
  if (!listed) places.push_back(installed);
  return places;
}

int cmd_help() {
  int c = current_char;
  // 1. Blanks up to the end of the line; the command word alone on its
  // line asks for the options text.
  while (c == ' ' || c == '\t') {
    if (!read_char()) return 0;
    c = current_char;
  }
  if (c == '\n') {
    plain(OptionsText);
    std::fflush(stdout);
  }
  // 2. The argument, asked for under the command's own prompt.
  set_prompt("help >");
  while (c == ' ' || c == '\t' || c == '\n') {
    if (!read_char()) return 0;
    c = current_char;
  }
  // 3. The built-in summaries.
  if (c == '+') {
    show_script_summary();
    return 1;
  }
  if (c == ';') {
    show_command_list();
    return 1;
  }
  // 4. The topic, in upper case.
  char topic[TOPIC_MAX + 1];
  int len = 0;
  while (c != ' ' && c != '\t' && c != '\n' && c != ';') {
    if (len < TOPIC_MAX) topic[len++] = static_cast<char>(std::toupper(c));
    if (!read_char()) return 0;
    c = current_char;
  }
  topic[len] = 0;
  if (refused_topic(topic)) return not_found(topic);
  return search_documentation(topic);
}
