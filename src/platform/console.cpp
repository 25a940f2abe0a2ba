#include "platform/console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace {
bool g_terminal = false;
volatile sig_atomic_t g_raw = 0;
termios g_saved{};
termios g_raw_mode{};
KeySource g_key_source = nullptr;
KeyEofHandler g_eof_handler = nullptr;
int g_pending_scan = -1;  // second half of an extended key

// Bytes read from the terminal but not yet delivered (the tail of an escape
// sequence that turned out to be no known key).
unsigned char g_queue[16];
int g_queue_len = 0;

void enter_raw() {
  if (!g_terminal || g_raw) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_mode);
  g_raw = 1;
}

void leave_raw() {
  if (!g_terminal || !g_raw) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  g_raw = 0;
}

void on_fatal_signal(int sig) {
  if (g_terminal) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Ctrl-Z: give the terminal back while stopped, take key mode again when
// continued.
void on_stop_signal(int sig) {
  int saved_errno = errno;
  if (g_terminal) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  signal(sig, SIG_DFL);
  // The signal is blocked while its handler runs: unblock it so that the
  // raise stops the program now (otherwise it stays pending, reaches this
  // handler again as soon as it returns, and the program spins for ever).
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  // Execution resumes here after SIGCONT.
  signal(sig, on_stop_signal);
  if (g_terminal && g_raw) tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_mode);
  errno = saved_errno;
}

// One byte from the terminal: -1 at end of input, -2 when none arrived within
// timeout_ms (a negative timeout waits for ever).
int read_byte_raw(int timeout_ms) {
  if (g_queue_len > 0) {
    int c = g_queue[0];
    for (int i = 1; i < g_queue_len; ++i) g_queue[i - 1] = g_queue[i];
    --g_queue_len;
    return c;
  }
  if (timeout_ms >= 0) {
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(STDIN_FILENO, &fds);
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    if (select(STDIN_FILENO + 1, &fds, nullptr, nullptr, &tv) <= 0) return -2;
  }
  for (;;) {
    unsigned char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// Decodes the rest of an escape sequence into a scan code, or -1 when it is
// no known key (its bytes are then delivered as ordinary keys).
int decode_escape() {
  unsigned char seen[sizeof g_queue];
  int nseen = 0;
  auto next = [&]() {
    int c = read_byte_raw(50);
    if (c >= 0 && nseen < static_cast<int>(sizeof seen)) seen[nseen++] = static_cast<unsigned char>(c);
    return c;
  };
  auto unknown = [&]() {
    for (int i = 0; i < nseen && g_queue_len < static_cast<int>(sizeof g_queue); ++i) g_queue[g_queue_len++] = seen[i];
    return -1;
  };
  int c = next();
  if (c != '[' && c != 'O') return unknown();
  int d = next();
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
    while ((e = next()) >= '0' && e <= '9') num = num * 10 + (e - '0');
    if (e != '~') return unknown();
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
      default: return unknown();
    }
  }
  return unknown();
}

[[noreturn]] void key_eof() {
  leave_raw();
  if (g_eof_handler) g_eof_handler();
  std::exit(1);  // input ended during a question
}
}  // namespace

void console_init() {
  g_terminal = isatty(STDIN_FILENO);
  if (g_terminal && tcgetattr(STDIN_FILENO, &g_saved) != 0) g_terminal = false;
  if (g_terminal) {
    g_raw_mode = g_saved;
    g_raw_mode.c_lflag &= ~(ICANON | ECHO);
    g_raw_mode.c_cc[VMIN] = 1;
    g_raw_mode.c_cc[VTIME] = 0;
    std::atexit(console_restore);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL, SIGPIPE})
      signal(sig, on_fatal_signal);
    signal(SIGTSTP, on_stop_signal);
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
  if (c < 0) key_eof();
  if (c == 27) {
    int scan = decode_escape();
    if (scan >= 0) {
      g_pending_scan = scan;
      c = 0;
    }
  }
  return c;
}

int key_press() {
  int c = key_read();
  if (c == 0) g_pending_scan = -1;
  return c;
}

int key_waiting() {
  if (!g_terminal) return 0;
  if (g_pending_scan >= 0 || g_queue_len > 0) return 1;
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
  // Escape sequences only make sense on a terminal; a redirected screen
  // (a file or a pipe) gets nothing.
  if (!isatty(STDOUT_FILENO)) return;
  std::fputs("\x1b[H\x1b[2J", stdout);
  std::fflush(stdout);
}

int64_t clock_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

int64_t clock_ms() { return static_cast<int64_t>(std::clock()) * 1000 / CLOCKS_PER_SEC; }
