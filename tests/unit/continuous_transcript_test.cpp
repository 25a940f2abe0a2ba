// The continuous character through the real program: cread's listing and
// refusals, cmap's lengths and diagrams on the screen and in the output
// file.
//
// The cases are in tests/transcripts/continuous; each compares the whole
// output of its script.
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(ContinuousCases, "continuous");

}  // namespace
