/*
 * Runs a command script through the tavo binary in a fresh directory and compares the exit status,
 * output and files with what a case file expects. load_case cuts the case file into sections, and
 * run_transcript_case goes over them twice: first to gather the input, then, after the single run,
 * to check the results. Expected lines keep their marks and patterns as written until
 * line_matches, unescape or check_in_order interprets them. When a check fails, show_lines and
 * diff make the report.
 */
#include "transcript.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "test_support.h"

#ifndef TAVO_SOURCE_DIR
#define TAVO_SOURCE_DIR "."
#endif

namespace fs = std::filesystem;

namespace {


// One "--- KIND NAME" block. The lines are stored raw, and blank lines count, so an empty line
// before the next header belongs to this section.
struct Section {
  std::string kind, name;
  std::vector<std::string> lines;
};

struct Case {
  std::string name;
  std::vector<Section> sections;
};

std::string join(const std::vector<std::string>& lines, bool final_newline) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) {
    s += lines[i];
    if (i + 1 < lines.size() || final_newline) s += '\n';
  }
  return s;
}

// Expands {BS}, {BS*N}, {SP*N}, {ESC}, {NUL}, {ERASE*N}.
std::string unescape(const std::string& in) {
  // Group 1 is the mark and group 3 its count; text in braces that does not fit the pattern is
  // copied unchanged.
  static const std::regex mark(R"(\{(BS|SP|ESC|NUL|ERASE)(\*(\d+))?\})");
  std::string out;
  auto begin = std::sregex_iterator(in.begin(), in.end(), mark);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    out += in.substr(last, it->position() - last);
    int n = (*it)[3].matched ? std::stoi((*it)[3]) : 1;
    if ((*it)[1] == "ERASE") {
      // Three characters per count: {ERASE*2} gives six.
      for (int i = 0; i < n; ++i) out += "\b \b";
    } else {
      const std::string kind = (*it)[1];
      char c = kind == "BS" ? '\b' : kind == "SP" ? ' ' : kind == "NUL" ? '\0' : '\x1b';
      // Built with a length so that a null character is kept; appended as a C string it would add
      // nothing.
      out += std::string(n, c);
    }
    last = it->position() + it->length();
  }
  return out + in.substr(last);
}

// A file that cannot be opened gives a case without sections, which run_transcript_case then fails
// because it checks nothing.
Case load_case(const fs::path& path) {
  Case c;
  c.name = path.stem().string();
  std::ifstream f(path, std::ios::binary);
  std::string line;
  Section* cur = nullptr;
  while (std::getline(f, line)) {
    if (line.rfind("--- ", 0) == 0) {
      std::istringstream ss(line.substr(4));
      Section s;
      ss >> s.kind;
      // The name is the rest of the line, so it may hold blanks. Without one the read fails and
      // the name stays empty, which the contains kinds take to mean the program's output.
      std::getline(ss >> std::ws, s.name);
      c.sections.push_back(s);
      // push_back may move the sections in memory, so the pointer is taken anew after each one.
      cur = &c.sections.back();
      continue;
    }
    if (cur) cur->lines.push_back(line);
  }
  return c;
}

std::string show_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string l;
    for (char ch : lines[i]) {
      if (ch == '\b') l += "{BS}";
      else if (ch == '\x1b') l += "{ESC}";
      else l += ch;
    }
    s += "  " + std::to_string(i + 1) + "| " + l + "\n";
  }
  return s;
}

// The arguments are not interchangeable: only `want` may hold a pattern or marks. A pattern may
// match anywhere in the line unless it is anchored, while plain text must equal the whole line.
bool line_matches(const std::string& want, const std::string& got) {
  if (want.rfind("~ ", 0) == 0) return std::regex_search(got, std::regex(want.substr(2)));
  return unescape(want) == got;
}

// Checks that the expected lines occur in order; returns a report of the
// failure, or "" when all were found.
std::string check_in_order(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  std::string report;
  size_t pos = 0;
  bool failed = false;
  for (const std::string& w : want) {
    if (w.rfind("! ", 0) == 0) {
      std::string text = unescape(w.substr(2));
      // Looks through all the output, whatever has been found so far, and leaves `pos` alone.
      for (const std::string& g : got)
        if (g.find(text) != std::string::npos) {
          report += "  unwanted: " + w + "   (in: " + g + ")\n";
          failed = true;
        }
      continue;
    }
    size_t p = pos;
    while (p < got.size() && !line_matches(w, got[p])) ++p;
    if (p == got.size()) {
      report += "  MISSING:  " + w + "\n";
      failed = true;
    } else {
      report += "  found:    " + w + "   (line " + std::to_string(p + 1) + ")\n";
      pos = p + 1;
    }
  }
  return failed ? report : "";
}

// A line-by-line diff (longest common subsequence) for exact sections.
std::string diff(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t n = a.size(), m = b.size();
  // L[i][j] is the length of the longest match between a from i on and b from j on. It is filled
  // from the ends, with the extra row and column left at zero, so that the walk below can go
  // forwards.
  std::vector<std::vector<int>> L(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      L[i][j] = line_matches(a[i], b[j]) ? L[i + 1][j + 1] + 1 : std::max(L[i + 1][j], L[i][j + 1]);
  std::string out;
  size_t i = 0, j = 0;
  // Cuts off the five characters "  1| " that show_lines puts before a single line; the two must
  // change together.
  auto vis = [](const std::string& s) { return show_lines({s}).substr(5); };
  while (i < n || j < m) {
    if (i < n && j < m && line_matches(a[i], b[j])) {
      out += "   " + vis(b[j]);
      ++i, ++j;
    } else if (j < m && (i == n || L[i][j + 1] >= L[i + 1][j])) {
      out += " + " + vis(b[j++]);
    } else {
      out += " - " + vis(a[i++]);
    }
  }
  return out;
}

}  // namespace

