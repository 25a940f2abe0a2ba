// best, unique and sort run on the tavo binary, on trees of known length:
// the cases in tests/transcripts/tree_filter.
//
// The matrix has six taxa and three binary characters:
//   char 0: taxa 2 3 have state 1      char 1: taxa 2 3 4      char 2: taxa 3 4 5
// Worked out by hand (Fitch), the trees used below have these steps:
//   S0 (0 (1 (5 (4 (2 3)))))   1 1 2  length 4
//   S1 (0 (1 (2 (3 (4 5)))))   2 2 1  length 5
//   S2 (0 (1 (2 (4 (3 5)))))   2 2 1  length 5
//   S3 (0 (1 (4 (2 (3 5)))))   2 2 2  length 6
//   S4 (0 ((1 2) (3 (4 5))))   2 3 1  length 6
//   S5 (0 (2 (1 (3 (4 5)))))   2 3 1  length 6
//   S6 (0 (1 (4 (5 (2 3)))))   1 2 2  length 5
// Relative fit difference against S0 (weighted excess of the longer tree A,
// of S0 B; 100 - 100*min/max, or 100 when B is 0):
//   S1, S2: A 2, B 1 -> 50;  S4, S5: A 3, B 1 -> 67;  S3, S6: B 0 -> 100.
// Changes 0 -> 1 of char 0 (exact sets): S0 and S6 have one (at the group
// (2 3)), S5 has two (at taxa 2 and 3).
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(TreeFilterCases, "tree_filter");

}  // namespace
