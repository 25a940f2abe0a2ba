// SPR and TBR swapping.
//
// One run swaps the stored trees from its start tree on.  For each tree:
// prepare it (prepare_swap), then clip every node in turn; for each
// clipping run the clip update, then for each rooting of the clipped
// subtree (TBR) or its own rooting only (SPR) price every insertion branch
// of the remaining tree with the join test.  Shorter trees replace the
// trees found so far and restart the swapping; trees within the accepted
// range are built in scratch arrays, collapsed and kept when new.
#include "search/swap_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "platform/console.h"
#include "platform/saturate.h"
#include "length/join.h"
#include "length/kernels.h"
#include "length/length.h"
#include "search/group_marks.h"
#include "search/search_state.h"
#include "search/swap_engine.h"
#include "search/union_construct.h"
#include "search/wagner.h"
#include "support/constraints.h"
#include "support/tree_filter.h"
#include "trees/tree_store.h"

int target_length = -1;
int resume_clip = 1;
uint8_t mult_running = 0;
uint8_t find_mode = 0;
int poll_count = 0;
uint8_t* excluded = nullptr;
int swap_command = SWAP_MAX;
long long swap_rearrangements = 0;
Swapper tbr_swapper = tbr_search;

namespace {

// Scratch arrays of a run, one entry per node plus spares (created and
// released with the matrix).
struct SwapScratch {
  int16_t* scratch_anc = nullptr;     // a rearranged tree, built beside the working tree
  int16_t* scratch_first = nullptr;
  int16_t* scratch_second = nullptr;
  int16_t* insert_list = nullptr;     // insertion branches of a clipping
  int16_t* reroot_list = nullptr;     // reroot points of a clipping
  int16_t* path_list = nullptr;       // path of a rerooting
  int16_t* order_list = nullptr;      // post-order of a rearranged tree
  int16_t* stack_list = nullptr;
  StateSet* one_prelim = nullptr;     // one character over the nodes of a rearranged tree
  StateSet* one_final = nullptr;
  uint8_t* saved_constrained = nullptr;
  uint8_t* shortcut_char = nullptr;   // per position: marks of a rearranged tree taken from the sets as they are
  uint8_t* shortcut_exact = nullptr;  // per position: the position is optimised anew
  const StateSet** mark_rows = nullptr;  // rows seen by the marks of a rearranged tree
};
SwapScratch run_scratch;

bool is_single(StateSet x) { return x && !(x & (x - 1)); }

// A change on a branch whose ends have the final sets f and g.
inline bool branch_changes(StateSet f, StateSet g) {
  if (settings.ambiguous) return f != g && f != MISSING && g != MISSING;
  return (f & g) == 0;
}

struct Run {
  int tbr;
  int command_mode;
  int best;
  int bound;
  int jump;
  int jump_given;
  bool jumping;
  bool one_slot;
  bool island_warned;
  bool constrained;
  bool poly;     // poly on and qcollapse not strict: collapsed-region checks
  int start_first_new;
  int start_maxtrees;
  long long count;
  int i;         // tree being swapped
  bool ended;    // the whole search ends
  bool restart;  // swapping of this tree ends; the loop goes on with tree i + 1
  bool replaced; // the working tree is a newly stored shorter tree
  // The store filled up during the jump: jumping stopped with the trees
  // found so far (from jump_start on, all longer than best) kept for
  // swapping; the ones still longer than the range are dropped at the end.
  bool jump_filled;
  int jump_start;
  int current;          // tree being swapped when its swapping began
  bool ordered_chars;   // the compact layout's order is set for this run
  bool poly_on;         // poly on: rearranged trees get their marks
  int saved_in_search;  // in_search before the run
  bool union_walk;      // union_tbr_search: the union-construct shortcut
  bool union_now;       // the insertions come from the shortcut's walk (union_walk_pays)
};



void island_warning(Run& run) {
  if (run.island_warned) return;
  erase_progress(50, ERASE_STEP_BACK);
  print_text(stdout, "WARNING: starting trees do not form island !!!       \n");
  run.island_warned = true;
}

void progress_line(const Run& run, int i) {
  erase_progress(50, ERASE_STEP_BACK);
  print_text(stdout, "Steps %i, %3i trees in mem, %3i trees to swap ", run.best + matrix.uninformative_steps,
             store.ntrees - run.start_first_new, store.ntrees - i);
}

// Polls the keyboard; returns 1 when the user asked to stop.
int poll_keyboard(Run& run, int c) {
  const int key = poll_break_key();
  if (key < 0) return 0;
  if (key == '.') {
    erase_progress(50, ERASE_STEP_BACK);
    print_text(stdout, "Search interrupted");
    if (run.command_mode && !run.jumping)
      print_text(stdout, ", while swapping on tree No. %i      \n", run.i);
    else
      print_text(stdout, "...                                  \n");
    if (run.command_mode && !run.jumping) {
      resume_tree = run.i;
      resume_clip = c;
    }
    settings.break_mode = 2;
    run.ended = true;
    return 1;
  }
  if (key == 'r' || key == 'R') {
    if (replication_no) {
      erase_progress(50, ERASE_STEP_BACK);
      print_text(stdout, "Steps %i, on replication %i                   ", run.best + matrix.uninformative_steps,
                 static_cast<int>(replication_no));
    } else {
      progress_line(run, run.i);
    }
    return 0;
  }
  print_char(7, stdout);
  return 0;
}

// Rearranges the cut tree held in the arrays an/d1/d2: the subtree of c is
// rerooted on the branch of r (unless reroot is false) and attached with its
// parent p on the branch of n.
void rearrange(int16_t* an, int16_t* d1, int16_t* d2, int c, int r, int p, int n, bool reroot) {
  if (reroot) {
    int k = 0;
    run_scratch.path_list[k++] = static_cast<int16_t>(r);
    for (int x = an[r]; x != c; x = an[x]) run_scratch.path_list[k++] = static_cast<int16_t>(x);
    const int top = run_scratch.path_list[k - 1];
    const int y = d1[c] == top ? d2[c] : d1[c];
    for (int j = 1; j < k; j++) {
      const int cur = run_scratch.path_list[j], prev = run_scratch.path_list[j - 1];
      const int repl = j + 1 < k ? run_scratch.path_list[j + 1] : y;
      if (d1[cur] == prev) d1[cur] = static_cast<int16_t>(repl);
      else d2[cur] = static_cast<int16_t>(repl);
      an[repl] = static_cast<int16_t>(cur);
    }
    d1[c] = run_scratch.path_list[1];
    d2[c] = static_cast<int16_t>(r);
    an[run_scratch.path_list[1]] = static_cast<int16_t>(c);
    an[r] = static_cast<int16_t>(c);
  }
  const int x = an[n];
  d1[p] = static_cast<int16_t>(n);
  d2[p] = static_cast<int16_t>(c);
  an[c] = static_cast<int16_t>(p);
  if (x == n) {
    // The parent was the root and n is taxon 0: p is the root again.
    an[n] = static_cast<int16_t>(p);
    return;
  }
  const int sis = d1[x] == n ? d2[x] : d1[x];
  d1[x] = static_cast<int16_t>(sis);
  d2[x] = static_cast<int16_t>(p);
  an[p] = static_cast<int16_t>(x);
  an[n] = static_cast<int16_t>(p);
}

// Post-order of the tree in the scratch arrays; returns the count.
int scratch_post_order(int root) {
  const int ntax = matrix.ntax;
  int ns = 0, no = 0;
  run_scratch.stack_list[ns++] = static_cast<int16_t>(root);
  while (ns) {
    const int v = run_scratch.stack_list[--ns];
    if (v < ntax) continue;
    run_scratch.order_list[no++] = static_cast<int16_t>(v);
    run_scratch.stack_list[ns++] = run_scratch.scratch_first[v];
    run_scratch.stack_list[ns++] = run_scratch.scratch_second[v];
  }
  // Reversed pre-order with children after parents is a valid post-order.
  for (int a = 0, b = no - 1; a < b; a++, b--) {
    int16_t tmp = run_scratch.order_list[a];
    run_scratch.order_list[a] = run_scratch.order_list[b];
    run_scratch.order_list[b] = tmp;
  }
  return no;
}

// Unsupported marks of the rearranged tree in the scratch arrays: the
// subtree's root sets S hang from c and from p, p on the branch of n whose
// old ancestor was x.  The sets are the swappers' compact rows (S too).
void rearranged_marks(const StateSet* S, int c, int p, int n, int x) {
  const int ntax = matrix.ntax;
  const int nodes = matrix.nodes;
  const int root = tree.root;
  const int npos = compact_positions();
  const int16_t* pos_char = compact_chars();
  for (int v = 0; v < nodes; v++) run_scratch.mark_rows[v] = compact_final(v);
  run_scratch.mark_rows[c] = S;
  run_scratch.mark_rows[p] = S;
  const StateSet* N = run_scratch.mark_rows[n];
  const StateSet* X = run_scratch.mark_rows[x];
  const bool terminal = n < ntax;
  bool any_exact = false;
  for (int k = 0; k < npos; k++) {
    const int ch = pos_char[k];
    if (ch < 0) {
      run_scratch.shortcut_char[k] = 1;
      run_scratch.shortcut_exact[k] = 0;
      continue;
    }
    StateSet s = S[k];
    if (terminal && chars.polymorphic[ch] && !is_single(N[k]) && N[k] != MISSING) s = 0;
    const bool quick = s == N[k] || s == X[k];
    run_scratch.shortcut_char[k] = quick;
    run_scratch.shortcut_exact[k] = !quick;
    if (!quick) any_exact = true;
  }
  for (int i = ntax; i < nodes; i++) {
    if (i == root) continue;
    branch_unsupported[i] = 1;
    const StateSet* f = run_scratch.mark_rows[i];
    const StateSet* g = run_scratch.mark_rows[run_scratch.scratch_anc[i]];
    for (int k = 0; k < npos; k++) {
      if (pos_char[k] >= 0 && run_scratch.shortcut_char[k] && branch_changes(f[k], g[k])) {
        branch_unsupported[i] = 0;
        break;
      }
    }
  }
  if (any_exact) {
    const int no = scratch_post_order(root);
    compact_exact_marks(run_scratch.mark_rows, run_scratch.shortcut_exact, run_scratch.scratch_anc, run_scratch.scratch_first, run_scratch.scratch_second, run_scratch.order_list, no);
    for (int k = compact_nonadditive_end(); k < npos; k++) {
      const int ch = pos_char[k];
      if (run_scratch.shortcut_char[k]) continue;
      const bool additive = (join_kind[ch] & JOIN_ADDITIVE) != 0;
      auto pre = [&](int v) { return v < ntax ? run_scratch.mark_rows[v][k] : run_scratch.one_prelim[v]; };
      int ignored = 0;
      for (int j = 0; j < no; j++) {
        const int v = run_scratch.order_list[j];
        run_scratch.one_prelim[v] = down_rule(pre(run_scratch.scratch_first[v]), pre(run_scratch.scratch_second[v]), additive, &ignored);
      }
      run_scratch.one_final[root] = run_scratch.one_prelim[root];
      for (int j = no - 2; j >= 0; j--) {
        const int v = run_scratch.order_list[j];
        run_scratch.one_final[v] = up_rule(run_scratch.one_final[run_scratch.scratch_anc[v]], run_scratch.one_prelim[v], pre(run_scratch.scratch_first[v]),
                               pre(run_scratch.scratch_second[v]), additive);
      }
      for (int j = 0; j < no - 1; j++) {
        const int v = run_scratch.order_list[j];
        if (branch_unsupported[v] && branch_changes(run_scratch.one_final[v], run_scratch.one_final[run_scratch.scratch_anc[v]]))
          branch_unsupported[v] = 0;
      }
    }
  }
  branch_unsupported[root] = 0;
  if (run_scratch.scratch_first[root] >= ntax) branch_unsupported[run_scratch.scratch_first[root]] = 0;
  if (run_scratch.scratch_second[root] >= ntax) branch_unsupported[run_scratch.scratch_second[root]] = 0;
}

// Stores the working tree as the next tree (full rearranged trees only).
// The unsupported marks come from the compact passes, which give the final
// sets of the counting characters exactly as a full pass does.  Under
// constraints the groups are marked on the new numbering, so that none of
// them collapses.
void put_working_tree(bool constrained) {
  renumber_tree();
  if (constrained) mark_constrained_nodes();
  StoreMarks marks = StoreMarks::Make;
  if (status_flags & collapse_unsupported) {
    compact_prepare_tree();
    compact_mark_unsupported();
    marks = StoreMarks::Ready;
  }
  put_tree(0, marks);
  status_flags |= has_current_tree;
}

void print_count(long long count) {
  const long long tens = count / 10000;
  const int units = static_cast<int>(count % 10000);
  if (tens) print_text(stdout, "%lli%04i", tens, units);
  else print_text(stdout, "%i", units);
}

bool store_full() { return store.ntrees >= store.maxtrees; }

// Keeps, of the trees from `from` on, those no longer than `limit`, in their
// order.
void keep_trees_within(int from, int limit) {
  int kept = from;
  for (int k = from; k < store.ntrees; k++) {
    get_tree(k);
    if (tree_length() > limit) continue;
    if (kept != k) std::memcpy(store.trees[kept], store.trees[k], sizeof(uint16_t) * (2 * matrix.ntax));
    kept++;
  }
  store.ntrees = kept;
}

// Nearest constrained node at or above x.
int constrained_at_or_above(int x) {
  while (!node_constrained[x]) x = tree.anc[x];
  return x;
}


// One clipping of the working tree: the clipped subtree's root c, its former
// ancestor p and sister s, p's ancestor g and sister t (all 0 when p is the
// root), the length L0 of the two parts, the insertion branches and reroot
// points, and the constraint and collapse bookkeeping of the clipping.
struct Clipping {
  int c;
  int p;
  bool p_root;
  int s, g, t;
  int R_spr;      // SPR with collapsed regions: top of the region above p
  int L0;
  int group_top;  // constrained group the subtree must stay in, or -1
  int nins;       // insertion branches in run_scratch.insert_list
  int nre;        // reroot points in run_scratch.reroot_list
};

// Starts a run: the store's best trees and length, the start tree and
// clipping, the bound and the jump's extra slot.  Returns false, with the
// status of the error it reported in `status`, when the run cannot start.
bool begin_run(Run& run, const SwapArgs& args, int& start_tree, int& start_clip, int& status) {
  const int ntax = matrix.ntax;
  std::memset(node_constrained + ntax, 0, ntax);
  join_fast_prepare();
  if (run.command_mode) {
    const int before = store.ntrees;
    // The store is reduced to its best trees (with the constraints when
    // they are honoured); the filter gives the best length.
    const int filtered = filter_trees(run.constrained ? 1 : 0);
    if (args.resume && store.ntrees != before) {
      status = report_error(Err::NoAbortedMax);
      return false;
    }
    run.best = filtered >= 0 ? filtered : tree_length();
  } else {
    run.best = tree_length();
  }
  start_tree = first_new_tree;
  start_clip = 1;
  if (args.resume) {
    if (run.tbr)
      print_text(stdout, "Resuming search on tree No. %li, clipping %i\n", static_cast<long>(resume_tree), resume_clip);
    else
      print_text(stdout, "Resuming search on tree No. %i, clipping %i\n", resume_tree, resume_clip);
    start_tree = resume_tree;
    start_clip = resume_clip;
  } else if (args.start_tree >= 0) {
    start_tree = args.start_tree;
  }
  if (store.ntrees == 0) {
    status = report_error(Err::NoTreesToSwap);
    return false;
  }
  run.bound = sat_add(run.best, run.jump);
  resume_tree = -1;
  resume_clip = 1;
  run.saved_in_search = in_search;
  searching = 1;
  fill_missing(swap_branch_set);
  run.start_maxtrees = store.maxtrees;
  run.one_slot = store.maxtrees == first_new_tree + 1 && !mult_running;
  if (run.jump > 0) {
    first_new_tree = store.ntrees;
    store.maxtrees++;
    run.jumping = true;
  }
  if (store_full()) run.bound--;
  if (run.constrained) {
    print_text(stdout, "Constraining %i groups for monophyly...\n", constraint_groups());
  }
  run.start_first_new = first_new_tree;
  run.poly = (status_flags & collapse_unsupported) && settings.qcollapse != 2;
  run.poly_on = (status_flags & collapse_unsupported) != 0;
  return true;
}

// Cuts the subtree of cl.c out of the working tree and marks the branches
// it may not be inserted on.
void clip_subtree(const Run& run, Clipping& cl) {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  int16_t* const anc = tree.anc;
  int16_t* const d1 = tree.desc_first;
  int16_t* const d2 = tree.desc_second;
  const int c = cl.c;
  const int p = anc[c];
  cl.p = p;
  cl.p_root = p == root;
  cl.R_spr = 0;
  if (!cl.p_root) {
    cl.s = sister(c);
    cl.g = anc[p];
    cl.t = sister(p);
    if (run.poly && !run.tbr) {
      if (branch_class[p]) {
        cl.R_spr = p;
      } else {
        int x = cl.g;
        while (!branch_class[x]) x = anc[x];
        cl.R_spr = x;
      }
    }
    anc[p] = static_cast<int16_t>(p);
    anc[cl.s] = static_cast<int16_t>(cl.g);
    d1[p] = d2[p] = static_cast<int16_t>(c);
    d1[cl.g] = static_cast<int16_t>(cl.s);
    d2[cl.g] = static_cast<int16_t>(cl.t);
  } else {
    cl.s = cl.g = cl.t = 0;
    d1[root] = d2[root] = static_cast<int16_t>(c);
    anc[0] = 0;
    d1[0] = d2[0] = 0;
  }
  excluded[c] = 1;
  if (c >= ntax)
    for (int e = root; e >= 0; e--)
      if (e != c) excluded[e] = excluded[anc[e]];
  excluded[p] = 1;
}

// Whether the clipping is skipped; sets cl.group_top and marks the sister
// that stands for a constrained group (in marked_sister).
bool skip_clipping(Run& run, Clipping& cl, int& marked_sister) {
  const int ntax = matrix.ntax;
  bool skip = store_full() && sat_add(run.best, run.jump) == cl.L0;
  cl.group_top = -1;
  if (!skip && run.constrained && !cl.p_root) {
    if (node_constrained[cl.p] && (cl.s < ntax || node_constrained[cl.s])) {
      skip = true;
    } else if (node_constrained[cl.p]) {
      node_constrained[cl.s] = 1;
      marked_sister = cl.s;
      cl.group_top = cl.s;
    } else {
      cl.group_top = constrained_at_or_above(cl.g);
    }
  }
  if (!run.tbr && !skip && poll_keyboard(run, cl.c)) skip = true;
  return skip;
}

// Insertion branches of the clipping in increasing order (run_scratch.insert_list), and
// its reroot points (run_scratch.reroot_list).
void collect_branches(const Run& run, Clipping& cl) {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  const int16_t* const anc = tree.anc;
  const int16_t* const d1 = tree.desc_first;
  const int16_t* const d2 = tree.desc_second;
  const int c = cl.c;
  int nins = 0;
  const int first_n = cl.p_root ? 0 : 1;
  const int end_n = run.union_now ? first_n : cl.p_root ? 1 : root;
  for (int n = first_n; n < end_n; n++) {
    if (excluded[n]) continue;
    if (cl.group_top >= 0) {
      const int near = constrained_at_or_above(n >= ntax ? n : anc[n]);
      bool ok = near == cl.group_top;
      if (!ok && n >= ntax && node_constrained[n]) ok = constrained_at_or_above(anc[n]) == cl.group_top;
      if (!ok) continue;
    }
    run_scratch.insert_list[nins++] = static_cast<int16_t>(n);
  }
  cl.nins = nins;
  int nre = 0;
  if (c < ntax || !run.tbr) {
    run_scratch.reroot_list[nre++] = static_cast<int16_t>(c < ntax ? c : d2[c]);
  } else {
    int ns = 0;
    run_scratch.stack_list[ns++] = d2[c];
    run_scratch.stack_list[ns++] = d1[c];
    while (ns) {
      const int v = run_scratch.stack_list[--ns];
      if (v != d1[c]) run_scratch.reroot_list[nre++] = static_cast<int16_t>(v);
      if (v >= ntax) {
        run_scratch.stack_list[ns++] = d2[v];
        run_scratch.stack_list[ns++] = d1[v];
      }
    }
  }
  cl.nre = nre;
}

// TBR with collapsed regions: the top of the collapsed region that the
// rerooting on r belongs to.
int region_top(const Clipping& cl, int r) {
  const int16_t* const anc = tree.anc;
  int x = anc[r];
  while (x != cl.p && branch_class[x] == 0) x = anc[x];
  if ((x == cl.p || (x == cl.c && anc[r] == cl.c)) && branch_class[cl.p] == 0) {
    x = cl.g;
    while (branch_class[x] == 0) x = anc[x];
  }
  return x;
}

// The rearrangement (c rerooted on r, inserted on n) is shorter than the
// best tree: it replaces the trees found so far and swapping restarts on it.
void take_shorter_tree(Run& run, const Clipping& cl, int r, int n, bool unrooted, int total) {
  run.best = total;
  if (run.jumping) {
    run.jumping = false;
    run.jump = 0;
    if (run.current < first_new_tree) island_warning(run);
    erase_progress(50, ERASE_STEP_BACK);
    print_text(stdout, run.tbr ? "Found a tree of better fit ...                        \n"
                               : "Found a shorter tree ...                              \n");
    store.maxtrees--;
    first_new_tree = 0;
  } else if (run.jump_filled) {
    // The jump had stopped with a full store: its trees and the starting
    // ones are all longer now, as when a jump ends here.
    run.jump_filled = false;
    store.maxtrees = run.start_maxtrees;
    first_new_tree = 0;
  }
  run.bound = run.one_slot ? run.best - 1 : sat_add(run.best, run.jump);
  set_tree_count(first_new_tree);
  rearrange(tree.anc, tree.desc_first, tree.desc_second, cl.c, r, cl.p, n, !unrooted);
  put_working_tree(run.constrained);
  if (target_length >= 0 && total == target_length) {
    run.ended = true;
  } else if (settings.duplicate == 2 && first_new_tree > 0) {
    for (int k = 0; k < first_new_tree; k++) {
      if (same_tree(store.ntrees - 1, k)) {
        run.ended = true;
        break;
      }
    }
  }
  run.i = first_new_tree - 1;  // the loop steps on to the new tree
  run.replaced = true;
  run.restart = true;
}

// Whether a rearrangement within the accepted range is left out: one that
// gives back the tree itself, or (with collapsed regions) one whose
// collapsed tree is reached by another rearrangement as well.
bool redundant_candidate(const Run& run, const Clipping& cl, int n, bool unrooted, int R) {
  const int16_t* const anc = tree.anc;
  if (unrooted && (n == cl.t || n == cl.g)) return true;
  if (!run.poly) return false;
  if (unrooted && cl.s == anc[n] && branch_class[cl.s] < 2) return true;
  if (n == cl.s) return !(R < cl.c);
  int x = anc[n];
  while (x != R && x != 0 && branch_class[x] == 0) x = anc[x];
  return x == R;
}

// Builds the rearrangement in the store's next slot, collapsed; returns
// whether it is a tree the store does not hold yet.
bool build_candidate(const Run& run, const Clipping& cl, int r, int n, const StateSet* S, bool unrooted) {
  const int root = tree.root;
  const int nodes = matrix.nodes;
  std::memcpy(run_scratch.scratch_anc, tree.anc, sizeof(int16_t) * (nodes + 1));
  std::memcpy(run_scratch.scratch_first, tree.desc_first, sizeof(int16_t) * (nodes + 1));
  std::memcpy(run_scratch.scratch_second, tree.desc_second, sizeof(int16_t) * (nodes + 1));
  const int x_old = tree.anc[n];
  rearrange(run_scratch.scratch_anc, run_scratch.scratch_first, run_scratch.scratch_second, cl.c, r, cl.p, n, !unrooted);
  uint16_t* slot = store.trees[store.ntrees];
  for (int v = 0; v < nodes; v++) slot[v] = static_cast<uint16_t>(run_scratch.scratch_anc[v]);
  slot[root] = static_cast<uint16_t>(root + 1);
  StoreMarks marks = StoreMarks::Make;
  if (run.poly_on) {
    rearranged_marks(S, cl.c, cl.p, n, x_old);
    marks = StoreMarks::Ready;
  }
  if (run.constrained) {
    std::memcpy(run_scratch.saved_constrained, node_constrained, nodes);
    int16_t* keep_anc = tree.anc;
    int16_t* keep_first = tree.desc_first;
    int16_t* keep_second = tree.desc_second;
    tree.anc = run_scratch.scratch_anc;
    tree.desc_first = run_scratch.scratch_first;
    tree.desc_second = run_scratch.scratch_second;
    mark_constrained_nodes();
    tree.anc = keep_anc;
    tree.desc_first = keep_first;
    tree.desc_second = keep_second;
    store_collapsed(marks);
    std::memcpy(node_constrained, run_scratch.saved_constrained, nodes);
  } else {
    store_collapsed(marks);
  }
  for (int k = store.ntrees - 1; k >= 0; k--)
    if (same_tree(store.ntrees, k)) return false;
  return true;
}

// A new tree of length `total` was just stored: the jump ends on a tree of
// the best length, fills its store, or the full store narrows the bound.
// Returns whether the insertions of this rerooting stop.
bool after_new_tree(Run& run, int total) {
  const int ntax = matrix.ntax;
  if (run.jumping && total == run.best) {
    if (run.current < first_new_tree) {
      store.ntrees--;
      island_warning(run);
      return false;
    }
    std::memcpy(store.trees[first_new_tree], store.trees[store.ntrees - 1], sizeof(uint16_t) * (2 * ntax));
    store.ntrees = first_new_tree + 1;
    erase_progress(50, ERASE_STEP_BACK);
    print_text(stdout, run.tbr ? "Found another tree of equal fit ...                     \n"
                               : "Found another tree of equal length ...                     \n");
    run.jumping = false;
    run.jump = 0;
    store.maxtrees--;
    const int from = first_new_tree;
    first_new_tree = 0;
    run.bound = run.best;
    run.i = from - 1;  // the loop steps on to the new tree
    run.restart = true;
    return true;
  }
  if (run.jumping) {
    if (store.ntrees == store.maxtrees - 1) {
      run.bound = run.best;
      run.jumping = false;
      run.jump = 0;
      run.jump_filled = true;
      run.jump_start = first_new_tree;
      if (run.current < first_new_tree) {
        run.i = first_new_tree - 1;
        run.restart = true;
        return true;
      }
    }
  } else if (store_full()) {
    run.bound = run.best - 1;
    if (find_mode) {
      run.ended = true;
      return true;
    }
  }
  return false;
}

// Acts on one priced insertion (c rerooted on r, inserted on n, with total
// `total`): a shorter tree, a candidate within the accepted range, or
// nothing.  Returns whether the insertions of this rerooting stop.
bool join_result(Run& run, const Clipping& cl, int r, int n, const StateSet* S, bool unrooted, int R, int total) {
  if (total < run.best) {
    take_shorter_tree(run, cl, r, n, unrooted, total);
    return true;
  }
  if (total > sat_add(run.best, run.jump, settings.suboptimal)) return false;
  if (store_full()) return false;
  // A candidate tree within the accepted range.
  if (redundant_candidate(run, cl, n, unrooted, R)) return false;
  if (!build_candidate(run, cl, r, n, S, unrooted)) return false;
  set_tree_count(store.ntrees + 1);
  return after_new_tree(run, total);
}

// Any order of the characters gives the same decision when every total
// above the bound is discarded; otherwise a rejected total is the one of
// index order.
bool ordered_totals(const Run& run) {
  return run.bound < sat_add(run.best, run.jump, settings.suboptimal) && !store_full();
}

int join_total(const Run& run, const StateSet* S, int n, int base) {
  return ordered_totals(run) ? compact_join_ordered(S, n, base, run.bound) : compact_join(S, n, base, run.bound);
}

// The insertion walk of tbr_search and spr_search: every insertion branch of
// the clipping in increasing order, each priced and counted.
void try_insertions(Run& run, const Clipping& cl, int r, const StateSet* S, bool unrooted, int R) {
  for (int kn = 0; kn < cl.nins; kn++) {
    const int n = run_scratch.insert_list[kn];
    if (unrooted && n == cl.s) continue;
    const int total = join_total(run, S, n, cl.L0);
    if (!run.union_walk) run.count++;
    if (join_result(run, cl, r, n, S, unrooted, R, total)) return;
  }
}

// Most counting non-additive characters per taxon for which the shortcut's
// walk is used (union_walk_pays).
constexpr int kUnionCharsPerTaxon = 16;

// The insertion walk of the union-construct shortcut (the walk kernel):
// breadth-first from the top of the remaining tree.  Below an internal node
// whose subtree bound exceeds the bound nothing is tried; the node itself
// is, on its own total.  Lists in union_construct.candidates every node met
// whose total is within the bound (with keep_over, every node met), as
// node << 32 | total; returns how many.
//
// The unions read are those of the whole tree being swapped: they are not
// brought up to date for the clipping.  Only the unions of g and its
// ancestors would change (they lose the clipped subtree's states), so they
// can only hold more states than the remaining tree's, which weakens the
// bound on that path (where it seldom passes over anything: those regions
// are the largest) but never passes over a candidate; keeping them up to
// date on every clipping and restoration cost more than it saved.
int union_walk(const Clipping& cl, const StateSet* S, int bound, bool keep_over) {
  const int root = tree.root;
  UnionWalkArgs args;
  args.S = S;
  args.start = cl.p_root ? 0 : tree.desc_second[root] != 0 ? tree.desc_second[root] : tree.desc_first[root];
  args.total = cl.L0;
  args.bound = bound;
  args.keep_over = keep_over;
  args.unions = union_construct.union_sets;
  args.room = union_construct.room;
  args.queue = union_construct.union_queue;
  args.met = union_construct.candidates;
  return search_kernels.union_walk(args);
}

// Whether the shortcut's walk pays on the matrix (its compact layout
// ordered for the run): it is used for the whole run, or tbr_search's walk
// is, which meets the same insertion points and stores the same trees, so
// that the choice changes nothing but the time.  The subtree bound is
// strongest on non-additive characters (an additive one adds at most three
// states), so at least half of the counting characters must be
// non-additive.  And the walk pays only where clades' unions often
// lack states at the characters that cost: with many characters per taxon
// (sequence data) the unions of all but the smallest clades hold nearly
// every state, few regions are passed over, and the combined passes cost
// more than the join tests they save.
bool union_walk_pays() {
  if (union_construct.walk != UNION_WALK_BY_MATRIX) return union_construct.walk == UNION_WALK_ALWAYS;
  const int na = compact_nonadditive_count();
  const int nadd = compact_additive_count();
  return na >= nadd && na <= kUnionCharsPerTaxon * matrix.ntax;
}

// The walk meets the insertion points in its own order; they are then
// acted on in increasing node order, as tbr_search meets them, so that both
// take the same shorter tree and store the same trees in the same order.
void try_union_insertions(Run& run, const Clipping& cl, int r, const StateSet* S, bool unrooted, int R) {
  uint64_t* const met = union_construct.candidates;
  const bool ordered = ordered_totals(run);
  const int listed = union_walk(cl, S, run.bound, ordered);
  int found = 0;
  for (int k = 0; k < listed; k++) {
    const int n = static_cast<int>(met[k] >> 32);
    // Attaching the unrooted subtree at s rebuilds the tree being swapped.
    if (unrooted && n == cl.s) continue;
    int total = static_cast<int>(static_cast<uint32_t>(met[k]));
    if (total > run.bound) total = compact_join_ordered(S, n, cl.L0, run.bound);
    met[found++] = static_cast<uint64_t>(n) << 32 | static_cast<uint32_t>(total);
  }
  if (found > 1) std::sort(met, met + found);
  for (int k = 0; k < found; k++) {
    const int n = static_cast<int>(met[k] >> 32);
    const int total = static_cast<int>(static_cast<uint32_t>(met[k]));
    if (join_result(run, cl, r, n, S, unrooted, R, total)) return;
  }
}

// Every rerooting of the clipped subtree, each with its insertions.
void try_reroots(Run& run, const Clipping& cl) {
  const int ntax = matrix.ntax;
  const int16_t* const d2 = tree.desc_second;
  for (int kr = 0; kr < cl.nre && !run.ended && !run.restart; kr++) {
    const int r = run_scratch.reroot_list[kr];
    const bool unrooted = cl.c < ntax || r == d2[cl.c];
    const StateSet* S;
    if (unrooted) {
      S = compact_final(cl.c);
      excluded[cl.s] = 1;
    } else {
      S = compact_branch_set(r);
      excluded[cl.s] = 0;
    }
    if (run.tbr) {
      if (++poll_count == 11) poll_count = 0;
      if (poll_count == 0 && poll_keyboard(run, cl.c)) break;
    }
    const int R = run.poly && run.tbr ? region_top(cl, r) : cl.R_spr;
    if (run.union_now) try_union_insertions(run, cl, r, S, unrooted, R);
    else try_insertions(run, cl, r, S, unrooted, R);
  }
}

// Puts the clipped subtree back in its place (nothing is put back when a
// shorter tree replaced the working tree) and restores the sets.
void restore_clipping(const Run& run, const Clipping& cl) {
  int16_t* const anc = tree.anc;
  int16_t* const d1 = tree.desc_first;
  int16_t* const d2 = tree.desc_second;
  excluded[cl.p] = excluded[cl.c] = excluded[cl.s] = 0;
  if (!run.replaced) {
    if (cl.p_root) {
      const int root = tree.root;
      d1[root] = 0;
      d2[root] = static_cast<int16_t>(cl.c);
      anc[0] = static_cast<int16_t>(root);
    } else {
      d2[cl.p] = static_cast<int16_t>(cl.s);
      d1[cl.p] = static_cast<int16_t>(cl.c);
      if (d1[cl.g] == cl.s) d1[cl.g] = static_cast<int16_t>(cl.p);
      else d2[cl.g] = static_cast<int16_t>(cl.p);
      anc[cl.p] = static_cast<int16_t>(cl.g);
      anc[cl.s] = static_cast<int16_t>(cl.p);
    }
  }
  compact_restore();
}

// Swaps the stored tree run.i from clipping `clip` on.
void swap_tree(Run& run, int clip) {
  const int ntax = matrix.ntax;
  run.current = run.i;
  if (settings.report) progress_line(run, run.i);
  get_tree(run.i);
  std::memset(excluded, 0, 2 * ntax);
  if (!run.ordered_chars) {
    // The characters' order of the compact layout, from the steps of the
    // run's first tree.
    tree_length();
    compact_order();
    run.ordered_chars = true;
    run.union_now = run.union_walk && union_walk_pays();
  }
  compact_prepare_tree();
  if (run.constrained) mark_constrained_nodes();
  if (run.poly) compact_classify_branches();
  if (run.union_now) compute_union_sets();
  if (!run.jumping && !store_full()) run.bound = sat_add(run.best, settings.suboptimal);
  const int root = tree.root;
  if (run.constrained) node_constrained[root] = 1;
  int marked_sister = -1;
  const int last_clip = run.tbr ? root : root - 1;
  run.restart = false;
  run.replaced = false;
  for (int c = clip; c < last_clip && !run.ended && !run.restart; c++) {
    if (marked_sister >= 0) {
      node_constrained[marked_sister] = 0;
      marked_sister = -1;
    }
    Clipping cl{};
    cl.c = c;
    clip_subtree(run, cl);
    cl.L0 = compact_clip_update(c, cl.s);
    if (!skip_clipping(run, cl, marked_sister) && !run.ended) {
      collect_branches(run, cl);
      try_reroots(run, cl);
    }
    restore_clipping(run, cl);
  }
  if (marked_sister >= 0) node_constrained[marked_sister] = 0;
}

// The final report of a command search, on the screen and in the output
// file.
void print_run_report(const Run& run, bool overflow) {
  const bool tbr = run.tbr;
  const int shown = run.best + matrix.uninformative_steps;
  // TBR marks its count with (*) and blanks out the rest of its last line;
  // the union-construct shortcut counts nothing and reports the steps alone.
  if (!run.union_walk) {
    print_count(run.count);
    print_text(stdout, tbr ? " trees examined (*)                                        \n"
                           : " trees examined                                        \n");
  }
  if (settings.suboptimal)
    print_text(stdout, "Steps=%i-%i, %i trees found", shown, sat_add(shown, settings.suboptimal), store.ntrees);
  else
    print_text(stdout, "Steps=%i, %i trees found", shown, store.ntrees);
  if (overflow) print_text(stdout, " (overflow)");
  if (run.union_walk) print_text(stdout, "                                 \n");
  else print_text(stdout, tbr ? "                             \n" : "\n");
  if ((status_flags & output_file_open) && out.output_file) {
    FILE* f = out.output_file;
    print_text(f, tbr ? "Tree search (*)" : "Tree search");
    if (run.jump_given) print_text(f, " (jumping %i)", run.jump_given);
    const char* label = tbr ? "steps" : "Steps";
    if (settings.suboptimal)
      print_text(f, ",\n%s=%i-%i, %i trees found", label, shown, sat_add(shown, settings.suboptimal), store.ntrees);
    else
      print_text(f, ",\n%s=%i, %i trees found", label, shown, store.ntrees);
    if (overflow) print_text(f, " (overflow)");
    print_text(f, "\n");
  }
}

// Ends a run: the jump's slot and trees, the search flag, the count and (in
// command mode) the report.
void end_run(Run& run) {
  if (run.jumping) {
    store.ntrees = first_new_tree;
    first_new_tree = 0;
  }
  store.maxtrees = run.start_maxtrees;
  if (run.jump_filled) {
    // The trees of the jump that are still outside the range found, and any
    // tree past the store's limit (the jump's extra slot), are not kept.
    keep_trees_within(run.jump_start, sat_add(run.best, settings.suboptimal));
    if (store.ntrees > store.maxtrees) store.ntrees = store.maxtrees;
    first_new_tree = 0;
    note_trees_changed();
  }
  searching = run.saved_in_search;
  // A jump cut short by the full store is reported as an overflow too, even
  // though its longer trees have left the store.
  const bool overflow = store_full() || run.jump_filled;
  if (run.jump_given) first_new_tree = 0;
  swap_rearrangements = run.count;
  erase_progress(52, ERASE_STEP_BACK);
  if (!run.command_mode) return;
  print_run_report(run, overflow);
  if (store.ntrees > 0) get_tree(0);
  if (!run.tbr) status_flags &= ~constraints_in_force;
}

}  // namespace

