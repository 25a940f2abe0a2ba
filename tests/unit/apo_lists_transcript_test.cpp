// The apomorphy lists across trees, the character diagrams and node, run
// through the real program: the cases in tests/transcripts/apo_lists.
// Most read nine characters on five taxa with the trees
//   (a (b (c (d e))))  and  (a ((b c) (d e)))
// (the fixture of the character reports), where (c d e) is a group of the
// first tree only and character 3 changes on the ingroup branch of both
// trees from 0 to 1 in the first and to {1,2} in the second.
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(ApoListsCases, "apo_lists");

}  // namespace
