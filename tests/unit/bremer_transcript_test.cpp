// bsupport and tsupport on the tavo binary: the cases in
// tests/transcripts/bremer.
//
// Most cases use one matrix of eight taxa and four binary characters:
//   char 0: taxa 1 2    char 1: taxa 3 4    char 2: taxa 6 7    char 3: taxa 5 6 7
// and these trees, with their lengths worked out by hand (Fitch):
//   T0 (0 ((1 2) ((3 4) (5 (6 7)))))   4
//   T1 (0 (((1 2) (3 4)) (5 (6 7))))   4   (the group ((3 4) (5 6 7)) of T0 is missing)
//   T2 (0 ((1 3) ((2 4) (5 (6 7)))))   6   (lacks (1 2) and (3 4))
//   T3 (0 ((1 2) ((3 5) (4 (6 7)))))   6   (lacks (3 4) and (5 6 7))
//   T4 (0 ((1 2) ((3 4) (6 (5 7)))))   5   (lacks (6 7))
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(BremerCases, "bremer");

}  // namespace
