/*
 * Gives the tests three ways to drive the program and its engine. A script can be run in a child
 * process with its output sent to a file, a session can be held over a pseudo-terminal, or command
 * handlers can be called in this process on input substituted for stdin. The remaining helpers
 * fill the global matrix and working tree, edit or compare that tree, and tidy captured text. The
 * in-process helpers share the global matrix, tree, reader and flags, so a matrix must be loaded
 * before a tree is set.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "interp/storage.h"
#include "matrix/matrix.h"
#include "trees/tree_store.h"

#ifndef TAVO_BINARY
// execv and execl do not search PATH, so a name without a slash is looked up in the child's
// working directory, after its chdir.
#define TAVO_BINARY "tavo"
#endif
#ifndef TAVO_SOURCE_DIR
#define TAVO_SOURCE_DIR "."
#endif

namespace fs = std::filesystem;

// When no directory can be made the path falls back to /tmp itself, which the destructor
// recognises and leaves in place.
TempDir::TempDir() {
  char tmpl[] = "/tmp/tavo_test_XXXXXX";
  char* p = mkdtemp(tmpl);
  path = p ? p : "/tmp";
}

TempDir::~TempDir() {
  std::error_code ec;
  if (path != "/tmp") fs::remove_all(path, ec);
}

void TempDir::write(const std::string& name, const std::string& text) const {
  std::ofstream f(file(name), std::ios::binary);
  f << text;
}

std::string TempDir::read(const std::string& name) const { return read_file(file(name)); }

// A file that cannot be opened reads as an empty string, so callers cannot tell it from an empty
// file.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

RunResult run_tavo(const std::string& script, const std::vector<std::string>& args,
                   const std::string& dir, int timeout_s) {
  return run_tavo_limited(script, 0, args, dir, timeout_s);
}

// Runs the program with the script as stdin and both output streams in one file. The status is the
// exit code, or -1 after a timeout or death by a signal; the child also exits with 127 when chdir
// or exec fails and 126 when the limit cannot be set. An address_space of 0 sets no limit.
RunResult run_tavo_limited(const std::string& script, size_t address_space,
                           const std::vector<std::string>& args, const std::string& dir,
                           int timeout_s) {
  TempDir own;
  const std::string& cwd = dir.empty() ? own.path : dir;
  // Kept apart from the working directory, so that the stdin and stdout files do not appear among
  // the files of the run.
  TempDir io;
  io.write("stdin", script);
  std::string in_path = io.file("stdin"), out_path = io.file("stdout");

  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    int in = open(in_path.c_str(), O_RDONLY);
    int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    // Both descriptors come from one open and so share a file offset; stdout and stderr append
    // after each other instead of overwriting.
    dup2(o, 1);
    dup2(o, 2);
    setsid();  // no controlling terminal
    if (address_space) {
      struct rlimit rl = {static_cast<rlim_t>(address_space), static_cast<rlim_t>(address_space)};
      if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(126);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TAVO_BINARY));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TAVO_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  bool done = false;
  // Each round sleeps 10 ms, so 100 rounds make about a second: a timeout_s of 5 gives 500 rounds.
  for (int i = 0; i < timeout_s * 100; ++i) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      done = true;
      break;
    }
    usleep(10000);
  }
  // The blocking wait reaps the killed child. Since done stays false, the result is -1 whatever
  // status holds.
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  RunResult res;
  res.out = read_file(out_path);
  res.status = (done && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return res;
}

namespace {
using Clock = std::chrono::steady_clock;
// Counted afresh by each waiting call, not over the whole session.
constexpr std::chrono::seconds kPtyDeadline{30};
}  // namespace

// wait_exit sets pid to -1 once the child is reaped, which keeps this from signalling a process
// number the system may have given out again.
Pty::~Pty() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  if (master >= 0) close(master);
}

// Runs body in a child on a new terminal. _exit stops a body that returns from going on into the
// parent's tests and exit handlers. True means only that the fork worked; a failed exec shows up
// later, in the exit status.
bool Pty::start(const std::function<void()>& body) {
  pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    body();
    _exit(0);
  }
  return pid > 0;
}

bool Pty::start_tavo(const std::string& dir) {
  return start([&dir] {
    // A terminal without cursor control: lines are read in the terminal's
    // own line mode, without the line editor.
    setenv("TERM", "dumb", 1);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    execl(TAVO_BINARY, TAVO_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  });
}

bool Pty::start_tavo_editing(const std::string& dir, const std::string& home) {
  return start([&dir, &home] {
    setenv("TERM", "xterm", 1);
    // An empty home removes the variable altogether instead of setting it to an empty string.
    if (home.empty()) unsetenv("HOME");
    else setenv("HOME", home.c_str(), 1);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    execl(TAVO_BINARY, TAVO_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  });
}

// Collects output in seen until text occurs at or after offset from. Polling in slices of 50 ms
// lets the deadline be checked even when the child is silent.
bool Pty::wait_for(const std::string& text, size_t from) {
  const auto end = Clock::now() + kPtyDeadline;
  while (seen.find(text, from) == std::string::npos) {
    if (Clock::now() > end) return false;
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return seen.find(text, from) != std::string::npos;
      seen.append(buf, static_cast<size_t>(n));
    }
  }
  return true;
}

// ASSERT_EQ leaves only this function, which must therefore return void; after a failed write the
// caller carries on.
void Pty::send(const std::string& s) {
  ASSERT_EQ(write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

bool Pty::command(const std::string& line, const std::string& answer) {
  // Marked before sending, so that earlier output cannot pass for the answer. If the terminal
  // echoes, the echoed line falls after the mark too, and an answer that is part of the line
  // matches it.
  const size_t from = seen.size();
  send(line + "\n");
  return wait_for(answer, from);
}

tcflag_t Pty::lflag() {
  termios t{};
  tcgetattr(master, &t);
  return t.c_lflag;
}

// With set, all of bits must be on; without it, all must be off. If only one of two bits is on,
// neither condition holds.
bool Pty::lflag_becomes(tcflag_t bits, bool set) {
  const auto end = Clock::now() + kPtyDeadline;
  for (;;) {
    tcflag_t f = lflag() & bits;
    if (set ? f == bits : f == 0) return true;
    if (Clock::now() > end) return false;
    usleep(2000);
  }
}

// Returns the raw wait status, not the exit code: exit code 3 comes back as 768 and needs
// WEXITSTATUS. On -1000 the child is still running and pid is kept, so the destructor kills it.
int Pty::wait_exit() {
  int status = 0;
  const auto end = Clock::now() + kPtyDeadline;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > end) return -1000;
    // Keep the terminal drained so the child never blocks on output.
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) seen.append(buf, static_cast<size_t>(n));
    }
  }
  // What the program wrote just before it ended may still wait in the
  // terminal: read it too.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) break;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  pid = -1;
  return status;
}

// A final newline adds no empty line, but inner empty lines stay: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

std::string after_banner(const std::string& text) {
  // The banner ends with the version line, which starts with "tavo version".
  size_t p = text.find("tavo version");
  if (p == std::string::npos) return text;
  size_t nl = text.find('\n', p);
  return nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

bool contains(const std::string& text, const std::string& needle) {
  return text.find(needle) != std::string::npos;
}

std::string data_file(const std::string& name) {
  return std::string(TAVO_SOURCE_DIR) + "/data/" + name;
}

// An 'a' in kinds makes that character additive; any other letter, or a position past the end of
// kinds, makes it non-additive. Empty weights mean 1 throughout. There must be at least one row,
// since cells[0] gives the width.
void load_cells(const std::vector<std::vector<StateSet>>& cells, const std::string& kinds,
                const std::vector<int>& weights) {
  release_data();
  const int ntax = static_cast<int>(cells.size());
  matrix.ntax = ntax;
  matrix.nchar = static_cast<int>(cells[0].size());
  ASSERT_EQ(allocate_data(), 1);
  status_flags |= matrix_loaded;
  for (int t = 0; t < ntax; t++) {
    snprintf(matrix.taxon_names[t], 33, "t%d", t);
    for (int c = 0; c < matrix.nchar; c++) matrix.node_rows[t][c] = cells[t][c];
  }
  for (int c = 0; c < matrix.nchar; c++) {
    chars.weight[c] = static_cast<int16_t>(weights.empty() ? 1 : weights[c]);
    chars.flags[c] = (c < static_cast<int>(kinds.size()) && kinds[c] == 'a') ? 0 : nonadditive;
  }
  // Comes last, once cells, weights and flags are all in place.
  compute_char_stats();
}

// Each cell is one digit or '?': '3' becomes 1 << 3 = 8, the set holding only state 3. Flags of 0
// leave every character additive, unlike the default in load_cells.
void load_matrix(const std::vector<std::string>& names, const std::vector<std::string>& rows) {
  release_data();
  matrix.ntax = static_cast<int>(names.size());
  matrix.nchar = static_cast<int>(rows[0].size());
  matrix.nodes = 2 * matrix.ntax - 1;
  ASSERT_EQ(allocate_data(), 1);
  for (int t = 0; t < matrix.ntax; ++t) {
    std::snprintf(matrix.taxon_names[t], 33, "%s", names[t].c_str());
    for (int c = 0; c < matrix.nchar; ++c)
      matrix.node_rows[t][c] = rows[t][c] == '?' ? MISSING : static_cast<StateSet>(1 << (rows[t][c] - '0'));
  }
  for (int c = 0; c < matrix.nchar; ++c) {
    chars.weight[c] = 1;
    chars.flags[c] = 0;
  }
  status_flags |= matrix_loaded;
  compute_char_stats();
}
std::vector<std::string> numbered_names(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back("Taxon_" + std::to_string(i));
  return v;
}
// Internal nodes are numbered from ntax in the order their parentheses open, so the outermost is
// the root. With three taxa "(0 (1 2))" gives node 3 the descendants 0 and 4, and node 4 the
// descendants 1 and 2. Groups must be binary: a third member would overwrite the second.
void set_tree(const char* text) {
  int next = matrix.ntax;
  std::vector<int> open;
  std::vector<int> members(2 * matrix.ntax, 0);
  auto attach = [&](int child) {
    int parent = open.back();
    (members[parent]++ == 0 ? tree.desc_first : tree.desc_second)[parent] = static_cast<int16_t>(child);
    tree.anc[child] = static_cast<int16_t>(parent);
  };
  for (const char* p = text; *p; ++p) {
    if (*p == '(') {
      int g = next++;
      if (!open.empty()) attach(g);
      open.push_back(g);
    } else if (*p == ')') {
      open.pop_back();
    } else if (*p >= '0' && *p <= '9') {
      int t = 0;
      while (p[0] >= '0' && p[0] <= '9') t = t * 10 + (*p++ - '0');
      // The digit loop stops one past the number; stepping back lets the outer loop's increment
      // land on that character, which may be a ')'.
      --p;
      attach(t);
    }
  }
  tree.root = matrix.ntax;
  renumber_tree();
  status_flags |= has_current_tree;
}
void join_nodes(int node, int a, int b) {
  tree.desc_first[node] = static_cast<int16_t>(a);
  tree.desc_second[node] = static_cast<int16_t>(b);
  tree.anc[a] = tree.anc[b] = static_cast<int16_t>(node);
}

// Detaches clade c together with its parent p and joins the sibling s to the grandparent g. p must
// not be the root, because g has to be a separate node. The result records the nodes that
// put_clade_back needs.
CutClade cut_clade(int c) {
  int16_t* anc = tree.anc;
  int16_t* d1 = tree.desc_first;
  int16_t* d2 = tree.desc_second;
  CutClade k{};
  k.c = c;
  k.p = anc[c];
  k.s = d1[k.p] == c ? d2[k.p] : d1[k.p];
  k.g = anc[k.p];
  k.t = d1[k.g] == k.p ? d2[k.g] : d1[k.g];
  anc[k.p] = static_cast<int16_t>(k.p);
  anc[k.s] = static_cast<int16_t>(k.g);
  // p becomes the root of the loose piece, its own ancestor, with c in both descendant slots;
  // anc[c] still names p.
  d1[k.p] = d2[k.p] = static_cast<int16_t>(c);
  d1[k.g] = static_cast<int16_t>(k.s);
  d2[k.g] = static_cast<int16_t>(k.t);
  return k;
}

// Expects the links around g and s as cut_clade left them. The groups are restored but not always
// the sides: c becomes p's first descendant even if it was the second.
void put_clade_back(const CutClade& k) {
  int16_t* anc = tree.anc;
  int16_t* d1 = tree.desc_first;
  int16_t* d2 = tree.desc_second;
  d2[k.p] = static_cast<int16_t>(k.s);
  d1[k.p] = static_cast<int16_t>(k.c);
  if (d1[k.g] == k.s) d1[k.g] = static_cast<int16_t>(k.p);
  else d2[k.g] = static_cast<int16_t>(k.p);
  anc[k.p] = static_cast<int16_t>(k.g);
  anc[k.s] = static_cast<int16_t>(k.p);
}

// Climbs from each taxon until it meets node or the root. Testing node first makes the root's
// clade hold every taxon.
std::vector<char> clade_taxa(int node) {
  std::vector<char> c(matrix.ntax, 0);
  for (int t = 0; t < matrix.ntax; t++)
    for (int n = t;; n = tree.anc[n]) {
      if (n == node) {
        c[t] = 1;
        break;
      }
      if (n == tree.root) break;
    }
  return c;
}

// Contains no node numbers or left-right order, so two trees with the same groups compare equal
// however they are numbered.
std::set<std::vector<char>> tree_clades() {
  std::set<std::vector<char>> all;
  for (int i = matrix.ntax; i < 2 * matrix.ntax - 1; i++) all.insert(clade_taxa(i));
  return all;
}

namespace {

// The input of the handler running now, or of the reader fed by feed_input;
// the program ending while either is set is a failure, not a silent exit
// with status 0 that would skip every test after it.
bool handler_running = false;
// Unlike handler_running, which is cleared after each handler, this stays set from the first
// feed_input until all tests have ended.
bool input_fed = false;
std::string handler_input;

void exit_guard() {
  if (handler_running || input_fed) {
    std::fprintf(stderr, "the program ended while a command was running on:\n%s\n", handler_input.c_str());
    // _Exit sets the failing status from within an exit handler and skips the handlers still to
    // run.
    std::_Exit(1);
  }
}

// Clears the flags once every test has run, so that the normal end of the
// test program does not count as a failure.
class EndOfTests : public testing::EmptyTestEventListener {
  void OnTestProgramEnd(const testing::UnitTest&) override {
    handler_running = false;
    input_fed = false;
  }
};

void install_exit_guard() {
  static bool guarded = false;
  if (!guarded) {
    std::atexit(exit_guard);
    // The listener list takes ownership of the object, so it is not deleted here.
    testing::UnitTest::GetInstance()->listeners().Append(new EndOfTests);
    guarded = true;
  }
}

}  // namespace

void feed_input(const std::string& text) {
  // The reader takes the keyboard's characters from standard input, so the
  // text becomes standard input.
  static TempDir feed_dir;
  install_exit_guard();
  feed_dir.write("in", text + "\n");
  if (!std::freopen(feed_dir.file("in").c_str(), "r", stdin)) {
    std::fprintf(stderr, "feed_input: cannot reopen standard input\n");
    std::_Exit(1);
  }
  inputs.input = stdin;
  inputs.level[0].stream = stdin;
  inputs.input_level = 0;
  current_char = ' ';
  set_prompt("");
  handler_input = text;
  input_fed = true;
}

// Closes f, so the caller must not use it again; f must be open for both writing and reading.
std::string read_back(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}


// Returns the handler's own result, or -1 without calling it when stdin cannot be reopened.
int run_handler(int (*handler)(), const char* command, const std::string& input, std::string* screen) {
  static TempDir input_dir;
  install_exit_guard();
  input_dir.write("in", input);
  if (!std::freopen(input_dir.file("in").c_str(), "r", stdin)) return -1;
  static char arg0[] = "tavo";
  char* argv[] = {arg0, nullptr};
  set_program_args(1, argv);
  out.output = stdout;
  mute = 0;
  current_char = ' ';
  at_command_start = 0;
  std::strcpy(word, command);
  handler_input = input;
  testing::internal::CaptureStdout();
  handler_running = true;
  int r = handler();
  set_prompt("");
  // Reads on to the next ';' or the end of input. handler_running is still set, so the program
  // ending during this read also counts as a failure.
  do {
    if (!read_char()) break;
  } while (current_char != ';');
  handler_running = false;
  std::string s = testing::internal::GetCapturedStdout();
  if (screen) *screen = s;
  return r;
}

// Drops each "\b \b" and stray backspace but keeps the character before it: "ab\b \bc" becomes
// "abc".
std::vector<std::string> progress_free_lines(const std::string& out, bool trim) {
  std::string s = after_banner(out), t;
  for (size_t i = 0; i < s.size(); i++) {
    if (s.compare(i, 3, "\b \b") == 0) {
      i += 2;
      continue;
    }
    if (s[i] != '\b') t += s[i];
  }
  std::vector<std::string> lines = lines_of(t);
  // For a line of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
  // is erased.
  if (trim)
    for (std::string& l : lines) l.erase(l.find_last_not_of(' ') + 1);
  return lines;
}
