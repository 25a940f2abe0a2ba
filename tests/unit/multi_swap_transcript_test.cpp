// The multiple swappers through the real program: refusals, the swapping
// sequence, titles, start and limit, the exact search, nighbor
// (tests/transcripts/multi_swap).
#include <gtest/gtest.h>

#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(MultiSwapCases, "multi_swap");

}  // namespace
