#include "platform/console.h"

#include <csignal>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace {
bool g_terminal = false;
bool g_raw = false;
termios g_saved{};
KeySource g_key_source = nullptr;
KeyEofHandler g_eof_handler = nullptr;
int g_pending_scan = -1;  // second half of an extended key

void enter_raw() {
  if (!g_terminal || g_raw) return;
  termios t = g_saved;
  t.c_lflag &= ~(ICANON | ECHO);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &t);
  g_raw = true;
}

void leave_raw() {
  if (!g_terminal || !g_raw) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  g_raw = false;
}

void on_fatal_signal(int sig) {
  if (g_terminal) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  signal(sig, SIG_DFL);
  raise(sig);
}

int read_byte_raw(int timeout_ms) {
  if (timeout_ms >= 0) {
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(STDIN_FILENO, &fds);
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    if (select(STDIN_FILENO + 1, &fds, nullptr, nullptr, &tv) <= 0) return -2;
  }
  unsigned char c;
  ssize_t n = read(STDIN_FILENO, &c, 1);
  if (n <= 0) return -1;
  return c;
}

// Decodes the rest of an escape sequence into a scan code, or -1.
int decode_escape() {
  int c = read_byte_raw(50);
  if (c != '[' && c != 'O') return -1;
  int d = read_byte_raw(50);
  switch (d) {
    case 'A': return KEY_UP;
    case 'B': return KEY_DOWN;
    case 'C': return KEY_RIGHT;
    case 'D': return KEY_LEFT;
    case 'H': return KEY_HOME;
    case 'F': return KEY_END;
    case 'P': return KEY_F1;
    case 'Q': return KEY_F1 + 1;
    case 'R': return KEY_F1 + 2;
    case 'S': return KEY_F1 + 3;
    default: break;
  }
  if (d >= '0' && d <= '9') {
    int num = d - '0';
    int e;
    while ((e = read_byte_raw(50)) >= '0' && e <= '9') num = num * 10 + (e - '0');
    if (e != '~') return -1;
    switch (num) {
      case 1: case 7: return KEY_HOME;
      case 4: case 8: return KEY_END;
      case 2: return KEY_INSERT;
      case 3: return KEY_DELETE;
      case 5: return KEY_PGUP;
      case 6: return KEY_PGDN;
      case 15: return KEY_F1 + 4;
      case 17: return KEY_F1 + 5;
      case 18: return KEY_F1 + 6;
      case 19: return KEY_F1 + 7;
      case 20: return KEY_F1 + 8;
      case 21: return KEY_F1 + 9;
      default: return -1;
    }
  }
  return -1;
}

void key_eof() {
  leave_raw();
  if (g_eof_handler) g_eof_handler();
  std::exit(0);
}
}  // namespace

void console_init() {
  g_terminal = isatty(STDIN_FILENO);
  if (g_terminal && tcgetattr(STDIN_FILENO, &g_saved) != 0) g_terminal = false;
  if (g_terminal) {
    std::atexit(console_restore);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGFPE, SIGBUS})
      signal(sig, on_fatal_signal);
  }
}

void console_restore() { leave_raw(); }

void console_line_mode() { leave_raw(); }

bool console_is_terminal() { return g_terminal; }

void console_set_key_source(KeySource src) { g_key_source = src; }
void console_set_eof_handler(KeyEofHandler h) { g_eof_handler = h; }

int key_read() {
  std::fflush(stdout);
  if (!g_terminal) {
    int c = g_key_source ? g_key_source() : std::getchar();
    if (c < 0) key_eof();
    return c & 0xFF;
  }
  if (g_pending_scan >= 0) {
    int s = g_pending_scan;
    g_pending_scan = -1;
    return s;
  }
  enter_raw();
  int c = read_byte_raw(-1);
  if (c == 27) {
    int scan = decode_escape();
    if (scan >= 0) {
      g_pending_scan = scan;
      c = 0;
    }
  }
  if (c < 0) key_eof();
  return c;
}

int key_waiting() {
  if (!g_terminal) return 0;
  if (g_pending_scan >= 0) return 1;
  std::fflush(stdout);
  enter_raw();
  fd_set fds;
  FD_ZERO(&fds);
  FD_SET(STDIN_FILENO, &fds);
  timeval tv{0, 0};
  int r = select(STDIN_FILENO + 1, &fds, nullptr, nullptr, &tv);
  return r > 0 ? 1 : 0;
}

void clear_screen() {
  std::fputs("\x1b[H\x1b[2J", stdout);
  std::fflush(stdout);
}

int64_t clock_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

int64_t clock_ms() { return static_cast<int64_t>(std::clock()) * 1000 / CLOCKS_PER_SEC; }
