// Helpers shared by the tests: running the real tavo binary on a command
// script, temporary directories, and line-based checks of what it printed.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "matrix/matrix.h"

struct RunResult {
  std::string out;  // everything printed (standard output and standard error)
  int status;       // exit status, or -1 when the program did not exit normally
};

// A fresh temporary directory, removed when the object goes away.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string file(const std::string& name) const { return path + "/" + name; }
  void write(const std::string& name, const std::string& text) const;
  std::string read(const std::string& name) const;
};

// Runs tavo with `script` on standard input, in directory `dir` (a new
// temporary one when empty), with the given program arguments.  The run is
// killed after `timeout_s` seconds (status -1).
RunResult run_tavo(const std::string& script, const std::vector<std::string>& args = {},
                   const std::string& dir = "", int timeout_s = 60);

// The same with the child's address space limited to `address_space` bytes
// (setrlimit RLIMIT_AS; 0: no limit).  A sanitizer build cannot start under
// a small limit.
RunResult run_tavo_limited(const std::string& script, size_t address_space,
                           const std::vector<std::string>& args = {}, const std::string& dir = "",
                           int timeout_s = 60);

// The output split into lines (a trailing newline gives no empty last line).
std::vector<std::string> lines_of(const std::string& text);
// What the program printed after its start-up banner.
std::string after_banner(const std::string& text);
// What the program printed after its banner, split into lines, with the
// progress back-steps taken out ("\b \b" erases, then single back-steps);
// with `trim`, trailing blanks are dropped from each line.
std::vector<std::string> progress_free_lines(const std::string& out, bool trim = false);
// True when `needle` occurs in `text`.
bool contains(const std::string& text, const std::string& needle);
// Path of a bundled data file (data/NAME in the source tree).
std::string data_file(const std::string& name);
// Whole file as text.
std::string read_file(const std::string& path);

// A child process on a pseudo-terminal, with what it printed so far.  The
// waits poll with a deadline of 30 seconds, so that a loaded machine only
// makes them slower.  The child is killed when the object goes away.
struct Pty {
  pid_t pid = -1;
  int master = -1;
  std::string seen;

  Pty() = default;
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  ~Pty();

  // Runs `body` in the child, with the terminal as its standard streams;
  // the child ends when `body` returns.
  bool start(const std::function<void()>& body);
  // Runs the tavo binary in the child, in directory `dir` when given.
  // The terminal has no cursor control (TERM=dumb), so the program reads
  // its lines in the terminal's line mode, without the line editor.
  bool start_tavo(const std::string& dir = "");
  // As start_tavo, but on a terminal with cursor control (TERM=xterm), so
  // that lines are read through the line editor, with HOME set to `home`
  // (unset when empty).
  bool start_tavo_editing(const std::string& dir, const std::string& home);

  // Reads until `text` has been seen after position `from`.
  bool wait_for(const std::string& text, size_t from = 0);
  void send(const std::string& s);
  // Types one line and waits for `answer` after it.  Commands are typed one
  // at a time: a running search takes waiting keys as its own.
  bool command(const std::string& line, const std::string& answer);

  // The terminal's local modes.
  tcflag_t lflag();
  // Waits until every bit of `bits` is set (or clear) in the local modes.  A
  // program prints its question before it switches the terminal over, so
  // the modes are polled until they change.
  bool lflag_becomes(tcflag_t bits, bool set);
  // Waits for the child to end, reading what it prints meanwhile; its wait
  // status, or -1000 when it did not end in time.
  int wait_exit();
};

// ---- In-process fixtures (the library's globals set up directly) ----

// Loads a matrix from its entries, cells[taxon][character], in the library's
// own arrays (allocate_data), the taxa named t0, t1, ...  kinds[c] is 'a' for
// an additive character; any other letter, or a character past the end of
// kinds, is non-additive.  Weights are 1 unless given, one per character.
void load_cells(const std::vector<std::vector<StateSet>>& cells, const std::string& kinds,
                const std::vector<int>& weights = {});

// Loads a matrix of single-state entries, rows[taxon] one digit per
// character ('?' for missing), with the given taxon names; every character
// additive with weight 1 as read.
void load_matrix(const std::vector<std::string>& names, const std::vector<std::string>& rows);
// The names Taxon_0, Taxon_1, ... for n taxa.
std::vector<std::string> numbered_names(int n);
// Sets the current tree from dichotomous tree text such as "(0 (1 2))";
// groups are numbered in the order they open, then the tree is renumbered.
void set_tree(const char* text);

// Makes a and b the two children of `node` in the current tree.
void join_nodes(int node, int a, int b);

// The subtree of c (whose parent p is not the root) cut out of the current
// tree as the swappers cut it: its former sister s takes p's place under g,
// p keeps c as both descendants.  put_clade_back undoes it.
struct CutClade {
  int c, p, s, g, t;
};
CutClade cut_clade(int c);
void put_clade_back(const CutClade& cut);

// The taxa in the clade of `node` of the current tree: 1 for each taxon
// inside, 0 outside.
std::vector<char> clade_taxa(int node);
// The clades of the internal nodes of the current tree.
std::set<std::vector<char>> tree_clades();

// Gives `text` and a newline to the input reader as the keyboard's input.
// The newline ends the text, so that an error, which drops the rest of the
// line, stops there.
void feed_input(const std::string& text);

// Everything written to `f` (flushed, read from its start); closes `f`.
std::string read_back(FILE* f);

// Runs `handler` with the word buffer holding `command` and standard input
// reading `input` (the caller adds what ends the command).  Afterwards the
// input is read up to the next ";", so that nothing is left for the next
// call.  The screen output goes to *screen (when given).  Should the program
// end during the call (end of input), the test program fails, naming the
// input.  Returns the handler's result, or -1 when the input could not be set.
int run_handler(int (*handler)(), const char* command, const std::string& input,
                std::string* screen = nullptr);
