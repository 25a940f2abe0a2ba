// fsupport through the real program: the limit and its messages, the
// refusal without a tree, the counts, the shorter tree that becomes
// current, and nelsen / inters showing the marked groups collapsed from the
// consensus cache that fsupport leaves.
//
// The cases are in tests/transcripts/fsupport.
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(FsupportCases, "fsupport");

}  // namespace