int swap_run(int tbr, int command_mode, const SwapArgs& args) {
  Run run{};
  run.tbr = tbr;
  run.command_mode = command_mode;
  run.constrained = !tbr && args.constrained;
  run.union_walk = tbr && args.union_walk;
  run.union_now = run.union_walk;
  run.jump = args.jump > 0 ? args.jump : 0;
  run.jump_given = run.jump;
  int start_tree = 0, start_clip = 1, status = 0;
  if (!begin_run(run, args, start_tree, start_clip, status)) return status;
  int clip = start_clip;
  for (run.i = start_tree; run.i < store.ntrees && !run.ended; run.i++, clip = 1) swap_tree(run, clip);
  end_run(run);
  return 0;
}

namespace {

// `-` with an optional tree number: restart on that tree, or resume.
int read_start_tree(SwapArgs& args) {
  set_prompt("Start from tree: ");
  const int n = read_number();
  if (n >= 0) {
    if (n >= store.ntrees) return report_error(Err::OnlyTrees, store.ntrees);
    args.start_tree = n;
    return 1;
  }
  if (resume_tree < 0 || resume_tree >= store.ntrees) return report_error(Err::NoAbortedMax);
  args.resume = 1;
  return 1;
}

}  // namespace

int spr_search(int command_mode) {
  SwapArgs args;
  if (!command_mode) {
    args.constrained = (status_flags & constraints_in_force) != 0;
    return swap_run(0, 0, args);
  }
  read_option();
  const int opt = option_char;
  if (opt == '*') return 1;
  if (swap_command == SWAP_JUMP) {
    if (opt) return report_error(Err::WrongArgument);
    const int n = read_number();
    if (n < 0) return 0;
    if (current_char == '/') {
      current_char = ' ';
      if (constraint_groups() == 0) return report_error(Err::NoConstraints);
      args.constrained = 1;
    }
    args.jump = n;
    print_text(stdout, "Jumping %i...\n", n);
  } else if (opt == '-' && swap_command == SWAP_MAX) {
    if (!read_start_tree(args)) return 0;
  } else if (opt == '/') {
    current_char = ' ';
    if (constraint_groups() == 0) return report_error(Err::NoConstraints);
    args.constrained = 1;
  } else if (opt) {
    return report_error(Err::WrongArgument);
  }
  if (args.constrained) status_flags |= constraints_in_force;
  const int saved_find = find_mode;
  if (swap_command == SWAP_FIND) find_mode = 1;
  swap_run(0, 1, args);
  find_mode = static_cast<uint8_t>(saved_find);
  status_flags &= ~constraints_in_force;
  return 0;
}

