// Quick rearrangement of the current tree.
//
// A subtree is clipped with its own rooting: its root sets are its
// preliminary sets, and the sets inside it are left alone.  The clip update
// (spr_clip_update) brings the remaining tree's sets up to date along the
// path whose preliminary sets change and re-finalises top-down only where
// final sets differ from the prepared ones; each branch of the remaining tree
// is then priced with the join test of the swappers.
#include "search/quick_rearrange.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/output.h"
#include "io/settings.h"
#include "platform/alloc.h"
#include "platform/console.h"
#include "length/join.h"
#include "length/length.h"
#include "search/swap_engine.h"
#include "search/wagner.h"
#include "trees/tree_store.h"

StateSet* observed_states = nullptr;
int32_t* char_base = nullptr;
int32_t* char_after_clip = nullptr;
int clip_saving = 0;
int16_t* join_added = nullptr;
int join_extra = 0;
int fcf_threshold = 33;

namespace {

int16_t* insertion_list = nullptr;  // breadth-first branches of the remaining tree

void show_steps(int best) {
  if (replication_no) {
    erase_progress(50, ERASE_STEP_BACK);
    print_text(stdout, "Steps %i, on replication %i", best + matrix.uninformative_steps, replication_no);
  } else {
    erase_progress(12, ERASE_STEP_BACK);
    print_text(stdout, "Steps %4i", best + matrix.uninformative_steps);
  }
  std::fflush(stdout);
}

// Lists the branches of the working tree below the root, breadth first from
// the root's descendant other than taxon 0.  Returns their number.
int list_insertion_points() {
  const int ntax = matrix.ntax;
  const int16_t* d1 = tree.desc_first;
  const int16_t* d2 = tree.desc_second;
  const int root = tree.root;
  int n = 0;
  insertion_list[n++] = d2[root] == 0 ? d1[root] : d2[root];
  for (int q = 0; q < n; q++) {
    const int x = insertion_list[q];
    if (x >= ntax) {
      insertion_list[n++] = d1[x];
      insertion_list[n++] = d2[x];
    }
  }
  return n;
}

// Undoes a clipping (p, g and s as at the clipping) and gives the nodes
// back their prepared final sets in every character the clip update changed
// (the swap machinery keeps the list of the rows it changed).
void put_back(int p, int g, int s) {
  tree.desc_second[p] = static_cast<int16_t>(s);
  tree.desc_first[g] = static_cast<int16_t>(p);
  tree.anc[p] = static_cast<int16_t>(g);
  tree.anc[s] = static_cast<int16_t>(p);
  restore_clip_finals();
}

// Cuts c out of the working tree: p (c's parent, never the root) becomes its
// own ancestor with both descendants c, and c's sister s takes p's place
// under g.  Returns s; g through *g_out.
int clip(int c, int* g_out) {
  int16_t* anc = tree.anc;
  int16_t* d1 = tree.desc_first;
  int16_t* d2 = tree.desc_second;
  const int p = anc[c];
  const int g = anc[p];
  const int s = d1[p] == c ? d2[p] : d1[p];
  const int t = d1[g] == p ? d2[g] : d1[g];
  anc[p] = static_cast<int16_t>(p);
  anc[s] = static_cast<int16_t>(g);
  d1[p] = static_cast<int16_t>(c);
  d2[p] = static_cast<int16_t>(c);
  d1[g] = static_cast<int16_t>(s);
  d2[g] = static_cast<int16_t>(t);
  *g_out = g;
  return s;
}

// Puts the clipped node's parent p on the branch of n: n's former ancestor
// takes p first and n's former sister second; p takes n first (c stays its
// second descendant).  Then the tree is renumbered.
void attach(int p, int n) {
  int16_t* anc = tree.anc;
  int16_t* d1 = tree.desc_first;
  int16_t* d2 = tree.desc_second;
  const int a = anc[n];
  const int sis = d1[a] == n ? d2[a] : d1[a];
  d1[a] = static_cast<int16_t>(p);
  d2[a] = static_cast<int16_t>(sis);
  d1[p] = static_cast<int16_t>(n);
  anc[p] = static_cast<int16_t>(a);
  anc[n] = static_cast<int16_t>(p);
  renumber_tree();
}

}  // namespace

