// The tree viewer through the real program on piped input: vplot browsing
// the trees, the window scrolled by scripted keys, and vnelsen.  The cases
// are in tests/transcripts/viewer.
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(TreeViewerCases, "viewer");

}  // namespace
