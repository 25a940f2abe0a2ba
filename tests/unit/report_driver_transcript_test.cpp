// The tree report driver through the real program: which trees are
// reported, the headings, paging, the option forms and their errors.
//
// The cases are in tests/transcripts/report_driver; each compares the whole
// output of its script.
#include "transcript.h"

namespace {

TAVO_TRANSCRIPT_CASES(ReportDriverCases, "report_driver");

}  // namespace
