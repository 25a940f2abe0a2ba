// Start-up, the command loop, section keywords and the end of the program.
#include "interp/command_loop.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "interp/handlers.h"
#include "interp/program_state.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "interp/version.h"
#include "platform/console.h"
#include "io/variables.h"
#include "script/script_words.h"
#include "trees/tree_store.h"

int command_done = 0;

namespace {

// Start time of the command being timed.
int64_t cmd_start_seconds = 0;
int64_t cmd_start_ms = 0;

// Ctrl-C presses counted when the last command began.
struct CommandInterrupts {
  sig_atomic_t seen_at_start = 0;
};
CommandInterrupts command_interrupts;

// What every command leaves behind, done before the next one is read (so
// also after script words, section keywords and words that are no command):
// an end request ends the program; what the command wrote to the output
// file and the tree file goes to disk; a Ctrl-C that nothing took is
// dropped (with `break` off a search ignores it), and one pressed while a
// command file or a loop was running also stops the command files, so that
// Ctrl-C always brings the keyboard prompt back.
void between_commands() {
  end_if_requested();
  flush_output_files();
  start_new_command_line();
  const bool interrupted = console_signals.interrupts_seen != command_interrupts.seen_at_start;
  console_command_done();
  if (interrupted && (inputs.input_level > 0 || loop_running())) {
    error_reset();
    print_text(stdout, "Command file interrupted...\n");
  }
  command_interrupts.seen_at_start = console_signals.interrupts_seen;
}

void print_banner() {
  static const char* const art[] = {
      "",
      "  ████████  █████  ██    ██  ██████ ",
      "     ██    ██   ██ ██    ██ ██    ██",
      "     ██    ███████ ██    ██ ██    ██",
      "     ██    ██   ██  ██  ██  ██    ██",
      "     ██    ██   ██   ████    ██████ ",
      "",
      nullptr};
  for (int i = 0; art[i]; ++i) print_text(stdout, "%s\n", art[i]);
  print_text(stdout, "tavo version %s - parsimony analysis\n", TAVO_VERSION);
}

bool is_section_keyword(const char* w) {
  static const char* const words[] = {"tavo", "rukt", "qel", "vindo", "kerbo", "tolvar52", "mirado", "zuzu"};
  for (const char* s : words)
    if (std::strcmp(w, s) == 0) return true;
  return false;
}

// Skips words until one of the words that ends a skipped section.  `other`
// is the keyword of the program whose section is skipped, or null for
// "tavo-".
void skip_section(const char* other) {
  char keyword[50];
  if (other) copy_command_name(keyword, other, false);
  while (inputs.input_level > 0) {
    at_command_start = 0;
    if (!read_word()) {
      if (inputs.input_level == 0) return;
      continue;
    }
    if (std::strcmp(word, "all") == 0) return;
    if (std::strcmp(word, "tavo") == 0) {
      read_option();
      int o = option_char;
      if (!other && (o == '/' || o == '=' || o == '+')) return;
      if (other && (o == '+' || o == '=')) return;
      continue;
    }
    if (other && std::strcmp(word, keyword) == 0) {
      read_option();
      if (option_char == '/' || option_char == '-') return;
    }
  }
}

void handle_section_keyword() {
  copy_command_name(last_command, word, false);
  char kw[50];
  copy_command_name(kw, word, false);
  set_prompt(">");
  read_option();
  int o = option_char;
  if (settings.timing) settings.timing = 2;
  if (std::strcmp(kw, "tavo") == 0) {
    if (o == '-') {
      print_text(stdout, "---%s%c: skipping commands for other programs...\n", kw, o);
      skip_section(nullptr);
    }
    return;
  }
  if (o == '=') {
    print_text(stdout, "---%s%c: skipping commands exclusive for %s...\n", kw, o, kw);
    skip_section(kw);
  }
}

// At the start of a command a digit ends the word, so the keyword
// "tolvar52" arrives as "tolvar" with "52" still to be read: take the digits
// when they are there, else give them back.
void join_tolvar52() {
  if (std::strcmp(word, "tolvar") != 0) return;
  if (!read_char()) return;
  if (current_char == '5') {
    if (!read_char()) return;
    if (current_char == '2') {
      std::strcpy(word, "tolvar52");
      current_char = ' ';
      return;
    }
    unread_char(current_char);
    unread_char('5');
  } else {
    unread_char(current_char);
  }
  current_char = ' ';
}

// Words that name no command.
void not_a_command() {
  if (inputs.input_level > 0) {
    if (std::strcmp(word, "all") == 0) return;
    join_tolvar52();
    if (inputs.input_level == 0) return;  // the file ended
    if (is_section_keyword(word)) {
      handle_section_keyword();
      return;
    }
  }
  if (inputs.auto_run) {
    copy_command_name(last_command, word, false);
    // The word as it was typed names the file first, then the word in
    // lower case.
    const char* const tries[] = {word_as_typed, word};
    for (const char* w : tries) {
      if (w == word && std::strcmp(word, word_as_typed) == 0) break;
      char name[60];
      std::snprintf(name, sizeof name, "%s.run", w);
      if (FILE* f = open_for_reading(name)) {
        std::fclose(f);
        open_command_file(name, true);
        return;
      }
    }
  }
  copy_command_name(last_command, word, false);
  command_done = 0;
  at_command_start = 0;
  if (settings.timing) settings.timing = 2;
  if (std::strcmp(word, ";") == 0) return;
  if ((status_flags & procedure_file) && inputs.input_level > 0 && !loop_running()) return;
  report_error(Err::NoCommand);
}

void after_command(bool& redirected) {
  if (redirected) out.output = stdout;
  redirected = false;
  if (settings.timing == 1) {
    int64_t s = clock_seconds() - cmd_start_seconds;
    double ms = static_cast<double>(clock_ms() - cmd_start_ms);
    if (s < 100) print_text(stdout, "■■■%s %.1f sec\n", last_command, ms * 0.001);
    else print_text(stdout, "■■■%s %.0f sec\n", last_command, static_cast<double>(s));
    if (out.output != stdout) {
      char up[50];
      copy_command_name(up, last_command, true);
      if (s < 100) print_text(out.output, "%.1f sec to execute '%s'\n", ms * 0.001, up);
      else print_text(out.output, "%.0f sec to execute '%s'\n\n", static_cast<double>(s), up);
    }
  }
  if (settings.pause_mode == 2 && inputs.input_level > 0 && command_done) {
    print_text(stdout, "press key...");
    erase_progress(13);
    int k = key_press();
    for (int i = 0; i < 12; ++i) print_char(' ', stdout);
    erase_progress(13);
    if (k == '.') {
      leave_command_file();
    } else if (k == 'x') {
      settings.pause_mode = 0;
    }
  }
  if (settings.timing == 2) settings.timing = 1;
}

// Runs the handler of the first table entry that accepts the word; false
// when none does.
bool dispatch() {
  // mv: the handler reads its own sub-commands and returns 1 with the next
  // command word in the buffer, which is then looked up from entry 1 on.
  while (is_command(CommandTable[0].name)) {
    if (settings.timing) settings.timing = 2;
    if (!run_command(CommandTable[0])) return true;
  }
  int i = find_command(1);
  if (i == DATA_WORD) {
    at_command_start = 0;
    if (settings.timing) settings.timing = 2;
    cmd_data();
    return true;
  }
  if (i < 0) return false;
  const CommandEntry& e = CommandTable[i];
  if (!e.timed && settings.timing) settings.timing = 2;
  run_command(e);
  // The collapse marks of the trees in memory hold for the characters and
  // trees they were made with; after these commands they are made again.
  static const char* const remarking[] = {"nread", "ccode", "ncode", "tread", "xread", "dread"};
  for (const char* n : remarking)
    if (std::strcmp(e.name, n) == 0) settings.trees_collapsed = 0;
  return true;
}

}  // namespace

