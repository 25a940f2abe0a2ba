// What the run has shown and how it ends: the count of error messages, the
// exit status and end_program; command names as typed (is_command, the
// name of the last command) and the answer of commands not built yet.
#include "io/session.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "io/variables.h"
#include "platform/console.h"

char last_command[50];
RunStatus run_status = {0, 0};

void copy_command_name(char* dst, const char* src, bool upper) {
  int i = 0;
  for (; src[i] && i < 49; ++i)
    dst[i] = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(src[i]))) : src[i];
  dst[i] = 0;
}

int is_command(const char* name) {
  int i = 0;
  while (word[i] && word[i] == name[i]) ++i;
  bool accept = false;
  if (!word[i]) accept = true;
  else if (i > 0 && std::strchr("-+[]/*.=$", word[i])) accept = true;
  if (!accept) return 0;
  copy_command_name(word, name, false);
  if (at_command_start) {
    at_command_start = 0;
    if (!loop_body_active() || inform) print_text(stdout, "---%s\n", name);
    if (out.output != stdout && settings.report) {
      copy_command_name(last_command, name, true);
      print_text(out.output, "\nCOMMAND: '%s'\n", last_command);
    }
  }
  if (settings.timing) copy_command_name(last_command, name, false);
  return 1;
}

int not_available() {
  // The command was not carried out: a batch run that asked for it fails,
  // and the line gets through muting as error messages do.
  count_error();
  if (mute != 0) mute = 2;
  print_text(stdout, "***%s: not available yet\n", word);
  if (current_char != ';') skip_to_semicolon();
  if (settings.timing) settings.timing = 2;
  return 0;
}

void count_error() {
  if (run_status.errors_reported < INT_MAX) ++run_status.errors_reported;
}

int exit_status() {
  if (run_status.ended_by_failure) return 1;
  if (!console_is_terminal() && run_status.errors_reported > 0) return 1;
  return 0;
}

void end_program_on_failure() {
  run_status.ended_by_failure = 1;
  end_program();
}

void end_program() {
  if (status_flags & tree_file_open) {
    if (out.tree_file) {
      std::fputs(";\nproc/;\n", out.tree_file);
      std::fclose(out.tree_file);
      out.tree_file = nullptr;
    }
    status_flags &= ~tree_file_open;
  }
  if (out.output != stdout) std::fflush(out.output);
  if (out.output_file) std::fflush(out.output_file);
  std::fflush(stdout);
  console_restore();
  std::exit(exit_status());
}

