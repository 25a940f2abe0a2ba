// Helpers shared by the tests: running the real tavo binary on a command
// script, temporary directories, and line-based checks of what it printed.
#pragma once
#include <string>
#include <vector>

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

// The output split into lines (a trailing newline gives no empty last line).
std::vector<std::string> lines_of(const std::string& text);
// What the program printed after its start-up banner.
std::string after_banner(const std::string& text);
// True when `needle` occurs in `text`.
bool contains(const std::string& text, const std::string& needle);
// Path of a bundled data file (data/NAME in the source tree).
std::string data_file(const std::string& name);
// Whole file as text.
std::string read_file(const std::string& path);