namespace {

// tbr_search and union_tbr_search: the same arguments, the same run, with
// the insertion walk of their own.
int tbr_command(int command_mode, int union_walk) {
  SwapArgs args;
  args.union_walk = union_walk;
  if (!command_mode) return swap_run(1, 0, args);
  if (swap_command == SWAP_JUMP) {
    const int n = read_number();
    if (n < 0) return 0;
    if (current_char == '/') return report_error(Err::StarAndSlash);
    args.jump = n;
    print_text(stdout, "Jumping %i...\n", n);
  } else {
    current_char = ' ';
    read_option();
    const int opt = option_char;
    if (opt == '-') {
      if (!read_start_tree(args)) return 0;
    } else if (opt == '/') {
      return report_error(Err::StarAndSlash);
    } else if (opt) {
      return report_error(Err::WrongArgument);
    }
  }
  const int saved_find = find_mode;
  if (swap_command == SWAP_FIND) find_mode = 1;
  swap_run(1, 1, args);
  find_mode = static_cast<uint8_t>(saved_find);
  return 0;
}

}  // namespace

int tbr_search(int command_mode) { return tbr_command(command_mode, 0); }
int union_tbr_search(int command_mode) { return tbr_command(command_mode, 1); }

int mark_broken_groups() {
  if (!(status_flags & has_current_tree)) return report_error(Err::NoTreesToSwap);
  if (settings.report) erase_progress(50, ERASE_WIPE);
  const int ntax = matrix.ntax;
  clear_group_marks();
  std::memset(excluded, 0, 2 * ntax);
  // The tree in the compact layout, its unions, and the walk of every
  // rearrangement no longer than the tree itself.
  join_fast_prepare();
  tree_length();
  compact_order();
  compact_prepare_tree();
  compute_union_sets();
  fill_missing(swap_branch_set);
  const int bound = base_length;
  const int root = tree.root;
  const int16_t* const d2 = tree.desc_second;
  Run run{};
  run.tbr = 1;
  run.union_walk = run.union_now = true;
  for (int c = 1; c < root; c++) {
    const int key = poll_break_key();
    if (key == '.') {
      settings.break_mode = 2;
      break;
    }
    Clipping cl{};
    cl.c = c;
    clip_subtree(run, cl);
    cl.L0 = compact_clip_update(c, cl.s);
    update_union_sets(cl.g);
    collect_branches(run, cl);
    for (int kr = 0; kr < cl.nre; kr++) {
      const int r = run_scratch.reroot_list[kr];
      const bool unrooted = c < ntax || r == d2[c];
      const StateSet* S = unrooted ? compact_final(c) : compact_branch_set(r);
      const int listed = union_walk(cl, S, bound, false);
      for (int k = 0; k < listed; k++)
        mark_candidate_groups(c, r, cl.p, cl.s, cl.g, static_cast<int>(union_construct.candidates[k] >> 32));
    }
    restore_clipping(run, cl);
    if (cl.p_root) break;
    restore_union_sets();
  }
  copy_group_marks_to_consensus();
  if (settings.report) erase_progress(50, ERASE_WIPE);
  return 1;
}

