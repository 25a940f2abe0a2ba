#include "platform/console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

ConsoleSignals console_signals = {0, 0, 0};

namespace {
// What the key reads did with the signals (ordinary code only).
struct SignalKeys {
  bool end_key_given = false;  // the "." that lets a search stop before the end was given
  bool last_key_signal = false;  // the last key read answered a signal
  bool polls_forced = false;     // the command being read was given up by a Ctrl-C
  bool stop_key_owed = false;    // ... and its search is still to be answered "."
  bool command_stopped = false;  // a Ctrl-C stopped the running command: every
                                 // later poll of that command is answered "."
  KeyEndHandler end_handler = nullptr;
};
SignalKeys g_signal_keys;

bool g_terminal = false;
volatile sig_atomic_t g_raw = 0;
termios g_saved{};
termios g_raw_mode{};
KeySource g_key_source = nullptr;
KeyEofHandler g_eof_handler = nullptr;
int g_pending_scan = -1;  // second half of an extended key
volatile sig_atomic_t g_view_screen = 0;  // the terminal shows the full-screen view's own screen

constexpr char VIEW_SCREEN_ON[] = "\x1b[?1049h";
constexpr char VIEW_SCREEN_OFF[] = "\x1b[?1049l";

// Gives the terminal its ordinary screen back (also from a signal handler).
void leave_view_screen() {
  if (!g_view_screen) return;
  g_view_screen = 0;
  ssize_t r = write(STDOUT_FILENO, VIEW_SCREEN_OFF, sizeof VIEW_SCREEN_OFF - 1);
  (void)r;
}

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
  leave_view_screen();
  if (g_terminal) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Ctrl-Z: give the terminal back while stopped, take the mode it had again
// when continued (key mode, or the line editor's mode while a line is being
// edited).
void on_stop_signal(int sig) {
  int saved_errno = errno;
  termios before{};
  bool had_mode = g_terminal && tcgetattr(STDIN_FILENO, &before) == 0;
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
  if (had_mode) tcsetattr(STDIN_FILENO, TCSANOW, &before);
  errno = saved_errno;
}

// Ctrl-C: a pending one becomes the interruption key; a second one while the
// first is still pending asks the program to end, so that a user is never
// stuck when nothing takes the first.
void on_interrupt_signal(int) {
  console_signals.interrupts_seen = console_signals.interrupts_seen + 1;
  if (console_signals.interrupt_pending) console_signals.end_signal = SIGINT;
  else console_signals.interrupt_pending = 1;
}

void on_end_signal(int sig) { console_signals.end_signal = sig; }

// Installs `handler` without automatic restart, so that a blocking read
// returns at once; a signal ignored at start (nohup, background jobs of a
// shell) stays ignored.
void install_signal(int sig, void (*handler)(int)) {
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(sig, &sa, nullptr);
}

bool signal_waiting() {
  return console_signals.interrupt_pending || console_signals.end_signal || g_signal_keys.stop_key_owed ||
         g_signal_keys.command_stopped;
}

// The key that answers a pending signal: "." for a Ctrl-C (taken) and, once,
// for an end request; at the next key read after that the program ends.
// -1 when no signal is pending.
int signal_key() {
  if (console_signals.end_signal) {
    if (g_signal_keys.end_key_given) end_if_requested();
    g_signal_keys.end_key_given = true;
    g_signal_keys.last_key_signal = true;
    return '.';
  }
  // A command may poll in several phases (a replication's Wagner tree, its
  // rearrangement, its swapping): once a Ctrl-C has been answered, every
  // later poll of the same command is answered "." too, so that the whole
  // command ends as interrupted whichever phase took the first answer.
  if (take_interrupt() || g_signal_keys.stop_key_owed || g_signal_keys.command_stopped) {
    g_signal_keys.stop_key_owed = false;
    g_signal_keys.command_stopped = true;
    g_signal_keys.last_key_signal = true;
    return '.';
  }
  return -1;
}

// One byte from the terminal: -1 at end of input, -2 when none arrived within
// timeout_ms (a negative timeout waits for ever), -3 when a signal that the
// key reads answer broke off the wait.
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
    // A signal that arrives after the last check but before a read blocks
    // would leave the read waiting for a key: the wait goes in short steps,
    // each looking at the signals first.
    if (timeout_ms < 0) {
      if (signal_waiting()) return -3;
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(STDIN_FILENO, &fds);
      timeval tv{0, 100000};
      const int ready = select(STDIN_FILENO + 1, &fds, nullptr, nullptr, &tv);
      if (ready == 0) continue;
      if (ready < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
    }
    unsigned char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) {
      if (signal_waiting()) return -3;
      continue;
    }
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
    for (int sig : {SIGQUIT, SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL, SIGPIPE}) signal(sig, on_fatal_signal);
    signal(SIGTSTP, on_stop_signal);
  }
  install_signal(SIGINT, on_interrupt_signal);
  install_signal(SIGTERM, on_end_signal);
  install_signal(SIGHUP, on_end_signal);
}

