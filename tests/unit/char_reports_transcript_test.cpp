// The character reports (length, fit, steps, cmp, change, apo, ref and the
// change counter) run through the real program on small matrices: the cases
// in tests/transcripts/char_reports.  Every expected number there was
// worked out by hand from the matrix and the tree.
//
// Nine characters on five taxa.  With the tree A = (a (b (c (d e)))):
//   char   0  1  2  3  4  5  6  7  8
//   steps  1  2  1  2  4  2  0  2  2
//   min    1  1  1  2  2  1  0  1  2
//   max    2  2  1  3  4  2  0  2  3
// Characters 2 (autapomorphy of e) and 6 (constant) are uninformative;
// 3, 4 and 8 are additive.  Tree B = (a ((b c) (d e))) has the steps
// 2 1 1 3 4 2 0 1 3 (length 17).
//
// Most cases read this matrix and these two trees, then "get 0":
//   xread 9 5 a 000000100 b 010121110 c 110201111 d 1002211?1 e 101220102;
//   tread (0 (1 (2 (3 4)))) * (0 ((1 2) (3 4)));
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(CharReportsCases, "char_reports");

}  // namespace
