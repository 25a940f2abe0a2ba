// Output channels, the error reporter and the small output commands.
#include "io/output.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/session.h"
#include "io/reader.h"
#include "io/settings.h"
#include "platform/console.h"
#include "io/variables.h"

// Routes the program's text to the screen or to an output file, reports errors, and runs the
// commands that control both. Formatted text passes through print_text and print_char, which obey
// mute. out.output is the current destination, while out.output_file remembers an open file even
// when results have gone back to the screen. Errors go through report_error: reset_after_error
// first returns input to the keyboard and ends loops, then the message is printed to stdout and 0
// is returned, so a handler can return the call itself.
OutputChannel out = {stdout, nullptr, "....", nullptr, "...."};
// 0 prints normally and 1 suppresses print_text and print_char. 2 is set after an error on a muted
// run: it still counts as nonzero, but the print routines let text through.
int mute = 0;
int screen_lines = 24;
int screen_cols = 80;
// Lines shown since the last page break, counted by page_line.
int page_counter = 0;
int pending_sections = 0;

// A null stream is accepted and prints nothing. The screen is flushed after every call, so prompts
// and progress text without a newline appear before the program waits for a key or starts long
// work.
void print_text(FILE* stream, const char* fmt, ...) {
  if (mute == 1 || !stream) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stream, fmt, ap);
  va_end(ap);
  if (stream == stdout) std::fflush(stdout);
}

// Flushes only on a newline or a backspace (8), so single characters stay buffered until the line
// ends or the cursor has to move back.
void print_char(int c, FILE* stream) {
  if (mute == 1 || !stream) return;
  std::fputc(c, stream);
  if (stream == stdout && (c == '\n' || c == 8)) std::fflush(stdout);
}

// A nonzero plain replaces the glyph altogether. Otherwise the code page 437 value is turned into
// its UTF-8 text.
void print_glyph(int cp437, FILE* stream, int plain) {
  if (plain) {
    print_char(plain, stream);
    return;
  }
  const char* g = nullptr;
  switch (cp437) {
    case 0xDA: g = "┌"; break;
    case 0xC4: g = "─"; break;
    case 0xC2: g = "┬"; break;
    case 0xB3: g = "│"; break;
    case 0xC3: g = "├"; break;
    case 0xC0: g = "└"; break;
    case 0xCD: g = "═"; break;
    case 0xFE: g = "■"; break;
    case 0xF8: g = "°"; break;
    case 0xBF: g = "┐"; break;
    case 0xD9: g = "┘"; break;
    case 0xB4: g = "┤"; break;
    case 0xC1: g = "┴"; break;
    case 0xC5: g = "┼"; break;
    case 0xDB: g = "█"; break;
    case 0xDC: g = "▄"; break;
    case 0xDF: g = "▀"; break;
    case 0xB0: g = "░"; break;
    case 0xB1: g = "▒"; break;
    case 0xB2: g = "▓"; break;
    case 0xBA: g = "║"; break;
    case 0xC9: g = "╔"; break;
    case 0xBB: g = "╗"; break;
    case 0xC8: g = "╚"; break;
    case 0xCB: g = "╦"; break;
    case 0xCC: g = "╠"; break;
    case 0xBC: g = "╝"; break;
    case 0xF9: g = "∙"; break;
    case 0xFA: g = "·"; break;
    case 0x10: g = "►"; break;
    case 0x11: g = "◄"; break;
    default: break;
  }
  // A mapped glyph takes several bytes in UTF-8, so it goes out as a string; an unmapped code is
  // written as one raw byte.
  if (g) print_text(stream, "%s", g);
  else print_char(cp437, stream);
}

// Compares streams instead of testing output_file_open, because a file can stay open while results
// go to the screen.
bool output_to_file() { return out.output != stdout; }