int interrupt_pending() { return console_signals.interrupt_pending ? 1 : 0; }

int take_interrupt() {
  if (!console_signals.interrupt_pending) return 0;
  console_signals.interrupt_pending = 0;
  return 1;
}

int end_requested() { return console_signals.end_signal ? 1 : 0; }

int polls_forced() { return console_signals.end_signal || g_signal_keys.polls_forced ? 1 : 0; }

void console_force_polls(int on) {
  g_signal_keys.polls_forced = on != 0;
  g_signal_keys.stop_key_owed = on != 0;
}

void console_command_done() {
  take_interrupt();
  g_signal_keys.command_stopped = false;
}

int key_was_interrupt() { return g_signal_keys.last_key_signal ? 1 : 0; }

void console_set_end_handler(KeyEndHandler h) { g_signal_keys.end_handler = h; }

void end_if_requested() {
  if (!console_signals.end_signal) return;
  leave_raw();
  if (g_signal_keys.end_handler) g_signal_keys.end_handler();
  std::exit(0);
}

void console_restore() {
  std::fflush(stdout);
  leave_view_screen();
  leave_raw();
}

void console_line_mode() { leave_raw(); }

bool console_is_terminal() { return g_terminal; }

void console_set_key_source(KeySource src) { g_key_source = src; }
void console_set_eof_handler(KeyEofHandler h) { g_eof_handler = h; }

int key_read() {
  std::fflush(stdout);
  g_signal_keys.last_key_signal = false;
  if (g_pending_scan >= 0) {
    int s = g_pending_scan;
    g_pending_scan = -1;
    return s;
  }
  int c;
  for (;;) {
    int k = signal_key();
    if (k >= 0) return k;
    if (!g_terminal) {
      c = g_key_source ? g_key_source() : std::getchar();
      if (c == KEY_SOURCE_INTERRUPTED || (c < 0 && !g_key_source && std::ferror(stdin) && errno == EINTR)) {
        std::clearerr(stdin);
        continue;
      }
      if (c < 0) key_eof();
      return c & 0xFF;
    }
    enter_raw();
    c = read_byte_raw(-1);
    if (c == -3) continue;
    break;
  }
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
  if (signal_waiting()) return 1;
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

void screen_size(int* rows, int* cols) {
  *rows = 25;
  *cols = 80;
  winsize ws{};
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    *rows = ws.ws_row;
    *cols = ws.ws_col;
  }
}

void view_screen(int on) {
  if (!isatty(STDOUT_FILENO)) return;
  std::fflush(stdout);
  if (on && !g_view_screen) {
    ssize_t r = write(STDOUT_FILENO, VIEW_SCREEN_ON, sizeof VIEW_SCREEN_ON - 1);
    (void)r;
    g_view_screen = 1;
  } else if (!on) {
    leave_view_screen();
  }
}

int64_t clock_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

int64_t clock_ms() { return static_cast<int64_t>(std::clock()) * 1000 / CLOCKS_PER_SEC; }
