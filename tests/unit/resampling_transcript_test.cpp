// sresample, exjak, mexjak and jbremer on the tavo binary: the cases in
// tests/transcripts/resampling (refusals, the jbremer help and settings,
// "???" for a group in every tree, the records in the tree file).
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(ResamplingCases, "resampling");

}  // namespace