int run_command(const CommandEntry& e) {
  if (!e.handler) return not_available();
  try {
    return e.handler(e.variant);
  } catch (const std::bad_alloc&) {
    error_reset();
    print_text(stdout, "***Not enough memory to do '%s'...\n", e.name);
    return 0;
  }
}

int find_command(int from) {
  for (int i = from; i < CommandTableSize; ++i) {
    const char* name = CommandTable[i].name;
    if (i > 0 && std::strcmp(CommandTable[i - 1].name, "ambiguous") == 0 && std::strcmp(word, "data") == 0)
      return DATA_WORD;
    // quit is accepted only when typed in full.
    if (std::strcmp(name, "quit") == 0 && std::strcmp(word, "quit") != 0) continue;
    if (is_command(name)) return i;
  }
  return -1;
}

void run_program(int argc, char** argv) {
  console_init();
  // 1. Every record at its start value: settings, status, store, input at
  // the keyboard, output on the screen, variables and loops, generator.
  reset_program_state();
  // 2. The program's arguments are the first input line.
  set_program_args(argc, argv);
  // 3. The banner.
  print_banner();
  // 4. No prompt before the argument text.
  if (argc > 1) current_char = ' ';

  // A lone "," redirects the command word that follows it.
  bool redirected = false;
  command_interrupts.seen_at_start = console_signals.interrupts_seen;
  for (;;) {
    between_commands();
    // A pass that took no timing line without the after-command steps (a
    // script word, a word that is no command, a section keyword, an error
    // while reading the word) leaves the next command timed.
    if (settings.timing == 2) settings.timing = 1;
    at_command_start = 1;
    set_prompt(">");
    if (mute == 2) mute = 1;
    if (!read_word()) {
      if (redirected) out.output = stdout;
      redirected = false;
      continue;
    }
    if (word[0] == ',') {
      if ((status_flags & output_file_open) && out.output == stdout && out.output_file) {
        out.output = out.output_file;
        redirected = true;
      }
      if (word[1] == 0) continue;
      std::memmove(word, word + 1, std::strlen(word));
      std::memmove(word_as_typed, word_as_typed + 1, std::strlen(word_as_typed));
    }
    if (settings.timing) {
      cmd_start_seconds = clock_seconds();
      cmd_start_ms = clock_ms();
    }
    if (is_script_word(word)) {
      at_command_start = 0;
      run_script_word();
    } else if (std::strcmp(word, "progseed") == 0) {
      at_command_start = 0;
      cmd_progseed();
    } else {
      command_done = 1;
      if (dispatch()) after_command(redirected);
      else not_a_command();
    }
    if (redirected) out.output = stdout;
    redirected = false;
  }
}