int spr_clip(int c, int* g_out) { return clip(c, g_out); }
void spr_put_back(int p, int g, int s) { put_back(p, g, s); }
void spr_attach(int p, int n) { attach(p, n); }
int spr_insertion_points(const int16_t** list) {
  *list = insertion_list;
  return list_insertion_points();
}

void fill_observed_states() {
  const int ntax = matrix.ntax, nchar = matrix.nchar;
  StateSet* const* rows = matrix.node_rows;
  for (int k = 0; k < nchar; k++) {
    StateSet u = 0;
    if (is_counting(k))
      for (int t = 0; t < ntax; t++)
        if (rows[t][k] != MISSING) u = static_cast<StateSet>(u | rows[t][k]);
    observed_states[k] = u;
  }
}

int spr_clip_update(int c, int s) {
  const int ntax = matrix.ntax, nchar = matrix.nchar, root = tree.root;
  const int16_t* anc = tree.anc;
  const int16_t* d1 = tree.desc_first;
  const int16_t* d2 = tree.desc_second;
  const int p = anc[c];
  const int g = anc[s];
  const int t = d1[g] == s ? d2[g] : d1[g];
  StateSet* const* rows = matrix.node_rows;
  StateSet* const* pre = prelim_sets;
  int length = base_length;
  clip_saving = 0;

  for (int k = 0; k < nchar; k++) {
    char_mark[k] = 0;
    char_after_clip[k] = char_base[k];
    if (!is_counting(k)) continue;

    // The clipped subtree keeps its rooting: its root takes its preliminary
    // set; nothing below it is re-finalised.
    if (c >= ntax && pre[c][k] != rows[c][k]) {
      rows[c][k] = pre[c][k];
      char_mark[k] = 2;
      note_row_changed(c);
    }
    // A subtree root holding every observed state fits anywhere for free.
    if (rows[c][k] == observed_states[k]) continue;

    const bool additive = !(chars.flags[k] & nonadditive);
    const int w = chars.weight[k];
    int change = 0;  // steps added minus steps removed
    int top = g;     // highest node whose final set must be recomputed
    bool path = false;
    if (pre[s][k] != pre[p][k]) {
      // g now joins s and t; walk up while preliminary sets change.
      path = true;
      change -= node_cost[g][k] + node_cost[p][k];
      int steps = 0;
      StateSet np = down_rule(pre[s][k], pre[t][k], additive, &steps);
      change += steps * w;
      int x = g;
      for (;;) {
        if (np == pre[x][k]) break;
        saved_prelim[x] = pre[x][k];
        pre[x][k] = np;
        touched[x] = 1;
        if (x == root) break;
        const int y = anc[x];
        steps = 0;
        np = down_rule(pre[d1[y]][k], pre[d2[y]][k], additive, &steps);
        if (np == pre[y][k]) {
          x = y;
          break;
        }
        change += steps * w - node_cost[y][k];
        x = y;
      }
      top = x;
      if (top == root) char_mark[k] = 1;
    }
    length += change;
    char_after_clip[k] += change;
    clip_saving -= change;

    // Top-down re-finalising.  A node is visited when its preliminary set
    // changed, when it is the top of the path, or when the final set of its
    // ancestor differs from the one it had in the prepared tree (for s, that
    // was p's).
    int head = 0, tail = 0;
    if (path || rows[g][k] != ref_finals[p][k]) work_queue[tail++] = static_cast<int16_t>(path ? top : s);
    while (head < tail) {
      const int x = work_queue[head++];
      if (x < ntax) continue;
      StateSet f;
      if (x == root)
        f = pre[root][k];
      else
        f = up_rule(rows[anc[x]][k], pre[x][k], pre[d1[x]][k], pre[d2[x]][k], additive);
      if (f != rows[x][k]) {
        rows[x][k] = f;
        char_mark[k] = 1;
        note_row_changed(x);
      }
      const int kids[2] = {d1[x], d2[x]};
      for (int j = 0; j < 2; j++) {
        const int y = kids[j];
        if (y < ntax) continue;
        const StateSet before = y == s ? ref_finals[p][k] : ref_finals[x][k];
        if (touched[y] || f != before) work_queue[tail++] = static_cast<int16_t>(y);
      }
    }
    if (path) {
      for (int x = g;; x = anc[x]) {
        if (!touched[x]) break;
        pre[x][k] = saved_prelim[x];
        touched[x] = 0;
        if (x == root) break;
      }
    }
  }
  return length;
}

