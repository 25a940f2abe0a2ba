// Tree editing through the real program: mv driven by piped input, the
// listings of swap with and without constraints, ranswap and the messages
// of all three.  The cases are in tests/transcripts/tree_edit.
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(TreeEditCases, "tree_edit");

}  // namespace
