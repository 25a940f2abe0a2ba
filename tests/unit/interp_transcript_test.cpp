// Every tests/transcripts/*.case file, run on the real tavo binary (the
// case format is described in testkit/transcript.h).
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(Transcript, "");

}  // namespace