int allocate_branch_swap_arrays() {
  release_branch_swap_arrays();
  const size_t n = 2 * static_cast<size_t>(matrix.ntax) + 2;
  const size_t nchar = static_cast<size_t>(matrix.nchar) + 32;  // compact positions
  excluded = zeroed<uint8_t>(n);
  run_scratch.scratch_anc = zeroed<int16_t>(n);
  run_scratch.scratch_first = zeroed<int16_t>(n);
  run_scratch.scratch_second = zeroed<int16_t>(n);
  run_scratch.insert_list = zeroed<int16_t>(n);
  run_scratch.reroot_list = zeroed<int16_t>(n);
  run_scratch.path_list = zeroed<int16_t>(n);
  run_scratch.order_list = zeroed<int16_t>(n);
  run_scratch.stack_list = zeroed<int16_t>(2 * n);
  run_scratch.one_prelim = zeroed<StateSet>(n);
  run_scratch.one_final = zeroed<StateSet>(n);
  run_scratch.saved_constrained = zeroed<uint8_t>(n);
  run_scratch.shortcut_char = zeroed<uint8_t>(nchar);
  run_scratch.shortcut_exact = zeroed<uint8_t>(nchar);
  run_scratch.mark_rows = zeroed<const StateSet*>(n);
  if (!excluded || !run_scratch.scratch_anc || !run_scratch.scratch_first || !run_scratch.scratch_second || !run_scratch.insert_list || !run_scratch.reroot_list ||
      !run_scratch.path_list || !run_scratch.order_list || !run_scratch.stack_list || !run_scratch.one_prelim || !run_scratch.one_final || !run_scratch.saved_constrained ||
      !run_scratch.shortcut_char || !run_scratch.shortcut_exact || !run_scratch.mark_rows) {
    release_branch_swap_arrays();
    return 0;
  }
  return 1;
}

void release_branch_swap_arrays() {
  give_back(excluded);
  give_back(run_scratch.scratch_anc);
  give_back(run_scratch.scratch_first);
  give_back(run_scratch.scratch_second);
  give_back(run_scratch.insert_list);
  give_back(run_scratch.reroot_list);
  give_back(run_scratch.path_list);
  give_back(run_scratch.order_list);
  give_back(run_scratch.stack_list);
  give_back(run_scratch.one_prelim);
  give_back(run_scratch.one_final);
  give_back(run_scratch.saved_constrained);
  give_back(run_scratch.shortcut_char);
  give_back(run_scratch.shortcut_exact);
  give_back(run_scratch.mark_rows);
}
