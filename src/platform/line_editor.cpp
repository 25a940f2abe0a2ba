// The keyboard line editor, on libedit's native interface.
#include "platform/line_editor.h"

#include <histedit.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "platform/console.h"

namespace {

constexpr int HISTORY_SIZE = 1000;

struct LineEditor {
  bool tried = false;          // set-up attempted
  EditLine* el = nullptr;      // null when there is no editor
  History* history = nullptr;  // null when the history could not be made
  HistEvent event{};
  const char* prompt = "";     // shown by the editor's prompt callback
  bool broken_off = false;     // a signal broke off the read in progress
  char history_path[PATH_MAX] = "";  // empty: no history file
  std::string entered;         // the last line without its line end
};
LineEditor editor;

char* show_prompt(EditLine*) { return const_cast<char*>(editor.prompt); }

// One character for the editor, read byte by byte from the terminal so that
// the console's signals are seen: a Ctrl-C or an end request breaks the read
// off (the editor then gives up the line); any other signal (the program was
// stopped and continued) sets the terminal up for editing again.
int read_key(EditLine* el, wchar_t* out) {
  std::mbstate_t state{};
  for (;;) {
    if (interrupt_pending() || end_requested()) {
      editor.broken_off = true;
      return -1;
    }
    unsigned char byte;
    ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno != EINTR) return -1;
      if (interrupt_pending() || end_requested()) continue;
      el_set(el, EL_PREP_TERM, 0);
      el_set(el, EL_PREP_TERM, 1);
      el_set(el, EL_REFRESH);
      continue;
    }
    wchar_t wc = 0;
    char c = static_cast<char>(byte);
    std::size_t r = std::mbrtowc(&wc, &c, 1, &state);
    if (r == static_cast<std::size_t>(-2)) continue;  // more bytes of the character to come
    if (r == static_cast<std::size_t>(-1)) wc = static_cast<wchar_t>(byte);
    *out = wc;
    return 1;
  }
}

void set_up() {
  editor.tried = true;
  if (!console_is_terminal()) return;
  // A terminal that cannot move its cursor (no TERM, or "dumb", as in an
  // editor's shell buffer) gets its lines the plain way: the terminal's own
  // line mode, without editing.
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) return;
  EditLine* el = el_init("tavo", stdin, stdout, stderr);
  if (!el) return;
  el_set(el, EL_SIGNAL, 0);  // the console layer owns the signals
  el_set(el, EL_EDITOR, "emacs");
  el_set(el, EL_PROMPT, show_prompt);
  el_set(el, EL_GETCFN, read_key);
  History* h = history_init();
  if (h) {
    history(h, &editor.event, H_SETSIZE, HISTORY_SIZE);
    history(h, &editor.event, H_SETUNIQUE, 1);
    el_set(el, EL_HIST, history, h);
    const char* home = std::getenv("HOME");
    if (home && *home) {
      int n = std::snprintf(editor.history_path, sizeof editor.history_path, "%s/.tavo_history", home);
      if (n < 0 || n >= static_cast<int>(sizeof editor.history_path)) editor.history_path[0] = 0;
    }
    if (editor.history_path[0]) history(h, &editor.event, H_LOAD, editor.history_path);
  }
  el_source(el, nullptr);
  editor.el = el;
  editor.history = h;
}

bool only_blanks(const char* s, int n) {
  for (int i = 0; i < n; ++i)
    if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r') return false;
  return true;
}

void remember(const char* text, int length) {
  if (!editor.history || only_blanks(text, length)) return;
  try {
    editor.entered.assign(text, static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    return;  // the line still runs; it only stays out of the history
  }
  history(editor.history, &editor.event, H_ENTER, editor.entered.c_str());
  if (editor.history_path[0]) history(editor.history, &editor.event, H_SAVE, editor.history_path);
}

}  // namespace

bool line_editor_ready() {
  if (!editor.tried) set_up();
  return editor.el != nullptr;
}

LineEditResult line_editor_read(const char* prompt, const char** text, int* length) {
  if (!line_editor_ready()) return LINE_NO_EDITOR;
  editor.prompt = prompt ? prompt : "";
  editor.broken_off = false;
  std::fflush(stdout);
  int count = 0;
  const char* line = el_gets(editor.el, &count);
  editor.prompt = "";
  if (editor.broken_off) {
    // The terminal echoes ^C itself when it reads lines on its own; the
    // editor keeps echo off, so the echo is written here.
    if (interrupt_pending() && !end_requested()) {
      std::fputs("^C", stdout);
      std::fflush(stdout);
    }
    return LINE_BROKEN_OFF;
  }
  if (!line || count <= 0) return LINE_ENDED;
  int n = count;
  if (n > 0 && line[n - 1] == '\n') --n;
  remember(line, n);
  *text = line;
  *length = n;
  return LINE_EDITED;
}
