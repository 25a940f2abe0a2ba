// Tree diagrams through the real program: tplot on trees read with tread,
// on the screen and in an output file.
//
// The cases are in tests/transcripts/diagrams; each compares the whole
// output of its script.
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(DiagramsCases, "diagrams");

}  // namespace
