// Strict consensus through the real program: nelsen on trees read with
// tread (consensus worked out by hand), excluded taxa, the resolutions of
// consensus nodes, inters writing to the tree file, the cache, poly, and
// the refusals.
//
// The cases are in tests/transcripts/consensus; each compares the whole
// output of its script.
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(ConsensusCases, "consensus");

}  // namespace
