// Transcripts of cnames, nread and the matrix writers (tests/transcripts/names).
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(NamesTranscript, "names");

}  // namespace
