// fsupport: which groups of the current tree the light SPR of the quick
// rearrangement can destroy without making the tree worse than a limit.
//
// Every rooted subtree is clipped and tried on every other branch; a
// rearrangement of equal length, or a longer one whose relative fit
// difference stays within the limit (fcf_threshold, search/quick_rearrange.h),
// marks the groups it destroys (search/group_marks.h).  A shorter tree met on
// the way becomes the current tree and the examination starts again on it.
// The marks end up as the consensus flags with a valid consensus cache, so
// that nelsen and inters then show the current tree with those groups
// collapsed.
#pragma once

// The state of the last fsupport run.
struct FsupportRun {
  int best;        // length of the current tree (informative characters)
  int optimal;     // accepted rearrangements of that length
  int suboptimal;  // accepted longer ones
  int restarts;    // shorter trees taken
};
extern FsupportRun fsupport_run;

// "fsupport=": asks for the limit N (0-100, the relative fit difference in
// hundredths) and shows the limit in force.  A missing or out-of-range
// number leaves it unchanged.  Returns 1.
int set_fcf_limit();
// "fsupport": the examination above on the current tree (error 21 without
// one).  A full stop typed while it runs ends the examination; the marks
// found so far are reported.  Returns 1, or 0 after an error.
int fsupport_consensus();

// The command: "=" sets the limit, anything else runs the examination.
int cmd_fsupport();
