// Transcript tests: a .case file is a command script fed to the real tavo
// binary, with the lines it must print.  A test program runs every case of
// one folder below tests/transcripts with
//   TAVO_TRANSCRIPT_CASES(SuiteName, "topic");
// ("" for tests/transcripts itself); each case is a test of its own, named
// after the file.
//
// A case file is made of sections, each opened by a line "--- KIND [NAME]":
//   --- args            program arguments, one per line
//   --- file NAME       a file written into the working directory first
//   --- stdin           the script (each line ends with a newline)
//   --- stdin-noeol     the script, without a newline after its last line
//   --- stdin-keys      the script with the marks below ({ESC}, {BS}, {NUL},
//                       ...) made the characters they stand for: keys for
//                       the key waits (an extended key is {NUL} and its
//                       scan code as a character, e.g. {NUL}P for Down)
//   --- expect          lines that must appear in this order in the output
//                       (after the banner); other lines may come between
//   --- exact           the whole output after the banner, line by line
//   --- result NAME     the exact content of file NAME after the run (each
//                       line ends with a newline)
//   --- result-expect NAME   lines that must appear in order in file NAME
//   --- contains [NAME] lines that must appear one after the other, as one
//                       block, in the output after the banner (in file NAME
//                       when named); the block may start and end inside a
//                       line, and its last line ends with a newline
//   --- contains-noeol [NAME]   the same without that last newline
//   --- absent NAME     file NAME must not exist after the run
//   --- status          the exit status (one line; 0 when the section is
//                       missing): 1 for a script that shows an error
//                       message or ends during a question
// Lines before the first section are comments.  In expected lines:
//   "~ REGEX"  a line matching the regular expression (search);
//   "! TEXT"   no output line may contain TEXT (checked over all lines);
//   "{BS}", "{BS*13}", "{SP*12}", "{ESC}", "{NUL}" stand for back-step,
//   blanks, escape and null characters, "{ERASE*70}" for 70 times back-step, blank,
//   back-step (what rubs out a character on the screen).
// Every run must end through end_program, with the exit status expected.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// The .case files of tests/transcripts/TOPIC (tests/transcripts for ""),
// in name order.
std::vector<std::filesystem::path> transcript_cases(const std::string& topic);
// Runs one case file and checks everything it expects.
void run_transcript_case(const std::filesystem::path& path);
// The test name of a case: its file name, other characters than letters and
// digits made '_'.
std::string transcript_case_name(const ::testing::TestParamInfo<std::filesystem::path>& info);

#define TAVO_TRANSCRIPT_CASES(Suite, topic)                                  \
  class Suite : public ::testing::TestWithParam<std::filesystem::path> {};   \
  TEST_P(Suite, Runs) { run_transcript_case(GetParam()); }                    \
  INSTANTIATE_TEST_SUITE_P(Cases, Suite, ::testing::ValuesIn(transcript_cases(topic)), \
                           transcript_case_name)
