// The matrix readers and `data-` through the real program: the cases in
// tests/transcripts/readers, and here the bundled matrices read from the
// data directory.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(ReadersCases, "readers");

// Lines that report errors.
int error_lines(const std::string& text) {
  // Counts lines, not markers: a line holding "***" twice still adds one.
  int n = 0;
  for (const std::string& l : lines_of(text))
    if (l.find("***") != std::string::npos) ++n;
  return n;
}

TEST(ReadersTranscript, PublishedMatricesRead) {
  struct Data {
    const char* file;
    const char* title;
    const char* last_listed;
  } files[] = {
      {"vinther2008.tvo", "Vinther et al. 2008", "[56   ;"},
      {"wortley2006.tvo", "Wortley et al. 2006", "[104   ;"},
      {"eklund2004.tvo", "Eklund et al. 2004", "[130   ;"},
      {"agnarsson2004.tvo", "Agnarsson 2004", "[241   ;"},
      {"liljeblad2008.tvo", "Liljeblad et al. 2008", "[307   ;"},
      {"laurasiatherian.tvo", "Laurasiatherian mammals", "[3178   ;"},
  };
  // An empty name yields the data directory itself; each run is given it so that the script can
  // name its matrix without a path.
  std::string dir = data_file("");
  for (const Data& f : files) {
    RunResult r = run_tavo(std::string("procedure ") + f.file + ";\nccode;\nzzz;\n", {}, dir);
    std::string out = after_banner(r.out);
    // The second letter is tested too because two titles start with L: "Laurasiatherian" expects
    // "---dread", while "Liljeblad" expects "---xread" like the rest.
    EXPECT_TRUE(contains(out, std::string("---") + (f.title[0] == 'L' && f.title[1] == 'a' ? "dread" : "xread") +
                                  "\n" + f.title))
        << f.file << out.substr(0, 400);
    // The title comes early in the output, so this later entry is what shows that the listing
    // reached the expected character.
    EXPECT_TRUE(contains(out, f.last_listed)) << f.file;
    // Checked apart from the errors, since error_lines misses a warning printed without "***".
    EXPECT_FALSE(contains(out, "WARNING")) << f.file;
    EXPECT_EQ(error_lines(out), 0) << f.file << out.substr(0, 400);
  }
}

}  // namespace
