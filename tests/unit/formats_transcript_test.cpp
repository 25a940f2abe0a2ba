// The transcripts of import and export (tests/transcripts/formats).
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(FormatsCases, "formats");

}  // namespace