// After "output -" the open file is no longer out.output, so it is flushed separately; the second
// test avoids flushing one stream twice.
void flush_output_files() {
  if (out.output && out.output != stdout) std::fflush(out.output);
  if (out.output_file && out.output_file != out.output) std::fflush(out.output_file);
  if ((status_flags & tree_file_open) && out.tree_file) std::fflush(out.tree_file);
}

// Shows a result at the current destination and, when that is a file, on the screen too. The text
// is formatted once into a buffer, so anything past 255 characters is cut off.
void print_result(const char* fmt, ...) {
  char text[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // Passed through "%s" because the finished text may itself contain a percent sign.
  print_text(out.output, "%s", text);
  if (output_to_file()) print_text(stdout, "%s", text);
}

// Returns 1 when writing may go ahead. A name that can't be opened for reading counts as absent
// and is not asked about.
int ask_overwrite(const char* name) {
  FILE* probe = std::fopen(name, "r");
  if (!probe) return 1;
  std::fclose(probe);
  int k;
  do {
    print_text(stdout, "%s exists. Overwrite? ", name);
    k = std::tolower(key_press());
    // An interrupt counts as "no"; otherwise the question would be repeated until y or n is
    // pressed.
    if (key_was_interrupt()) k = 'n';
    print_text(stdout, "\n");
  } while (k != 'y' && k != 'n');
  return k == 'y';
}

namespace {
// Everything the error reporter does before its message: command files
// closed, loops ended, the rest of the keyboard line dropped.
void reset_after_error() {
  // print_text drops text only at 1, so moving to 2 lets the coming error message through.
  if (mute != 0) mute = 2;
  status_flags &= ~procedure_file;
  stop_expansion();
  quotes_literal = 0;
  // A file can be open while the keyboard is being read; it is closed too, but without the "ERROR
  // reading" line.
  if (inputs.input_level > 0 || inputs.open_files > 0) {
    bool reading_file = inputs.input_level > 0;
    if (reading_file) {
      // The keyboard's own last character comes back, since the loop below uses it to tell whether
      // a line remains to be dropped. The file name must be printed before the levels are closed.
      current_char = inputs.saved_char;
      print_text(stdout, "ERROR reading %s:\n", inputs.level[inputs.input_level].name);
    }
    close_all_command_files();
  }
  if (settings.timing) settings.timing = 2;
  set_prompt(">");
  // The display reads the innermost loop's text, so it must come before end_all_loops. word is
  // kept across it because report_error prints it afterwards for NoCommand and CantOpen.
  if (loop_body_active()) {
    char saved_word[sizeof word];
    std::memcpy(saved_word, word, sizeof word);
    loop_error_display();
    std::memcpy(word, saved_word, sizeof word);
    current_char = inputs.saved_char;
  }
  end_all_loops();
  // Drop the rest of the keyboard line as it stands: a quoted name in it is
  // not looked up (that could report an error of its own and stop short of
  // the line's end).
  quotes_literal = 1;
  while (current_char != '\n') {
    if (!read_char()) break;
  }
  quotes_literal = 0;
  keep_case = 0;
}
}  // namespace

// Gives up a command at the user's request: the same reset as for an error, but nothing is added
// to the error count.
int stop_as_asked() {
  reset_after_error();
  return 0;
}

// number is used only by the messages that show a count or a node range. Messages that end without
// a newline leave the line open for the caller to finish.
int report_error(Err code, int number) {
  // Every call shows an error message: the one of its code, or for
  // Err::Shown the caller's own line that follows.
  count_error();
  reset_after_error();
  switch (code) {
    case Err::NoCommand: print_text(stdout, "***%s: no command\n", word); break;
    case Err::EofReadingFile: print_text(stdout, "***EOF reading file\n"); break;
    case Err::CantOpen: print_text(stdout, "***Can't open %s\n", word); break;
    case Err::WrongArgument: print_text(stdout, "***Wrong argument: '%c'\n", option_char); break;
    case Err::StoreFull: print_text(stdout, "***%i trees in memory, can't store more\n", number); break;
    case Err::DataTooBig:
      print_text(stdout, "***Data set too big\n");
      break;
    case Err::NoCharacters: print_text(stdout, "***Matrix with no characters?\n"); break;
    case Err::TooFewTaxa: print_text(stdout, "***Too few taxa\n"); break;
    case Err::NoCurrentTree: print_text(stdout, "***No current tree\n"); break;
    case Err::WrongCharacter: print_text(stdout, "***Wrong character number:"); break;
    case Err::WeightAbove100: print_text(stdout, "***Can't set prior weight more than 100\n"); break;
    case Err::MustReadData: print_text(stdout, "***Must read data\n"); break;
    case Err::TerminalsError: print_text(stdout, "***Error in terminals: "); break;
    // With number 10 this prints 17, that is 2 * 10 - 3.
    case Err::LargestNode: print_text(stdout, "***Largest node is %i\n", 2 * number - 3); break;
    case Err::NumberExpected: print_text(stdout, "***Number expected\n"); break;
    case Err::TerminalSteps: print_text(stdout, "***Steps within terminals, max=30\n"); break;
    case Err::Parentheses: print_text(stdout, "***Error in parentheses\n"); break;
    case Err::NoTrees: print_text(stdout, "***No trees in memory\n"); break;
    case Err::OnlyTrees: print_text(stdout, "***Only %i trees in memory\n", number); break;
    case Err::Concavity: print_text(stdout, "***Concavity must lie between 1 and 6\n"); break;
    case Err::NoReferenceTree: print_text(stdout, "***No tree defined as reference\n"); break;
    case Err::NoTreesToSwap: print_text(stdout, "***No trees to swap\n"); break;
    case Err::ConstrainableNodes:
      // With number 10 the range shown is 10-17.
      print_text(stdout, "***Only nodes %i-%i can be constrained\n", number, 2 * number - 3);
      break;
    case Err::NoConstraints: print_text(stdout, "***No constraints defined\n"); break;
    case Err::StarAndSlash: print_text(stdout, "***Can't use both '*' and '/' as arguments\n"); break;
    case Err::NoAbortedMax: print_text(stdout, "***No 'max' search has been aborted\n"); break;
    case Err::SharedFile: print_text(stdout, "***Can't share open files: "); break;
    case Err::NoCharacterNames: print_text(stdout, "***Character names undefined\n"); break;
    case Err::LoopMemory: print_text(stdout, "***Not enough memory available for looping commands...\n"); break;
    case Err::Shown: break;
  }
  return 0;
}

// Callers with a message of their own call this first and print afterwards; printed earlier, the
// text would be lost while mute is 1.
int error_reset() { return report_error(Err::Shown); }

// For names that are not held in word, which Err::CantOpen would print.
int report_cant_open(const char* name) {
  error_reset();
  print_text(stdout, "***Can't open %s\n", name);
  return 0;
}

// ERASE_WIPE blanks each of the last n characters; the other mode only moves the cursor back,
// leaving the old text to be overwritten.
void erase_progress(int n, ProgressErase how) {
  for (int i = 0; i < n; ++i) {
    if (how == ERASE_WIPE) print_text(stdout, "\b \b");
    else print_char(8, stdout);
  }
}

// Returns -1 when polling is off or no key is waiting. key_press is reached only with a key ready,
// so a search can call this without stalling.
int poll_break_key() {
  if ((!settings.break_mode && !polls_forced()) || !key_waiting()) return -1;
  return key_press();
}

// Call once per line shown; 0 means the user asked to stop. With 24 screen lines and the counter
// at 0, 22 calls pass and the 23rd asks for a key.
int page_line() {
  if (out.output != stdout || settings.pause_mode == 0) return 1;
  if (++page_counter < screen_lines - 1) return 1;
  print_text(stdout, "--press key ('x'=break)--");
  page_counter = 1;
  int k = std::tolower(key_press());
  // 25 is the length of the prompt printed above; the two must change together.
  erase_progress(25, ERASE_WIPE);
  if (k == 'x' || key_was_interrupt()) {
    pending_sections = 0;
    return 0;
  }
  return 1;
}

namespace {
// The open output file's stream (out.output_file is kept while it is open).
FILE* open_output_stream() {
  if (out.output_file) return out.output_file;
  return out.output != stdout ? out.output : nullptr;
}

void close_output_file() {
  FILE* f = open_output_stream();
  if (f) std::fclose(f);
  // Printed before the name is overwritten on the next line.
  print_text(stdout, "Closing %s...\n", out.output_name);
  std::strcpy(out.output_name, ".......");
  status_flags &= ~output_file_open;
  out.output = stdout;
  out.output_file = nullptr;
}
}  // namespace

// With no option it resumes the open file or opens a new one; "=" starts a file afresh, "+"
// appends, "-" returns to the screen but keeps the file open, and "/" closes it.
int cmd_output() {
  set_prompt("output >");
  if (!read_file_option()) return 0;
  int opt = option_char;
  bool just_closed = false;
  switch (opt) {
    case '=':
    case '+':
      if (status_flags & output_file_open) {
        // The old file is closed before the new name is read, so it stays closed even if no name
        // follows or the new file can't be opened.
        close_output_file();
        just_closed = true;
      }
      [[fallthrough]];
    case 0: {
      if ((status_flags & output_file_open) && !just_closed) {
        out.output = open_output_stream();
        print_text(stdout, "Outputting to %s\n", out.output_name);
        return 1;
      }
      char name[FILE_NAME_MAX + 1];
      int got = read_file_name(name);
      if (got < 0) return 0;
      if (got == 0) return 1;
      if (!check_file_free(name)) return 0;
      // Only the form without an option asks; "=" replaces an existing file without a question.
      if (opt == 0 && !ask_overwrite(name)) return stop_as_asked();
      FILE* f = std::fopen(name, opt == '+' ? "a" : "w");
      if (!f) {
        error_reset();
        print_text(stdout, "***Can't create output file %s; output stays on the screen\n", name);
        return 0;
      }
      std::snprintf(out.output_name, sizeof out.output_name, "%s", name);
      out.output_file = f;
      out.output = f;
      status_flags |= output_file_open;
      print_text(stdout, "Outputting to %s\n", out.output_name);
      return 1;
    }
    case '-':
      if ((status_flags & output_file_open) && out.output != stdout) {
        // Records the stream before out.output is pointed at the screen, so that a later plain
        // "output" can resume it.
        out.output_file = out.output;
        print_text(stdout, "Outputting to screen\n");
        out.output = stdout;
      }
      return 1;
    case '/':
      if (status_flags & output_file_open) {
        FILE* f = open_output_stream();
        if (f) std::fclose(f);
        out.output_file = nullptr;
        status_flags &= ~output_file_open;
        std::strcpy(out.output_name, ".......");
        print_text(stdout, "Outputting to screen\n");
        out.output = stdout;
      }
      return 1;
    default:
      return report_error(Err::WrongArgument);
  }
}

int cmd_mute() {
  if (settings.timing) settings.timing = 2;
  set_prompt("mute >");
  read_option();
  if (option_char == '=') {
    mute = 1;
  } else if (option_char == '-') {
    mute = 0;
  } else if (option_char == 0) {
    if (mute) {
      int m = mute;
      // Muting is lifted just for this line, which would otherwise not be seen, and then put back
      // as it was.
      mute = 0;
      print_text(stdout, "Output supressed\n");
      mute = m;
    } else {
      print_text(stdout, "Outputting results to screen/file\n");
    }
  }
  return 1;
}

int cmd_cls() {
  clear_screen();
  return 1;
}

int cmd_screen() {
  set_prompt("How many lines? ");
  int n = read_number();
  // Sizes 0 to 5 are refused through the error reset. A negative value passes both tests and
  // leaves screen_lines unchanged.
  if (n >= 0 && n <= 5) {
    error_reset();
    print_text(stdout, "***Screen size (%i) too small, left as %i\n", n, screen_lines);
    return 0;
  }
  if (n > 5) screen_lines = n;
  if (current_char == 'x') {
    read_char();
    current_char = ' ';
    int m = read_number();
    if (m > 0) screen_cols = m;
  }
  print_text(stdout, "Screen size is %i lines x %i chars.\n", screen_lines, screen_cols);
  return 1;
}

// Copies the command's text to the current destination up to ";". It prints even when muted and
// keeps capitals; mute is restored and keep_case cleared at the end, which every way out of the
// loop reaches.
int cmd_message() {
  set_prompt("message >");
  int saved_mute = mute;
  mute = 0;
  keep_case = 1;
  FILE* o = out.output;
  int c = current_char;
  // The first character is copied unchanged.
  if (c != ';') {
    print_char(c, o);
    bool ok = read_char();
    while (ok && current_char != ';') {
      c = current_char;
      // Since ";" ends the command, ".," stands for a literal one: "a.,b" prints "a;b". A full
      // stop followed by anything else is printed, and the character after it is handled on the
      // next pass.
      if (c == '.') {
        ok = read_char();
        if (!ok) break;
        if (current_char == ',') {
          print_char(';', o);
          ok = read_char();
          if (!ok) break;
          print_char(current_char, o);
          if (current_char == ';') break;  // copied, and it still ends the command
          ok = read_char();
          continue;
        }
        print_char('.', o);
        continue;
      }
      // A number followed by an apostrophe prints that user variable; followed by a double quote,
      // it prints the variable whose number is stored there. If variable 3 holds 7, 3' prints 7
      // and 3" prints the value of variable 7.
      if (std::isdigit(c)) {
        std::string digits;
        while (ok && std::isdigit(current_char)) {
          digits += static_cast<char>(current_char);
          ok = read_char();
        }
        if (ok && (current_char == '\'' || current_char == '"')) {
          bool indirect = current_char == '"';
          // More than nine digits could overflow the conversion, so such a number becomes -1,
          // fails the range test and is printed as its digits.
          long long n = digits.size() <= 9 ? std::atoll(digits.c_str()) : -1;
          long long v = 0;
          bool good = n >= 0 && n < NUM_USER_VARS;
          if (good) {
            v = user_vars[n];
            if (indirect) {
              // The stored value is user data, so it is checked before it serves as an index.
              good = v >= 0 && v < NUM_USER_VARS;
              if (good) v = user_vars[v];
            }
          }
          if (good) {
            print_text(o, "%lli", v);
            print_char(' ', o);
            ok = read_char();
          } else {
            // The number and an apostrophe; the quote is then copied like
            // any other character.
            if (n >= 0) print_text(o, "%lli'", n);
            else print_text(o, "%s'", digits.c_str());
          }
          continue;
        }
        print_text(o, "%s", digits.c_str());
        continue;
      }
      print_char(c, o);
      ok = read_char();
    }
  }
  print_char('\n', o);
  keep_case = 0;
  mute = saved_mute;
  return 1;
}

// Writes straight to stdout, so the file appears on the screen even when output is muted or sent
// to a file.
int cmd_view() {
  set_prompt("Enter filename: ");
  char name[FILE_NAME_MAX + 1];
  int got = read_file_name(name);
  if (got < 0) return 0;
  if (got == 0) return 1;
  if (!check_file_free(name)) return 0;
  FILE* f = open_for_reading(name);
  if (!f) return report_cant_open(name);
  // An int, so that EOF stays distinct from every byte value.
  int c;
  while ((c = std::fgetc(f)) != EOF) std::fputc(c, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  std::fclose(f);
  return 1;
}