std::vector<fs::path> transcript_cases(const std::string& topic) {
  std::vector<fs::path> files;
  fs::path dir = fs::path(TAVO_SOURCE_DIR) / "tests" / "transcripts";
  if (!topic.empty()) dir /= topic;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".case") files.push_back(e.path());
  // Directory iteration has no fixed order; sorting keeps the order of the tests stable.
  std::sort(files.begin(), files.end());
  return files;
}

void run_transcript_case(const fs::path& path) {
  Case c = load_case(path);
  TempDir dir;
  std::vector<std::string> args;
  std::string script;
  // An empty status section makes this -1, the value run_tavo returns for a run that was killed.
  int want_status = 0;
  // All input is gathered before the run, so sections may stand in any order. A repeated args or
  // stdin section replaces the earlier one, while file sections add up.
  for (auto& s : c.sections) {
    if (s.kind == "args") args = s.lines;
    else if (s.kind == "status") want_status = s.lines.empty() ? -1 : std::atoi(s.lines[0].c_str());
    else if (s.kind == "file") {
      fs::create_directories(fs::path(dir.file(s.name)).parent_path());
      dir.write(s.name, join(s.lines, true));
    }
    else if (s.kind == "stdin") script = join(s.lines, true);
    else if (s.kind == "stdin-noeol") script = join(s.lines, false);
    else if (s.kind == "stdin-keys") script = unescape(join(s.lines, true));
  }
  RunResult r = run_tavo(script, args, dir.path, 30);
  std::vector<std::string> got = lines_of(after_banner(r.out));
  EXPECT_EQ(r.status, want_status) << "the program did not end through end_program with the status expected\n"
                                   << show_lines(got);
  bool checked = false;
  for (auto& s : c.sections) {
    if (s.kind == "expect") {
      checked = true;
      std::string rep = check_in_order(s.lines, got);
      EXPECT_TRUE(rep.empty()) << "output lines not found in order:\n" << rep << "\nactual output:\n" << show_lines(got);
    } else if (s.kind == "exact") {
      checked = true;
      std::vector<std::string> want = s.lines;
      // Unequal sizes keep the loop from starting, so got[i] stays in range.
      bool same = want.size() == got.size();
      for (size_t i = 0; same && i < want.size(); ++i) same = line_matches(want[i], got[i]);
      EXPECT_TRUE(same) << "output differs (- expected, + actual):\n" << diff(want, got);
    } else if (s.kind == "result" || s.kind == "result-expect") {
      checked = true;
      // ASSERT leaves the function, so the sections after a file that was not written go
      // unchecked; a failed EXPECT carries on.
      ASSERT_TRUE(fs::exists(dir.file(s.name))) << s.name << " was not written";
      std::vector<std::string> file = lines_of(dir.read(s.name));
      if (s.kind == "result") {
        std::vector<std::string> want = s.lines;
        std::string text;
        for (const std::string& w : want) text += unescape(w) + "\n";
        // Compares whole texts because lines_of would hide a missing newline at the end of the
        // file.
        EXPECT_TRUE(text == dir.read(s.name)) << s.name << " differs (- expected, + actual):\n" << diff(want, file);
      } else {
        std::string rep = check_in_order(s.lines, file);
        EXPECT_TRUE(rep.empty()) << s.name << ": lines not found in order:\n" << rep << "\nfile:\n" << show_lines(file);
      }
    } else if (s.kind == "contains" || s.kind == "contains-noeol") {
      checked = true;
      std::string block;
      for (size_t i = 0; i < s.lines.size(); ++i) {
        block += unescape(s.lines[i]);
        if (i + 1 < s.lines.size() || s.kind == "contains") block += '\n';
      }
      const bool in_file = !s.name.empty();
      ASSERT_TRUE(!in_file || fs::exists(dir.file(s.name))) << s.name << " was not written";
      const std::string text = in_file ? dir.read(s.name) : after_banner(r.out);
      EXPECT_NE(text.find(block), std::string::npos)
          << (in_file ? s.name : std::string("output")) << " lacks the block:\n" << show_lines(s.lines)
          << "\nactual:\n" << show_lines(lines_of(text));
    } else if (s.kind == "absent") {
      checked = true;
      EXPECT_FALSE(fs::exists(dir.file(s.name))) << s.name << " should not exist";
    }
  }
  // A status section does not count as a check, so a case with nothing else to verify fails here.
  EXPECT_TRUE(checked) << "case checks nothing";
}

std::string transcript_case_name(const ::testing::TestParamInfo<fs::path>& info) {
  std::string n = info.param.stem().string();
  // GoogleTest accepts only letters, digits and underscores in these names and needs them unique
  // within a suite: a-b.case and a_b.case would clash. The cast is there because isalnum is
  // undefined for negative values.
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

