// The input reader and the command-file stack.
#include "io/reader.h"

#include <stdio_ext.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/session.h"
#include "io/output.h"
#include "io/settings.h"
#include "platform/alloc.h"
#include "platform/console.h"
#include "platform/line_editor.h"
#include "io/variables.h"

int current_char = '\n';
char word[50];
char word_as_typed[50];
int option_char = 0;
char prompt[80] = ">";
int at_command_start = 0;
int keep_case = 0;
int quotes_literal = 0;

InputStack inputs;
KeyboardInterrupt keyboard_interrupt;

namespace {

// A Ctrl-C broke off a keyboard read (stream_get's answer).
constexpr int KEYBOARD_INTERRUPTED = -3;
// How many reads the given-up command is answered "end of command".
constexpr int GIVEN_UP_ANSWERS = 1000;

// Where the last character came from, so that unread_char can give it back.
enum Source { SRC_EXPANSION, SRC_LOOP, SRC_ARGS, SRC_STREAM };
Source last_source = SRC_STREAM;
// The last character came from a stream's push-back store: it was expanded
// when it was first read and is delivered as it is.
bool last_pushed_back = false;

// The expansion text; an implicit blank follows its last character.
std::string expansion;
size_t expansion_pos = 0;
bool expansion_active = false;
bool expansion_blank = true;  // a blank is read at the end of the text

// The program arguments, joined into one line: each argument is followed by
// a blank, the last one by a newline.
std::string arg_line;
size_t arg_pos = 0;

// Pushed-back characters of each level's stream.
constexpr int PUSHBACK_MAX = 16;
int pushback[MAX_INPUT_FILES + 1][PUSHBACK_MAX];
int pushback_count[MAX_INPUT_FILES + 1];

// The keyboard line typed through the line editor, delivered one character
// at a time and then its line end.
struct EditedLine {
  const char* text = nullptr;  // the editor's copy of the line
  int length = 0;
  int pos = 0;                 // next character to deliver
  bool newline_owed = false;   // the line end is still to come
  bool prompt_due = false;     // the editor shows the prompt with the next line
};
EditedLine edited;

// Next character of the edited line, or -1 when it has been read.
int edited_char() {
  if (edited.pos < edited.length) return static_cast<unsigned char>(edited.text[edited.pos++]);
  if (edited.newline_owed) {
    edited.newline_owed = false;
    return '\n';
  }
  return -1;
}

void drop_edited_line() {
  edited.pos = edited.length;
  edited.newline_owed = false;
}

// How characters are read while a file name, or the option before it, is
// read (see FileNameInput).
struct NameReading {
  int depth = 0;         // FileNameInput scopes alive: case kept, '"' itself
  bool literal = false;  // inside double quotes: no expansion at all
  int typed_char = 0;    // the last character read, before case folding
};
NameReading name_reading;

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n'; }

int fold(int c) {
  if (!keep_case && c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  return c;
}

// Next character of the active stream, pushed-back ones first; -1 at end.
int stream_get() {
  int lv = inputs.input_level;
  if (pushback_count[lv] > 0) {
    last_pushed_back = true;
    return pushback[lv][--pushback_count[lv]];
  }
  if (lv != 0) {
    int c = std::getc(inputs.input);
    return c == EOF ? -1 : c;
  }
  console_line_mode();
  for (;;) {
    end_if_requested();
    // At the terminal a Ctrl-C drops the line being typed.  Piped input has
    // no line being typed: there a Ctrl-C only stops searches.
    if (console_is_terminal() && interrupt_pending()) return KEYBOARD_INTERRUPTED;
    int e = edited_char();
    if (e >= 0) return e;
    if (line_editor_ready()) {
      const char* text = nullptr;
      int length = 0;
      LineEditResult r = line_editor_read(edited.prompt_due ? prompt : "", &text, &length);
      edited.prompt_due = false;
      if (r == LINE_ENDED) return -1;
      if (r == LINE_EDITED) {
        edited.text = text;
        edited.length = length;
        edited.pos = 0;
        edited.newline_owed = true;
      }
      // A line broken off by a signal is taken at the top of the loop.
      continue;
    }
    int c = std::getc(stdin);
    if (c != EOF) return c;
    if (!std::ferror(stdin) || errno != EINTR) return -1;
    std::clearerr(stdin);
    if (!console_is_terminal()) take_interrupt();
  }
}

// A Ctrl-C at a keyboard prompt: what was typed on the line is dropped (the
// terminal drops its own copy when it sends the signal), the command being
// read is given up through the error reset, and the reader answers the end
// of the command until the command loop starts the next one, so that a
// half-typed command never runs with part of its arguments.  Searches poll
// even with `break` off and are answered a full stop: should the handler go
// on to a search with what it has, that search stops at once.
void keyboard_interrupted() {
  take_interrupt();
  console_force_polls(1);
  keyboard_interrupt.answers = 0;
  __fpurge(stdin);
  drop_edited_line();
  pushback_count[0] = 0;
  print_text(stdout, "\n");
  current_char = '\n';
  error_reset();
  keyboard_interrupt.line_dropped = 1;
  current_char = ';';
}

void stream_unget(int c) {
  int lv = inputs.input_level;
  if (pushback_count[lv] < PUSHBACK_MAX) pushback[lv][pushback_count[lv]++] = c;
}

// Key waits on piped input take the next character of standard input.
int keyboard_key_source() {
  if (pushback_count[0] > 0) return pushback[0][--pushback_count[0]];
  int c = std::getc(stdin);
  if (c != EOF) return c;
  if (std::ferror(stdin) && errno == EINTR) {
    std::clearerr(stdin);
    return KEY_SOURCE_INTERRUPTED;
  }
  return -1;
}

// End of keyboard input ends the program; the message gets through muting.
void keyboard_eof() {
  mute = 0;
  print_text(stdout, "***End of file for standard input !!\n");
  end_program();
}

// Input that ends while a question waits for its answer leaves the work
// undone: the run fails.
void key_wait_eof() {
  run_status.ended_by_failure = 1;
  keyboard_eof();
}

// Raw next character from the first source that applies; -1 at end of the
// stream.
int next_raw() {
  last_pushed_back = false;
  if (expansion_active) {
    last_source = SRC_EXPANSION;
    if (expansion_pos < expansion.size()) {
      int c = static_cast<unsigned char>(expansion[expansion_pos++]);
      if (expansion_pos == expansion.size() && !expansion_blank) expansion_active = false;
      return c;
    }
    expansion_pos = expansion.size() + 1;
    expansion_active = false;
    return ' ';
  }
  if (loop_body_active()) {
    last_source = SRC_LOOP;
    return loop_next_char();
  }
  if (inputs.input_level == 0 && arg_pos < arg_line.size()) {
    last_source = SRC_ARGS;
    return static_cast<unsigned char>(arg_line[arg_pos++]);
  }
  last_source = SRC_STREAM;
  return stream_get();
}

// The character is '%' in a command file: run arguments.
int run_argument_char() {
  int d = next_raw();
  if (d < 0) return d;
  if (d >= '0' && d <= '9') {
    int k = d - '0';
    InputLevel& lv = inputs.level[inputs.input_level];
    const char* text = nullptr;
    if (k == 0) {
      text = lv.name;
    } else if (k < lv.arg_count && lv.args[k]) {
      text = lv.args[k];
    }
    if (!text || !*text) return ' ';
    start_expansion(text);
    // Inside a file name the argument joins the text around it.
    if (name_reading.depth > 0) expansion_blank = false;
    return next_raw();
  }
  return d;
}

// The character is a quote: a variable's name may follow.  Returns the
// character to deliver, or -2 after an error.
int quote_char(int quote) {
  int c = next_raw();
  if (c < 0) {
    // Let the end of the stream be seen on the next read.
    return quote;
  }
  int lc = (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
  if (lc < 'a' || lc > 'z') {
    unread_char(c);
    return quote;
  }
  char name[40];
  // The name as it was typed: a file name that is no variable keeps its case.
  char typed[40];
  int n = 0;
  typed[n] = static_cast<char>(c);
  name[n++] = static_cast<char>(lc);
  int end = 0;
  while (n < 35) {
    c = next_raw();
    if (c < 0) break;
    if (c == quote || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';') {
      end = c;
      break;
    }
    typed[n] = static_cast<char>(c);
    name[n++] = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  }
  name[n] = 0;
  typed[n] = 0;
  if (end == quote) {
    int v = find_user_var(name);
    if (v >= 0) {
      long value = user_vars[v];
      if (quote == '"') {
        if (value < 0 || value >= NUM_USER_VARS) {
          std::strncpy(word, name, sizeof word - 1);
          error_reset();
          print_text(stdout, "***No variable '%s'=%li\n", name, value);
          unread_char('\n');
          current_char = ';';
          return -2;
        }
        value = user_vars[value];
      }
      start_expansion(std::to_string(value).c_str());
      // Inside a file name the value joins the text around it.
      if (name_reading.depth > 0) expansion_blank = false;
      return next_raw();
    }
  }
  // Not a variable: read the text again unchanged (letters now lower case,
  // except in a file name).
  std::string again;
  again += static_cast<char>(quote);
  again += name_reading.depth > 0 ? typed : name;
  if (end) again += static_cast<char>(end == '\r' ? ' ' : end);
  start_expansion(again.c_str());
  expansion_blank = false;
  // The quote itself is the result and the rest follows from the expansion;
  // the quote counts as read from it, so that pushing it back re-reads it
  // from there without another look for a name.
  expansion_pos = 1;
  if (expansion_pos == expansion.size()) expansion_active = false;
  last_source = SRC_EXPANSION;
  return quote;
}

void free_level(int lv) {
  InputLevel& L = inputs.level[lv];
  if (lv > 0 && L.stream) std::fclose(L.stream);
  L.stream = nullptr;
  if (inputs.input_name == L.name) inputs.input_name = "....";
  give_back(L.name);
  for (auto& a : L.args) give_back(a);
  L.arg_count = 0;
  L.loop_state = 0;
  L.loop_index = -1;
  pushback_count[lv] = 0;
}

void set_input_name() {
  const char* name = inputs.input_level == 0 ? nullptr : inputs.level[inputs.input_level].name;
  inputs.input_name = name ? name : "screen";
}

void activate_level(int lv) {
  inputs.input_level = lv;
  inputs.input = lv == 0 ? stdin : inputs.level[lv].stream;
  set_input_name();
}

// Closes every file above level lv.
void close_files_above(int lv) {
  for (int i = inputs.open_files; i > lv; --i) free_level(i);
  if (inputs.open_files > lv) inputs.open_files = lv;
}

void back_to_keyboard_char() {
  current_char = inputs.saved_char;
  status_flags &= ~procedure_file;
}

}  // namespace

void set_program_args(int argc, char** argv) {
  arg_line.clear();
  arg_pos = 0;
  for (int i = 1; i < argc; ++i) {
    for (const char* p = argv[i]; *p; ++p) arg_line += (*p == '\n' ? ' ' : *p);
    arg_line += (i + 1 < argc) ? ' ' : '\n';
  }
  std::memset(&inputs, 0, sizeof inputs);
  std::memset(pushback_count, 0, sizeof pushback_count);
  stop_expansion();
  inputs.input = stdin;
  inputs.level[0].stream = stdin;
  for (auto& L : inputs.level) L.loop_index = -1;
  inputs.input_name = "....";
  inputs.saved_char = '\n';
  console_set_key_source(keyboard_key_source);
  console_set_eof_handler(key_wait_eof);
  console_set_end_handler(end_program);
  keyboard_interrupt.line_dropped = 0;
}

// A NEXUS file given as a command file holds no tavo commands: a hint
// names the command that reads it.  The stream is left at its start.
static void hint_foreign_file(FILE* f, const char* name) {
  char head[7] = {0};
  size_t got = std::fread(head, 1, 6, f);
  std::rewind(f);
  if (got == 6 && strncasecmp(head, "#nexus", 6) == 0)
    print_text(stdout, "   (%s is a NEXUS file: read it with \"import %s;\")\n", name, name);
}

FILE* open_for_reading(const char* name) {
  FILE* f = std::fopen(name, "r");
  if (!f) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

bool reading_keyboard() { return inputs.input_level == 0; }

bool reading_command_line() {
  return expansion_active || (inputs.input_level == 0 && last_source == SRC_ARGS);
}

void start_expansion(const char* text) {
  expansion = text;
  expansion_pos = 0;
  expansion_active = true;
  expansion_blank = true;
}

void stop_expansion() {
  expansion_active = false;
  expansion.clear();
  expansion_pos = 0;
}

int read_char() {
  if (keyboard_interrupt.line_dropped) {
    // A reader that keeps asking after being told the command ended (some
    // retry after a failed read, as they do after the end of a command
    // file) is let go on at the keyboard rather than kept spinning.
    if (++keyboard_interrupt.answers <= GIVEN_UP_ANSWERS) {
      current_char = ';';
      return 0;
    }
    keyboard_interrupt.line_dropped = 0;
    console_force_polls(0);
    current_char = '\n';
  }
  // A loop turn read to its end gives way to the next turn, or to the text
  // after the loop, before the prompt is considered.
  if (!expansion_active) loop_settle();
  if (!loop_body_active() && current_char == '\n' && inputs.input_level == 0 &&
      arg_pos >= arg_line.size() && !expansion_active) {
    // The line editor shows the prompt itself, when it reads the line.
    if (line_editor_ready()) edited.prompt_due = mute != 1;
    else print_text(stdout, "%s", prompt);
  }
  int c = next_raw();
  if (c == KEYBOARD_INTERRUPTED) {
    keyboard_interrupted();
    return 0;
  }
  bool from_expansion = last_source == SRC_EXPANSION;
  bool cooked = from_expansion || last_pushed_back;
  if (c < 0) {
    if (inputs.input_level == 0) {
      keyboard_eof();
    }
    report_error(Err::EofReadingFile);
    std::strcpy(word, ";");
    return 0;
  }
  // A carriage return and a NUL byte read as blanks.
  if (c == '\r' || c == 0) c = ' ';
  if (name_reading.literal) {
    // Inside double quotes every character stands for itself.
  } else if (!cooked && last_source != SRC_ARGS && c == '%' && inputs.input_level > 0) {
    c = run_argument_char();
    if (c < 0) {
      report_error(Err::EofReadingFile);
      std::strcpy(word, ";");
      return 0;
    }
    if (c == '\r' || c == 0) c = ' ';
  } else if (!cooked && (c == '\'' || (c == '"' && name_reading.depth == 0)) && !quotes_literal) {
    c = quote_char(c);
    if (c == -2) return 0;
    if (c < 0) {
      report_error(Err::EofReadingFile);
      std::strcpy(word, ";");
      return 0;
    }
    if (c == '\r' || c == 0) c = ' ';
  }
  name_reading.typed_char = c;
  current_char = fold(c);
  return 1;
}

void unread_char(int c) {
  switch (last_source) {
    case SRC_EXPANSION:
      if (expansion_pos > 0) {
        --expansion_pos;
        if (expansion_pos > expansion.size()) expansion_pos = expansion.size();
        expansion_active = true;
      }
      break;
    case SRC_LOOP:
      loop_unread_char(c);
      break;
    case SRC_ARGS:
      if (arg_pos > 0) --arg_pos;
      break;
    case SRC_STREAM:
      stream_unget(c);
      break;
  }
}

void skip_to_semicolon() {
  while (current_char != ';') {
    if (!read_char()) return;
  }
}

int read_word() {
  int len = 0;
  for (;;) {
    if (!read_char()) return 0;
    int c = current_char;
    if (len == 0 && is_blank(c)) continue;
    if (c == ',' && len > 0) {
      unread_char(c);
      current_char = ' ';
      break;
    }
    if (at_command_start && (std::isdigit(c) || c == '(' || c == ')')) {
      if (len > 0) {
        unread_char(c);
        current_char = ' ';
        break;
      }
      at_command_start = 0;
    }
    if (is_blank(c)) break;  // current_char stays the blank
    if (std::strchr(";][+-/*=$!<>", c)) {
      if (len > 0) {
        unread_char(c);
        current_char = ' ';
        break;
      }
      if (c == ';') return 0;
      word[0] = static_cast<char>(c);
      word[1] = 0;
      word_as_typed[0] = static_cast<char>(c);
      word_as_typed[1] = 0;
      return 1;
    }
    word_as_typed[len] = static_cast<char>(name_reading.typed_char);
    word[len++] = static_cast<char>(c);
    if (len == 24) {
      // Drop the rest of an over-long word.
      for (;;) {
        if (!read_char()) {
          word[24] = 0;
          word_as_typed[24] = 0;
          return 0;
        }
        if (is_blank(current_char) || current_char == ';') break;
      }
      break;
    }
  }
  word[len] = 0;
  word_as_typed[len] = 0;
  return 1;
}

namespace {
// The character after the blanks: the option when it is one of `options`,
// else pushed back (a newline is dropped) and no option.  Returns 1.
int take_option(int c, const char* options) {
  if (c && std::strchr(options, c)) {
    option_char = c;
    return 1;
  }
  option_char = 0;
  if (c != '\n') unread_char(c);
  current_char = ' ';
  return 1;
}
}  // namespace

int read_option() {
  while (is_blank(current_char)) {
    if (!read_char()) {
      option_char = 0;
      return 1;
    }
  }
  return take_option(current_char, "-+[]/*.=$");
}

FileNameInput::FileNameInput() : saved_keep_case(keep_case) {
  ++name_reading.depth;
  keep_case = 1;
}

FileNameInput::~FileNameInput() {
  --name_reading.depth;
  name_reading.literal = false;
  keep_case = saved_keep_case;
}

namespace {

// Gives back two characters that were read one after the other, `first`
// from source `first_source` and then `second` (the last character read),
// so that they are read again in that order.  When `second` began an
// expansion text (a run argument or a variable's value), `first` goes in
// front of that text.
void unread_pair(int first, Source first_source, int second) {
  Source second_source = last_source;
  unread_char(second);
  if (second_source == SRC_EXPANSION && first_source != SRC_EXPANSION) {
    expansion.insert(expansion_pos, 1, static_cast<char>(first));
    return;
  }
  last_source = first_source;
  unread_char(first);
}

// Characters that end an unquoted file name.
bool ends_file_name(int c) { return is_blank(c) || c == ';'; }

}  // namespace

int read_file_option() {
  FileNameInput reading;
  while (is_blank(current_char)) {
    if (!read_char()) {
      option_char = 0;
      return 0;
    }
  }
  int c = current_char;
  if (c == '/' || c == '.') {
    // "/" or "." followed by part of a name begins the name (an absolute
    // path, "./x", "../x"); before a blank, ";" or another option it is
    // the option.
    Source first_source = last_source;
    if (!read_char()) {
      option_char = 0;
      return 0;
    }
    int d = current_char;
    if (!is_blank(d) && !std::strchr(";-+[]*=$", d)) {
      unread_pair(c, first_source, d);
      option_char = 0;
      current_char = ' ';
      return 1;
    }
    unread_char(d);
    current_char = c;
    option_char = c;
    return 1;
  }
  return take_option(c, "-+[]*=$");
}

int read_file_name(char* name) {
  FileNameInput reading;
  at_command_start = 0;
  name[0] = 0;
  int length = 0;  // characters in the name, counted up to INT_MAX
  auto add = [&](int c) {
    if (length < FILE_NAME_MAX) name[length] = static_cast<char>(c);
    if (length < INT_MAX) ++length;
  };
  do {
    if (!read_char()) return -1;
  } while (is_blank(current_char));
  if (current_char == ';') return 0;
  if (current_char == '"') {
    // Everything up to the closing quote, as it is; the name cannot run
    // past the end of the command or of the line.
    name_reading.literal = true;
    for (;;) {
      if (!read_char()) return -1;
      int c = current_char;
      if (c == '"') break;
      if (c == ';' || c == '\n') {
        error_reset();
        print_text(stdout, "***File name without its closing quote\n");
        return -1;
      }
      add(c);
    }
    name_reading.literal = false;
    // The blank after the closing quote ends the name as it ends any other.
    if (!read_char()) return -1;
    if (!is_blank(current_char)) {
      unread_char(current_char);
      current_char = ' ';
    }
  } else {
    for (;;) {
      add(current_char);
      if (!read_char()) return -1;
      if (ends_file_name(current_char)) break;
    }
    if (current_char == ';') {
      unread_char(current_char);
      current_char = ' ';
    }
  }
  if (length > FILE_NAME_MAX) {
    name[0] = 0;
    error_reset();
    print_text(stdout, "***File name too long (%i characters, the maximum is %i)\n", length, FILE_NAME_MAX);
    return -1;
  }
  name[length] = 0;
  return length > 0 ? 1 : 0;
}

int read_number() {
  if (!is_blank(current_char)) current_char = ' ';
  do {
    if (!read_char()) return -1;
  } while (is_blank(current_char));
  if (!std::isdigit(current_char)) {
    unread_char(current_char);
    return -1;
  }
  long long value = 0;
  int n = 0;
  while (std::isdigit(current_char)) {
    if (n < 48) word[n++] = static_cast<char>(current_char);
    if (value < 2147483647LL) value = value * 10 + (current_char - '0');
    if (value > 2147483647LL) value = 2147483647LL;
    if (!read_char()) {
      word[n] = 0;
      return static_cast<int>(value);
    }
  }
  word[n] = 0;
  if (current_char == '\'' || current_char == '"') {
    bool indirect = current_char == '"';
    current_char = ' ';
    if (value >= 0 && value < NUM_USER_VARS) {
      long long v = user_vars[value];
      if (!indirect) return static_cast<int>(v);
      if (v >= 0 && v < NUM_USER_VARS) return user_vars[v];
    }
    error_reset();
    print_text(stdout, "***Only user variables are 0-%i...\n", NUM_USER_VARS - 1);
    return 0;
  }
  if (current_char != ' ' && current_char != '\t' && current_char != '\n') unread_char(current_char);
  return static_cast<int>(value);
}

void skip_blanks() {
  while (is_blank(current_char)) {
    if (!read_char()) return;
  }
}

void set_prompt(const char* text) {
  std::strncpy(prompt, text, sizeof prompt - 1);
  prompt[sizeof prompt - 1] = 0;
}

int same_text(const char* a, const char* b) { return std::strcmp(a, b) == 0 ? 1 : 0; }

int check_not_written(const char* name) {
  if ((status_flags & output_file_open) && same_text(name, out.output_name)) {
    report_error(Err::SharedFile);
    print_text(stdout, "%s is output file\n", name);
    return 0;
  }
  if ((status_flags & tree_file_open) && same_text(name, out.tree_file_name)) {
    report_error(Err::SharedFile);
    print_text(stdout, "%s is 'tsave' file\n", name);
    return 0;
  }
  return 1;
}

int check_file_free(const char* name) {
  for (int i = 1; i <= inputs.open_files; ++i) {
    if (inputs.level[i].name && same_text(name, inputs.level[i].name)) {
      report_error(Err::SharedFile);
      print_text(stdout, "%s is input file %i\n", name, i);
      return 0;
    }
  }
  return check_not_written(name);
}

void close_all_command_files() {
  close_files_above(0);
  activate_level(0);
}

namespace {

// Reads the run arguments up to ";" into the given array; returns the
// count, or -1 after an error.
int read_run_arguments(char** args, const char* file_name) {
  set_prompt("run arguments: ");
  keep_case = 1;
  int count = 0;
  // An argument has at most 48 characters, so it is gathered in place: no
  // allocation but its own copy, whose failure is reported.
  char cur[49];
  size_t len = 0;
  bool have = false;
  auto drop_all = [&]() {
    for (int i = 1; i <= count; ++i) give_back(args[i]);
  };
  auto flush = [&]() -> bool {
    if (!have) return true;
    if (count == MAX_RUN_ARGS) {
      keep_case = 0;
      drop_all();
      error_reset();
      print_text(stdout, "***'%s': maximum of 9 arguments allowed...\n", file_name);
      return false;
    }
    char* copy = text_copy(cur, len);
    if (!copy) {
      keep_case = 0;
      const int number = count + 1;
      drop_all();
      error_reset();
      print_text(stdout, "***Not enough memory to store argument %i...\n", number);
      return false;
    }
    args[++count] = copy;
    len = 0;
    have = false;
    return true;
  };
  for (;;) {
    if (!read_char()) {
      keep_case = 0;
      drop_all();
      return -1;
    }
    int c = current_char;
    if (c == ';') {
      unread_char(c);
      current_char = ' ';
      break;
    }
    if (is_blank(c)) {
      if (!flush()) return -1;
      continue;
    }
    cur[len++] = static_cast<char>(c);
    have = true;
    if (len == 48) {
      if (!flush()) return -1;
    }
  }
  if (!flush()) return -1;
  keep_case = 0;
  return count;
}

void report_reading(bool is_run) {
  set_input_name();
  print_text(stdout, "Reading %s...\n", inputs.input_name);
  InputLevel& L = inputs.level[inputs.input_level];
  if (is_run && inputs.input_level > 0 && L.arg_count > 1) {
    print_text(stdout, "Arguments: ");
    for (int i = 1; i < L.arg_count; ++i) print_text(stdout, "%s ", L.args[i]);
    print_text(stdout, "\n");
  }
}

}  // namespace

void step_down_level() {
  if (inputs.input_level > 0) {
    // The file stays open; the loops begun in it end.
    loop_leave_levels_above(inputs.input_level - 1);
    activate_level(inputs.input_level - 1);
    loop_restore_level(inputs.input_level);
    if (inputs.input_level == 0) back_to_keyboard_char();
  }
}

namespace {

// The work of procedure, do and run once the option is known (step 2 on).
int command_file_op(const char* cmd, int opt, bool automatic) {
  bool is_run = automatic || same_text(cmd, "run");
  if (same_text(cmd, "procedure") && !automatic) status_flags |= procedure_file;
  else status_flags &= ~procedure_file;

  if (is_run && !automatic && (opt == '[' || opt == ']')) {
    inputs.auto_run = opt == '[' ? 1 : 0;
    return 1;
  }
  // A loop begun at the keyboard saved the keyboard's character already.
  if (inputs.input_level == 0 && !loop_running()) inputs.saved_char = current_char;

  switch (opt) {
    case 0: {
      char name[FILE_NAME_MAX + 1];
      if (automatic) {
        std::snprintf(name, sizeof name, "%s", cmd);
      } else {
        int got = read_file_name(name);
        if (got < 0) return 0;
        if (got == 0) {
          if (inputs.input_level == 0) status_flags &= ~procedure_file;
          break;
        }
      }
      if (!check_not_written(name)) return 0;
      for (int i = 1; i <= inputs.open_files; ++i) {
        if (inputs.level[i].name && same_text(inputs.level[i].name, name)) {
          if (is_run) {
            error_reset();
            print_text(stdout, "***Can't go back to a file using 'run'...\n");
            return 0;
          }
          if (inputs.input_level == 0 && !loop_body_active()) inputs.saved_char = current_char;
          // Going up, the level left keeps its loop state; going down, the
          // levels left behind drop the loops begun in them.
          const int from = inputs.input_level;
          if (i > from) loop_save_level(from);
          else if (i < from) loop_leave_levels_above(i);
          activate_level(i);
          if (i < from) loop_restore_level(i);
          report_reading(false);
          return 1;
        }
      }
      close_files_above(inputs.input_level);
      if (inputs.input_level == MAX_INPUT_FILES) {
        error_reset();
        print_text(stdout, "***Maximum of %i input files open...\n", MAX_INPUT_FILES);
        return 0;
      }
      char* args[MAX_RUN_ARGS + 1] = {nullptr};
      int nargs = 0;
      if (is_run) {
        nargs = read_run_arguments(args, name);
        if (nargs < 0) return 0;
      }
      if (inputs.input_level == 0 && !loop_body_active()) inputs.saved_char = current_char;
      FILE* f = open_for_reading(name);
      if (!f) {
        for (auto& a : args) give_back(a);
        return report_cant_open(name);
      }
      int lv = inputs.input_level + 1;
      InputLevel& L = inputs.level[lv];
      L.stream = f;
      L.name = text_copy(name);
      if (!L.name) {
        std::fclose(f);
        L.stream = nullptr;
        for (auto& a : args) give_back(a);
        error_reset();
        print_text(stdout, "***Not enough memory to open file '%s'...\n", name);
        return 0;
      }
      for (int i = 0; i <= MAX_RUN_ARGS; ++i) L.args[i] = args[i];
      L.arg_count = is_run ? nargs + 1 : 0;
      loop_save_level(inputs.input_level);
      L.loop_state = 0;
      L.loop_index = -1;
      pushback_count[lv] = 0;
      inputs.open_files = lv;
      activate_level(lv);
      report_reading(is_run);
      hint_foreign_file(f, name);
      return 1;
    }
    case '*':
      if (inputs.open_files > inputs.input_level) {
        loop_save_level(inputs.input_level);
        activate_level(inputs.input_level + 1);
        inputs.level[inputs.input_level].loop_index = -1;
        inputs.level[inputs.input_level].loop_state = 0;
      }
      break;
    case '-':
      step_down_level();
      break;
    case '/': {
      int lv = inputs.input_level;
      if (lv > 0) loop_leave_levels_above(lv - 1);
      close_files_above(lv > 0 ? lv - 1 : 0);
      if (lv > 0) {
        activate_level(lv - 1);
        loop_restore_level(inputs.input_level);
      }
      if (inputs.input_level == 0) back_to_keyboard_char();
      break;
    }
    case '[':
      close_files_above(inputs.input_level);
      break;
    case ']': {
      // Back to the keyboard with every file closed, as after an error.
      bool from_file = inputs.input_level > 0;
      close_files_above(0);
      activate_level(0);
      if (from_file) current_char = inputs.saved_char;
      status_flags &= ~procedure_file;
      stop_as_asked();
      break;
    }
    default:
      return report_error(Err::WrongArgument);
  }
  report_reading(is_run);
  return 1;
}

}  // namespace

int cmd_procedure(int variant) {
  static const char* const names[] = {"do", "procedure", "run"};
  return open_command_file(names[variant], false);
}

void leave_command_file() {
  set_prompt("procedure >");
  command_file_op("procedure", '-', false);
}

int open_command_file(const char* command_word, bool automatic) {
  // The command word, or for an automatic run file the file's name.
  char cmd[FILE_NAME_MAX + 1];
  std::snprintf(cmd, sizeof cmd, "%s", command_word);
  inputs.level[0].stream = stdin;
  char p[80];
  std::snprintf(p, sizeof p, "%.60s >", automatic ? "run" : cmd);
  set_prompt(p);
  int opt = 0;
  if (!automatic && (same_text(cmd, "procedure") || same_text(cmd, "do") || same_text(cmd, "run"))) {
    if (!read_file_option()) return 0;
    opt = option_char;
  }
  return command_file_op(cmd, opt, automatic);
}

void start_new_command_line() {
  if (!keyboard_interrupt.line_dropped) return;
  keyboard_interrupt.line_dropped = 0;
  console_force_polls(0);
  current_char = '\n';
}
