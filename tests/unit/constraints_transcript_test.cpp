// force (all its forms) and best/ run on the tavo binary: the cases in
// tests/transcripts/constraints.
//
// The matrix has six taxa a-f and three binary characters.  The tree
// (0 (1 (5 (4 (2 3))))) read alone is numbered 6 = (2 3), 7 = (2 3 4),
// 8 = (2 3 4 5), 9 = (1 2 3 4 5), root 10, so nodes 6-9 can be fixed.
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(ConstraintsCases, "constraints");

}  // namespace
