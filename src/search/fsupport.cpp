// fsupport: supports estimated from the light SPR of the quick
// rearrangement.
//
// For each clipping the saving D of the clip update fixes the bound of the
// join tests: a reinsertion adding E steps passes the first test only when
// 100 D / E reaches the limit x, so no test needs to go on past
// L0 + 1 + 100 D / x.  The join test here is the swappers' (same pricing,
// same early stop) with the steps charged per character kept, for the
// second test, which compares each character of the rearranged tree with
// the tree examined.
#include "search/fsupport.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "length/join.h"
#include "length/length.h"
#include "matrix/matrix.h"
#include "search/group_marks.h"
#include "search/quick_rearrange.h"
#include "search/swap_engine.h"  // restore_clip_finals
#include "support/consensus.h"
#include "trees/tree_store.h"

FsupportRun fsupport_run = {0, 0, 0, 0};

namespace {

// The bound when every reinsertion passes (limit 1.00).
constexpr int kNoBound = 100000000;

void show_steps(int best) {
  erase_progress(12, ERASE_STEP_BACK);
  print_text(stdout, "Steps %4i", best + matrix.uninformative_steps);
  std::fflush(stdout);
}

// The limit x as the user gives it: (100 - x) hundredths.
void print_limit(const char* fmt, int x) {
  const int n = 100 - x;
  print_text(stdout, fmt, n / 100, n % 100);
}

// The join bound of a clipping: L0 + 1 + 100 D / x, saturated; kNoBound for
// x = 0 (or above it, for lengths that reach it).
int join_bound(int l0, int d, int x) {
  int64_t b;
  if (x == 0) {
    b = l0 < kNoBound ? kNoBound : INT_MAX;
  } else {
    b = static_cast<int64_t>(l0) + 1 + 100 * static_cast<int64_t>(d) / x;
  }
  return b > INT_MAX ? INT_MAX : static_cast<int>(b);
}

// The join test of the swappers (join_swap: same pricing, same order, same
// early stop) on the branch of n with the subtree's root sets S, from the
// total l0.  Keeps the steps charged per character in join_added (0 for the
// free and the non-counting ones) and their sum in join_extra.  A result
// above `bound` means rejected; the characters after the stop are left at 0.
int64_t join_recording(const StateSet* S, int n, int l0, int bound) {
  const StateSet* N = matrix.node_rows[n];
  const StateSet* A = matrix.node_rows[tree.anc[n]];
  const int16_t* weight = chars.weight;
  const uint8_t* kinds = join_kind;
  const int nchar = matrix.nchar;
  const bool terminal = n < matrix.ntax;
  int64_t total = l0;
  int64_t extra = 0;
  for (int k = 0; k < nchar; k++) {
    int cost = 0;
    const uint8_t kind = kinds[k];
    if (kind && !(S[k] & A[k])) cost = join_char_cost<false>(S[k], N[k], A[k], kind, terminal, weight[k]);
    join_added[k] = static_cast<int16_t>(cost);
    if (!cost) continue;
    total += cost;
    extra += cost;
    if (total > bound) {
      std::memset(join_added + k + 1, 0, sizeof(int16_t) * static_cast<size_t>(nchar - k - 1));
      break;
    }
  }
  join_extra = extra > INT_MAX ? INT_MAX : static_cast<int>(extra);
  return total;
}

// The second test, for a rearrangement longer than the tree examined: the
// steps it saves in the characters it makes better must be above 0 and at
// least x hundredths of the steps it adds in those it makes worse.
bool fit_difference_passes(int x) {
  const int nchar = matrix.nchar;
  int64_t saved = 0, added = 0;
  for (int k = 0; k < nchar; k++) {
    if (!is_counting(k)) continue;
    const int64_t now = static_cast<int64_t>(join_added[k]) + char_after_clip[k];
    const int64_t before = char_base[k];
    if (now < before) saved += before - now;
    else added += now - before;
  }
  if (saved <= 0) return false;
  if (added == 0) return true;
  return 100 * saved / added >= x;
}

void set_char_base() {
  const int nchar = matrix.nchar;
  for (int k = 0; k < nchar; k++) char_base[k] = static_cast<int32_t>(chars.weight[k]) * chars.tree_steps[k];
}

// Prepares the working tree for a round of clippings.
void prepare_round() {
  prepare_swap();
  restore_clip_finals();  // forget rows listed by an earlier, unfinished clipping
  set_char_base();
}

}  // namespace

int set_fcf_limit() {
  set_prompt("enter 1-i/w value:");
  const int n = read_number();
  if (n >= 0 && n <= 100) fcf_threshold = 100 - n;
  print_limit("Checking trees with F-C/F <= %i.%02i\n", fcf_threshold);
  return 1;
}

int fsupport_consensus() {
  if (!(status_flags & has_current_tree)) return report_error(Err::NoTreesToSwap);
  const int x = fcf_threshold;
  const int ntax = matrix.ntax;
  fsupport_run = {0, 0, 0, 0};

  std::memset(touched, 0, 2 * static_cast<size_t>(ntax));
  clear_group_marks();
  join_prepare();
  prepare_round();
  int best = base_length;
  fill_observed_states();

  StateSet* const* rows = matrix.node_rows;
  int optimal = 0, suboptimal = 0;
  for (int c = tree.root - 2; c >= 1;) {
    const int key = poll_break_key();
    if (key == '.') break;
    if (key == 'r' || key == 'R') show_steps(best);

    const int p = tree.anc[c];
    int g = 0;
    const int s = spr_clip(c, &g);
    const int l0 = spr_clip_update(c, s);
    const int d = clip_saving;
    const int bound = join_bound(l0, d, x);
    const StateSet* S = rows[c];
    const int16_t* points = nullptr;
    const int count = spr_insertion_points(&points);
    int shorter_at = -1;
    for (int q = 0; q < count; q++) {
      const int n = points[q];
      if (n == s) continue;
      const int64_t total = join_recording(S, n, l0, bound);
      if (total > bound) continue;
      if (total < best) {
        best = static_cast<int>(total);
        shorter_at = n;
        break;
      }
      // The ratio of the clipping's saving to the reinsertion's cost.
      if (join_extra > 0 && 100 * static_cast<int64_t>(d) / join_extra < x) continue;
      if (total > best && x != 0 && !fit_difference_passes(x)) continue;
      if (total == best) ++optimal;
      else ++suboptimal;
      mark_moved_groups(p, s, g, n);
    }
    if (shorter_at >= 0) {
      spr_attach(p, shorter_at);
      note_trees_changed();
      clear_group_marks();
      if (settings.report) show_steps(best);
      prepare_round();
      optimal = suboptimal = 0;
      if (fsupport_run.restarts < INT_MAX) ++fsupport_run.restarts;
      c = tree.root - 2;
      continue;
    }
    spr_put_back(p, g, s);
    --c;
  }

  copy_group_marks_to_consensus();
  fsupport_run.best = best;
  fsupport_run.optimal = optimal;
  fsupport_run.suboptimal = suboptimal;
  if (settings.report) erase_progress(20, ERASE_WIPE);
  print_result("Calculated consensus of %i optimal + %i suboptimal trees (F-C/F<=%i.%02i)\n", optimal, suboptimal,
               (100 - x) / 100, (100 - x) % 100);
  set_consensus_cache((status_flags & collapse_unsupported) ? 2 : 1);
  return 1;
}

int cmd_fsupport() {
  set_prompt("fsupport >");
  read_option();
  if (option_char == '=') return set_fcf_limit();
  return fsupport_consensus();
}
