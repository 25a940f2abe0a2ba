// The tree viewer in-process: memory running out for its text buffer is
// reported and leaves the program able to view the tree afterwards, with
// the buffer then kept and reused for a larger tree.
#include <gtest/gtest.h>

#include <string>

#include "interp/handlers.h"
#include "io/settings.h"
#include "platform/alloc.h"
#include "support/tree_viewer.h"
#include "test_support.h"
#include "trees/tree_store.h"

namespace {

TEST(TreeViewer, MemoryFailureIsReportedThenTheViewWorks) {
  load_matrix(numbered_names(4), {"00", "11", "10", "01"});
  set_tree("(0 (1 (2 3)))");
  status_flags |= has_current_tree;
  store.ntrees = 0;

  // The first allocation of the run is the viewer's buffer.
  // The error drops the rest of the line: the next line ends the command.
  alloc_failure = {1, 0, 0};
  std::string screen;
  EXPECT_EQ(run_handler(cmd_vplot, "vplot", "\x1b;\n;\n", &screen), 1);
  alloc_failure = {0, 0, 0};
  EXPECT_NE(screen.find("***Not enough memory to use tree-viewer...\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Current tree"), std::string::npos) << screen;

  screen.clear();
  EXPECT_EQ(run_handler(cmd_vplot, "vplot", "\x1b;\n", &screen), 1);
  EXPECT_NE(screen.find("Current tree\n\n\xe2\x95\x94\xe2\x95\x90\xe2\x95\x90 0 Taxon_0\n"), std::string::npos)
      << screen;
  EXPECT_TRUE(status_flags & has_current_tree);

  // A larger tree after a smaller one: the kept buffer grows.
  load_matrix(numbered_names(40), std::vector<std::string>(40, "0"));
  std::string text = "(0";
  for (int i = 1; i < 39; ++i) text += " (" + std::to_string(i);
  text += " 39" + std::string(39, ')');
  set_tree(text.c_str());
  status_flags |= has_current_tree;
  store.ntrees = 0;
  // End (a null and "O" on piped input) brings the last line's end into
  // the 24 lines of 79 characters of a screen that is no terminal.
  screen.clear();
  EXPECT_EQ(run_handler(cmd_vplot, "vplot", std::string("\0O\x1b;\n", 5), &screen), 1);
  const size_t last = screen.rfind("Current tree\n");
  ASSERT_NE(last, std::string::npos) << screen;
  const std::string window = screen.substr(last);
  EXPECT_NE(window.find("\xe2\x95\x90" "39 Taxon_39\n"), std::string::npos) << window;
  EXPECT_EQ(window.find("Taxon_15\n"), std::string::npos) << window;  // above the last 24 lines
}

}  // namespace