int quick_rearrange() {
  if (!(status_flags & has_current_tree)) return report_error(Err::NoTreesToSwap);
  const int ntax = matrix.ntax;
  if (settings.report) erase_progress(50, ERASE_WIPE);
  std::memset(touched, 0, 2 * ntax);
  prepare_swap();
  restore_clip_finals();  // forget rows listed by an earlier, unfinished clipping
  join_fast_prepare();
  int best = base_length;
  int bound = best - 1;
  random_seed(settings.rseed ? static_cast<uint32_t>(settings.rseed) : static_cast<uint32_t>(clock_seconds()));
  fill_observed_states();

  StateSet* const* rows = matrix.node_rows;
  int c = 0;
  int countdown = tree.root - 2;
  while (countdown > 0) {
    if (++c > tree.root - 2) c = 1;
    const int key = poll_break_key();
    if (key >= 0) {
      if (key == '.') {
        settings.break_mode = 2;
        break;
      }
      if (key == 'r' || key == 'R') show_steps(best);
    }
    const int p = tree.anc[c];
    int g = 0;
    const int s = clip(c, &g);
    const int l0 = spr_clip_update(c, s);
    const bool backward = (random_draw() & 1) != 0;
    int chosen = -1;
    if (l0 <= bound) {
      const int count = list_insertion_points();
      const StateSet* S = rows[c];
      for (int q = 0; q < count; q++) {
        const int n = insertion_list[backward ? count - 1 - q : q];
        const int total = join_fast(S, n, l0, bound);
        if (total < best) {
          best = total;
          bound = total - 1;
          chosen = n;
        }
      }
    }
    if (chosen >= 0) {
      attach(p, chosen);
      if (settings.report) show_steps(best);
      prepare_swap();
      restore_clip_finals();  // the rows changed before the move now hold prepared sets
      countdown = tree.root - 2;
    } else {
      put_back(p, g, s);
      --countdown;
    }
  }
  if (settings.report) erase_progress(50, ERASE_WIPE);
  return 0;
}

int allocate_quick_arrays() {
  release_quick_arrays();
  const size_t nchar = matrix.nchar > 0 ? static_cast<size_t>(matrix.nchar) : 1;
  const size_t nodes = 2 * static_cast<size_t>(matrix.ntax) + 2;
  observed_states = zeroed<StateSet>(nchar);
  char_base = zeroed<int32_t>(nchar);
  char_after_clip = zeroed<int32_t>(nchar);
  join_added = zeroed<int16_t>(nchar);
  insertion_list = zeroed<int16_t>(nodes);
  if (!observed_states || !char_base || !char_after_clip || !join_added || !insertion_list) {
    release_quick_arrays();
    return 0;
  }
  return 1;
}

void release_quick_arrays() {
  give_back(observed_states);
  give_back(char_base);
  give_back(char_after_clip);
  give_back(join_added);
  give_back(insertion_list);
}
