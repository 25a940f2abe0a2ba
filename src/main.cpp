/*
 * Starts the program along one of two paths. One prints a fixed text and turns the state of
 * standard output into the exit status, so a failed write reaches the shell. The other hands the
 * untouched argument list to run_program.
 */
#include <cstdio>
#include <cstring>

#include "interp/command_loop.h"
#include "interp/version.h"

#ifndef TAVO_DOC_DIR
#define TAVO_DOC_DIR "/usr/local/share/doc/tavo"
#endif

namespace {

void print_usage() {
  // The text is a printf format with the directory pasted in at compile time, so a literal % in
  // either must be doubled.
  std::printf(
      "Usage: tavo [commands...]\n"
      "       tavo --help | --version\n"
      "Interactive parsimony analysis.  The arguments are read as the first input\n"
      "line, so  tavo proc f.tvo\\;  starts by reading the command file f.tvo (the\n"
      "shell needs the ; quoted).  A script can also be piped in:  tavo < script.tvo\n"
      "Exit status: 1 when standard input is not a terminal and an error message\n"
      "was shown, or when the program stopped on its own (input ended while a\n"
      "question waited for its answer, no memory for a data set); otherwise 0.\n"
      "  --help     show this text and exit\n"
      "  --version  show the version and exit\n"
      "Type help; at the prompt for the commands.  Documentation and examples:\n"
      "  " TAVO_DOC_DIR " (README.md first)\n");
}

// 0 when everything reached standard output, else 1.
int finish_output() {
  // The flush forces out buffered text so that a late write error shows here; ferror adds errors
  // left by earlier writes.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A lone --help or --version is answered here; any other arguments are
  // the first input line.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    print_usage();
    return finish_output();
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("tavo version %s\n", TAVO_VERSION);
    return finish_output();
  }
  run_program(argc, argv);
}
