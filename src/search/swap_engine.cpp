// Clip update, restoration, branch sets and the join tests of swapping.
//
// Two layouts of the state sets are kept here.
//
// The plain one is the length engine's: node_rows in character order.  The
// reference clip update (clip_update), its restoration, branch_set and
// join_fast work on it, one counting character at a time (join_fast over
// blocks of 16 characters with AVX2 masks where the processor has them).
// Callers that rearrange the working tree themselves use these.
//
// The compact one belongs to the swappers (compact_*): for each run the
// counting characters only, non-additive ones first, from the most steps on
// the run's first tree down, then the additive ones; every block of 16
// positions holds one kind.  Per node it keeps preliminary sets, final sets,
// the reference finals and the node costs, prepared by passes of its own.
// The non-additive part is handled 16 characters at a time with vector
// operations and lane masks: the clip update walks the path whose
// preliminary sets change while any lane of a block still changes, and
// descends where any lane's final set differs from its reference, each lane
// following exactly the rules of the one-character update; the additive part
// is handled one character at a time with the same rules.  Changed final
// sets are recorded per node and block, so that the restoration copies back
// only those blocks.
//
// The block loops themselves (both layouts' vector kernels) are in
// length/kernels/, one source file per instruction set, and are called
// through the table of search/kernels.h; the records they share with this
// file are in length/kernels/kernel_state.h.
#include "search/swap_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "length/kernels/kernel_state.h"
#include "platform/alloc.h"
#include "search/swap_driver.h"

// Holds pad_len sets, allocated in allocate_swap_arrays and filled with MISSING there, so
// positions that branch_set does not write still read as missing.
StateSet* swap_branch_set = nullptr;
// Indices of the counting characters in ascending order, swap_nchars of them. join_fast_prepare
// rebuilds the list, and both the plain clip update and compact_order depend on it.
int16_t* swap_chars = nullptr;
int swap_nchars = 0;


namespace {

// The flag keeps a row from being listed twice, so dirty_list cannot outgrow its one slot per node
// however many characters change in that row.
inline void mark_dirty(int v) {
  if (!swap_plain.row_dirty[v]) {
    swap_plain.row_dirty[v] = 1;
    swap_plain.dirty_list[swap_plain.ndirty++] = static_cast<int16_t>(v);
  }
}

// Final sets of the plain layout must be changed through here during a clip. An unchanged set
// leaves no trace, while a changed one marks the character and lists the row, which is how
// restore_clip_finals knows what to copy back.
inline void set_final(int v, int c, StateSet f) {
  StateSet* row = matrix.node_rows[v];
  if (row[c] != f) {
    row[c] = f;
    char_mark[c] = 1;
    mark_dirty(v);
  }
}

// Re-finalises the subtree from `start` top-down for character c, the
// ancestor set of `start` being anc_set; internal descendants of a visited
// node are queued when its new final set differs from the reference.
void refinalise(int start, int c, bool additive, StateSet anc_set) {
  // Called only for an internal start node, because the descendants of the visited node are read
  // without a test. The preliminary sets must be settled before the call.
  const int ntax = matrix.ntax;
  StateSet* const* rows = matrix.node_rows;
  int16_t* q = work_queue;
  int head = 0, tail = 0;
  q[tail++] = static_cast<int16_t>(start);
  while (head < tail) {
    const int v = q[head++];
    const int d1 = tree.desc_first[v], d2 = tree.desc_second[v];
    // The queue is first in, first out, so an ancestor's final set is already written when its
    // descendant reads it here. Only the start node takes its ancestor set from the argument.
    const StateSet A = v == start ? anc_set : rows[tree.anc[v]][c];
    const StateSet f = up_rule(A, prelim_sets[v][c], prelim_sets[d1][c], prelim_sets[d2][c], additive);
    set_final(v, c, f);
    // The test is against the reference, not against the value just overwritten. If the set equals
    // the reference, the nodes below already hold the finals that follow from it, and the walk can
    // stop there.
    if (f != ref_finals[v][c]) {
      if (d1 >= ntax) q[tail++] = static_cast<int16_t>(d1);
      if (d2 >= ntax) q[tail++] = static_cast<int16_t>(d2);
    }
  }
}

}  // namespace

// Returns the length of the remaining tree plus that of the clipped subtree, without the cost of
// joining them. On entry the links must already bypass p: anc[s] is g and g has s as a descendant,
// while anc[a] still names p. The rows must hold the reference finals, so restore_clip_finals has
// to run between two clips. Preliminary sets are back at their old values on return; final sets
// stay changed until restored.
int clip_update(int a, int s) {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  const int p = tree.anc[a];
  const bool p_root = p == root;
  // When p is the root there is no g or t. The zeros are placeholders, and the loop leaves each
  // character before using them.
  const int g = p_root ? 0 : tree.anc[s];
  const int t = p_root ? 0 : (tree.desc_first[g] == s ? tree.desc_second[g] : tree.desc_first[g]);
  StateSet* const* rows = matrix.node_rows;
  // After the call char_mark tells which characters had at least one final set changed by this
  // clipping.
  std::memset(char_mark, 0, matrix.nchar);
  int length = base_length;
  for (int k = 0; k < swap_nchars; k++) {
    const int c = swap_chars[k];
    const bool additive = (join_kind[c] & JOIN_ADDITIVE) != 0;
    const int w = chars.weight[c];
    // 1. The clipped subtree, rooted at a.
    if (a >= ntax && prelim_sets[a][c] != rows[a][c]) refinalise(a, c, additive, prelim_sets[a][c]);
    // 2. The parent was the root: the remaining tree is taxon 0 alone.
    if (p_root) {
      // Both parts keep their own steps in the total; what goes is only the cost charged at the
      // root for joining a to taxon 0.
      length -= node_cost[p][c];
      continue;
    }
    bool visited_s = false;
    // 3. Upward from g, while preliminary sets change.
    if (prelim_sets[s][c] != prelim_sets[p][c]) {
      // Node costs are already weighted, new steps are not. With a length of 100, weight 2, and
      // costs of 2 at both g and p, one new step at g gives 100 - 4 + 2 = 98.
      length -= node_cost[g][c] + node_cost[p][c];
      int steps = 0;
      const StateSet ng = down_rule(prelim_sets[s][c], prelim_sets[t][c], additive, &steps);
      length += steps * w;
      int top = g;
      if (ng != prelim_sets[g][c]) {
        // saved_prelim has one slot per node, not per character, so the old set must be given back
        // before the next character is handled. The touched flag marks the nodes that still owe
        // it.
        saved_prelim[g] = prelim_sets[g][c];
        prelim_sets[g][c] = ng;
        touched[g] = 1;
        int v = g;
        for (;;) {
          // The root has no ancestor to compare with, so the walk ends here, and its final set is
          // simply its new preliminary set.
          if (v == root) {
            set_final(root, c, prelim_sets[root][c]);
            top = root;
            break;
          }
          const int u = tree.anc[v];
          int st = 0;
          const StateSet nu =
              down_rule(prelim_sets[tree.desc_first[u]][c], prelim_sets[tree.desc_second[u]][c], additive, &st);
          // The change dies out at u, and its stored cost is left in the length. The downward pass
          // still starts at u, because one of its descendants has a new preliminary set and that
          // enters u's final set.
          if (nu == prelim_sets[u][c]) {
            top = u;
            break;
          }
          length += st * w - node_cost[u][c];
          saved_prelim[u] = prelim_sets[u][c];
          prelim_sets[u][c] = nu;
          touched[u] = 1;
          v = u;
        }
      }
      // 4. Downward from the top of the walk.
      int16_t* q = work_queue;
      int head = 0, tail = 0;
      q[tail++] = static_cast<int16_t>(top);
      while (head < tail) {
        const int v = q[head++];
        // Remembers that the sister was finalised under its new ancestor, so that step 5 does not
        // do it again.
        if (v == s) visited_s = true;
        const int d1 = tree.desc_first[v], d2 = tree.desc_second[v];
        const StateSet A = v == root ? prelim_sets[v][c] : rows[tree.anc[v]][c];
        const StateSet f = up_rule(A, prelim_sets[v][c], prelim_sets[d1][c], prelim_sets[d2][c], additive);
        set_final(v, c, f);
        // The old preliminary set may come back only after the node's own final set is computed.
        // Its descendants take just the final set from it, while their own new preliminary sets
        // remain in place until they are visited.
        if (touched[v]) {
          prelim_sets[v][c] = saved_prelim[v];
          touched[v] = 0;
        }
        // A touched descendant is always visited, so that its preliminary
        // set is given back and its final set follows the new one.
        const bool differs = f != ref_finals[v][c];
        if (d1 >= ntax && (differs || touched[d1])) q[tail++] = static_cast<int16_t>(d1);
        if (d2 >= ntax && (differs || touched[d2])) q[tail++] = static_cast<int16_t>(d2);
      }
      touched[s] = 0;
      touched[g] = 0;
    }
    // 5. The sister's subtree now hangs from g instead of p.
    if (s >= ntax && !visited_s && rows[g][c] != ref_finals[p][c]) refinalise(s, c, additive, rows[g][c]);
  }
  return length;
}

// For callers that write a row of final sets themselves: once noted, the row is copied back by the
// next restore_clip_finals.
void note_row_changed(int node) { mark_dirty(node); }

// Copies whole rows, whichever characters changed. Preliminary sets are not handled, because
// clip_update gives them back itself. Emptying the list and the flags makes the next clipping
// start from a clean record.
void restore_clip_finals() {
  const size_t bytes = sizeof(StateSet) * matrix.nchar;
  for (int k = 0; k < swap_plain.ndirty; k++) {
    const int v = swap_plain.dirty_list[k];
    std::memcpy(matrix.node_rows[v], ref_finals[v], bytes);
    swap_plain.row_dirty[v] = 0;
  }
  swap_plain.ndirty = 0;
}

void fill_missing(StateSet* B) {
  for (int c = 0; c < swap_plain.pad_len; c++) B[c] = MISSING;
}

// Computes into B the states available along the branch from r to its ancestor, from the current
// final sets. Only the counting characters are written; other positions of B keep what they held,
// which is why a buffer is first filled with MISSING.
void branch_set(int r, StateSet* B) {
  const StateSet* F = matrix.node_rows[r];
  const StateSet* G = matrix.node_rows[tree.anc[r]];
  const bool terminal = r < matrix.ntax;
  for (int k = 0; k < swap_nchars; k++) {
    const int c = swap_chars[k];
    const uint8_t kind = join_kind[c];
    const StateSet fa = G[c];
    StateSet y = F[c];
    if (terminal && (kind & JOIN_POLY) && y != fa) {
      // A polymorphic terminal is first resolved towards its ancestor. With fa = 0010 and y = 0110
      // the ancestor's set lies inside, so y becomes 0010 and the branch set is 0010 instead of
      // 0110.
      if ((fa & y) == fa) {
        y = fa;
      } else if (kind & JOIN_ADDITIVE) {
        if (fa & y) y &= fa;
        else if (static_cast<int16_t>(fa) < static_cast<int16_t>(y)) y = lowest_state(y);
        else y = highest_state(y);
      }
    }
    // A missing terminal puts no limit on the branch, so the ancestor's set alone stands; the
    // union below would make the branch accept everything.
    if (y == MISSING) {
      B[c] = fa;
      continue;
    }
    StateSet b = fa | y;
    // Disjoint additive sets also need the states between them. With fa = 00001 and y = 01000, lo
    // grows to 00011, 00111 and 01111, where it meets hi, and b is 01111. The loop is limited to
    // ten rounds.
    if ((kind & JOIN_ADDITIVE) && !(fa & y)) {
      const bool fa_low = static_cast<int16_t>(fa) < static_cast<int16_t>(y);
      StateSet lo = fa_low ? fa : y;
      const StateSet hi = fa_low ? y : fa;
      for (int i = 0; i < 10 && !(lo & hi); i++) lo |= static_cast<StateSet>(lo << 1);
      b = lo | hi;
    }
    B[c] = b;
  }
}

// Must run before the clip updates and before compact_order, since it builds the list of counting
// characters, their kinds and their weights. Positions beyond nchar are cleared too, so padding in
// the last block costs nothing.
void join_fast_prepare() {
  join_prepare();
  const int nchar = matrix.nchar;
  for (int c = 0; c < swap_plain.pad_len; c++) {
    swap_plain.fast_weight[c] = 0;
    swap_plain.poly_mask[c] = 0;
    swap_plain.char_kind[c] = 0;
  }
  swap_nchars = 0;
  for (int c = 0; c < nchar; c++) {
    if (!(join_kind[c] & JOIN_COUNTING)) continue;
    swap_chars[swap_nchars++] = static_cast<int16_t>(c);
    swap_plain.fast_weight[c] = chars.weight[c];
    swap_plain.char_kind[c] = join_kind[c];
    // The mask is set for non-additive polymorphic characters only; additive ones are recognised
    // through char_kind.
    if ((join_kind[c] & JOIN_POLY) && !(join_kind[c] & JOIN_ADDITIVE)) swap_plain.poly_mask[c] = 0xFFFF;
  }
  swap_plain.nblock_list = 0;
  for (int b = 0; b * kSetBlock < nchar; b++) {
    // A block is 0 without weighted counting characters, 1 if those it has are all non-additive,
    // and 2 as soon as one is additive. Fifteen non-additive characters and one additive give 2 in
    // whatever order they come. Blocks of kind 0 are left out of the list.
    uint8_t kind = 0;
    for (int c = b * kSetBlock; c < (b + 1) * kSetBlock && c < nchar; c++) {
      if (!swap_plain.fast_weight[c]) continue;
      if (kind == 0) kind = 1;
      if (swap_plain.char_kind[c] & JOIN_ADDITIVE) kind = 2;
    }
    swap_plain.block_kind[b] = kind;
    if (kind) swap_plain.block_list[swap_plain.nblock_list++] = static_cast<int16_t>(b);
  }
}

// Tests joining a subtree with branch set S to the branch above n. Both ends are read from the
// current rows, so the clip update must have been done. The terminal treatment is asked for only
// when the matrix has informative polymorphisms.
int join_fast(const StateSet* S, int n, int total, int bound) {
  const StateSet* N = matrix.node_rows[n];
  const StateSet* A = matrix.node_rows[tree.anc[n]];
  const bool terminal = n < matrix.ntax && matrix.informative_poly;
  return search_kernels.join_fast(S, N, A, terminal, total, bound);
}

// ---------------------------------------------------------------------------
// The compact layout of the swappers.

namespace {

// The additive positions, one at a time, with the rules of clip_update.
void refinalise_one(int start, int k, StateSet anc_set) {
  const int ntax = matrix.ntax;
  int head = 0, tail = 0;
  swap_scratch.cq[tail++] = static_cast<int16_t>(start);
  while (head < tail) {
    const int v = swap_scratch.cq[head++];
    const int x1 = tree.desc_first[v], x2 = tree.desc_second[v];
    const StateSet A = v == start ? anc_set : rowF(tree.anc[v])[k];
    const StateSet f = up_rule(A, rowP(v)[k], rowP(x1)[k], rowP(x2)[k], true);
    if (rowF(v)[k] != f) {
      rowF(v)[k] = f;
      // Positions are recorded by block of 16, so position 37 marks block 2 of the row.
      note_changed(v, k >> 4);
    }
    if (f != rowR(v)[k]) {
      if (x1 >= ntax) swap_scratch.cq[tail++] = static_cast<int16_t>(x1);
      if (x2 >= ntax) swap_scratch.cq[tail++] = static_cast<int16_t>(x2);
    }
  }
}

// Follows clip_update step by step on the compact rows, but returns the change in length instead
// of a total. It borrows the same touched and saved_prelim arrays, so these must be clear again
// before the next position.
int clip_additive(int a, int s, int p, int g, int t) {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  const bool p_root = p == root;
  int delta = 0;
  // Additive positions begin after the padding of the non-additive ones, and the loop ends at the
  // last real one, so padding lanes are not walked.
  for (int k = swap_compact.na_pad; k < swap_compact.na_pad + swap_compact.nadd; k++) {
    const int w = swap_compact.weight[k];
    if (a >= ntax && rowP(a)[k] != rowF(a)[k]) refinalise_one(a, k, rowP(a)[k]);
    if (p_root) {
      delta -= rowC(p)[k];
      continue;
    }
    bool visited_s = false;
    if (rowP(s)[k] != rowP(p)[k]) {
      delta -= rowC(g)[k] + rowC(p)[k];
      int steps = 0;
      const StateSet ng = down_rule(rowP(s)[k], rowP(t)[k], true, &steps);
      delta += steps * w;
      int top = g;
      if (ng != rowP(g)[k]) {
        saved_prelim[g] = rowP(g)[k];
        rowP(g)[k] = ng;
        touched[g] = 1;
        int v = g;
        for (;;) {
          if (v == root) {
            if (rowF(root)[k] != rowP(root)[k]) {
              rowF(root)[k] = rowP(root)[k];
              note_changed(root, k >> 4);
            }
            top = root;
            break;
          }
          const int u = tree.anc[v];
          int su = 0;
          const StateSet nu = down_rule(rowP(tree.desc_first[u])[k], rowP(tree.desc_second[u])[k], true, &su);
          if (nu == rowP(u)[k]) {
            top = u;
            break;
          }
          delta += su * w - rowC(u)[k];
          saved_prelim[u] = rowP(u)[k];
          rowP(u)[k] = nu;
          touched[u] = 1;
          v = u;
        }
      }
      int head = 0, tail = 0;
      swap_scratch.cq[tail++] = static_cast<int16_t>(top);
      while (head < tail) {
        const int v = swap_scratch.cq[head++];
        if (v == s) visited_s = true;
        const int x1 = tree.desc_first[v], x2 = tree.desc_second[v];
        const StateSet A = v == root ? rowP(v)[k] : rowF(tree.anc[v])[k];
        const StateSet f = up_rule(A, rowP(v)[k], rowP(x1)[k], rowP(x2)[k], true);
        if (rowF(v)[k] != f) {
          rowF(v)[k] = f;
          note_changed(v, k >> 4);
        }
        // Preliminary sets must be put back here, since compact_restore copies only final sets.
        if (touched[v]) {
          rowP(v)[k] = saved_prelim[v];
          touched[v] = 0;
        }
        const bool differs = f != rowR(v)[k];
        if (x1 >= ntax && (differs || touched[x1])) swap_scratch.cq[tail++] = static_cast<int16_t>(x1);
        if (x2 >= ntax && (differs || touched[x2])) swap_scratch.cq[tail++] = static_cast<int16_t>(x2);
      }
      touched[s] = 0;
      touched[g] = 0;
    }
    // As in step 5 of clip_update: the sister's finals depended on p's reference set and are
    // redone only if g's new set differs from it.
    if (s >= ntax && !visited_s && rowF(g)[k] != rowR(p)[k]) refinalise_one(s, k, rowF(g)[k]);
  }
  return delta;
}

// Relies on the node numbering: descendants have lower numbers than their ancestor and the root
// has the highest. The ascending loop then finds both descendants ready, and the descending one
// finds the ancestor ready. Terminal rows must already be filled by compact_order.
int prepare_additive() {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  int length = 0;
  const int k0 = swap_compact.na_pad, k1 = swap_compact.na_pad + swap_compact.nadd;
  for (int i = ntax; i <= root; i++) {
    const StateSet* a = rowP(tree.desc_first[i]);
    const StateSet* b = rowP(tree.desc_second[i]);
    for (int k = k0; k < k1; k++) {
      int steps = 0;
      rowP(i)[k] = down_rule(a[k], b[k], true, &steps);
      rowC(i)[k] = static_cast<int16_t>(steps * swap_compact.weight[k]);
      length += steps * swap_compact.weight[k];
    }
  }
  for (int k = k0; k < k1; k++) rowF(root)[k] = rowP(root)[k];
  for (int i = root - 1; i >= ntax; i--) {
    const StateSet* A = rowF(tree.anc[i]);
    const StateSet* c1 = rowP(tree.desc_first[i]);
    const StateSet* c2 = rowP(tree.desc_second[i]);
    for (int k = k0; k < k1; k++) rowF(i)[k] = up_rule(A[k], rowP(i)[k], c1[k], c2[k], true);
  }
  return length;
}

}  // namespace

void compact_exact_marks(const StateSet* const* rows, const uint8_t* exact, const int16_t* sa, const int16_t* sf,
                         const int16_t* ss, const int16_t* order, int no) {
  if (swap_compact.na_pad) search_kernels.exact_marks(rows, exact, sa, sf, ss, order, no);
}

// This is the padded end, where the additive positions start; the count below is the real number.
// With 20 non-additive characters they return 32 and 20.
int compact_nonadditive_end() { return swap_compact.na_pad; }
int compact_nonadditive_count() { return swap_compact.na; }
int compact_additive_count() { return swap_compact.nadd; }

// Sets 1 for an internal branch on which no position shows a change. With the ambiguous setting,
// differing final sets are enough, so {0,1} against {1} supports the branch; without it the two
// sets must be disjoint. The entries of the root and of the node numbered just below it are not
// written.
void compact_mark_unsupported() {
  const int ntax = matrix.ntax;
  const bool ambiguous = settings.ambiguous != 0;
  for (int i = ntax; i <= tree.root - 2; i++) {
    const StateSet* f = rowF(i);
    const StateSet* g = rowF(tree.anc[i]);
    int supported = 0;
    for (int k = 0; k < swap_compact.total && !supported; k++)
      supported = ambiguous ? f[k] != g[k] : (f[k] & g[k]) == 0;
    branch_unsupported[i] = static_cast<int16_t>(!supported);
  }
}

// The positions in use, padding included. The row length below is the allocated stride between
// nodes and can be larger.
int compact_positions() { return swap_compact.total; }
int compact_row_length() { return swap_compact.len; }

int compact_union_join(const StateSet* S, int n, const StateSet* U, int total, int bound, int* subtree) {
  return search_kernels.union_join(S, rowF(n), rowF(tree.anc[n]), U, total, bound, subtree);
}
// Padding positions hold -1, so test an entry before using it as a character index.
const int16_t* compact_chars() { return swap_compact.chars; }

// Needs the lists of join_fast_prepare and the steps in chars.tree_steps. It changes which
// character each position stands for, so compact_prepare_tree must run afterwards to refill the
// internal nodes.
void compact_order() {
  // Non-additive counting characters by decreasing weighted steps on the
  // working tree (ties by index), then the additive ones by index.
  int na = 0, nadd = 0;
  for (int k = 0; k < swap_nchars; k++) {
    const int c = swap_chars[k];
    if (join_kind[c] & JOIN_ADDITIVE) {
      nadd++;
      continue;
    }
    const uint64_t key = static_cast<uint64_t>(chars.tree_steps[c]) * static_cast<uint64_t>(chars.weight[c]);
    // Complementing the steps makes an ascending sort put the largest first. Character 7 with 10
    // weighted steps gets the upper half FFFFFFF5, and character 3 with 4 steps gets FFFFFFFB, so
    // 7 comes first. The lower half settles ties and gives the index back.
    swap_compact.sort_keys[na++] = (~key << 32) | static_cast<uint32_t>(c);
  }
  std::sort(swap_compact.sort_keys, swap_compact.sort_keys + na);
  swap_compact.na = na;
  // Both groups are rounded up to whole blocks so that no block mixes kinds. With 20 non-additive
  // and 3 additive characters, na_pad is 32, the additive ones take 32 to 34, and total is 48.
  swap_compact.na_pad = (na + kSetBlock - 1) / kSetBlock * kSetBlock;
  swap_compact.nadd = nadd;
  swap_compact.total = swap_compact.na_pad + (nadd + kSetBlock - 1) / kSetBlock * kSetBlock;
  for (int k = 0; k < swap_compact.total; k++) swap_compact.chars[k] = -1;
  for (int k = 0; k < na; k++) swap_compact.chars[k] = static_cast<int16_t>(swap_compact.sort_keys[k] & 0xFFFFFFFFu);
  int k = swap_compact.na_pad;
  for (int i = 0; i < swap_nchars; i++) {
    const int c = swap_chars[i];
    if (join_kind[c] & JOIN_ADDITIVE) swap_compact.chars[k++] = static_cast<int16_t>(c);
  }
  // The inverse of chars: characters that do not count keep -1, so pos may be used as a row index
  // only for those in swap_chars.
  for (int c = 0; c < swap_plain.pad_len; c++) swap_compact.pos[c] = -1;
  for (k = 0; k < swap_compact.total; k++) {
    const int c = swap_compact.chars[k];
    if (c >= 0) swap_compact.pos[c] = static_cast<int16_t>(k);
    swap_compact.weight[k] = c >= 0 ? chars.weight[c] : 0;
    swap_compact.poly[k] = c >= 0 && (swap_plain.char_kind[c] & JOIN_POLY) ? 0xFFFF : 0;
  }
  // Ends as the common weight of the non-additive characters, or 0 if they differ or there are
  // none.
  swap_compact.uniform_weight = swap_compact.na ? swap_compact.weight[0] : 0;
  for (k = 0; k < swap_compact.na; k++)
    if (swap_compact.weight[k] != swap_compact.uniform_weight) swap_compact.uniform_weight = 0;
  // The terminals' rows, in every table (they never change during a run).
  const int ntax = matrix.ntax;
  const int nrows = 2 * ntax + 1;
  for (int v = 0; v < ntax; v++) {
    const StateSet* row = matrix.node_rows[v];
    StateSet* p = rowP(v);
    for (k = 0; k < swap_compact.total; k++) p[k] = swap_compact.chars[k] >= 0 ? row[swap_compact.chars[k]] : MISSING;
    std::memcpy(rowF(v), p, sizeof(StateSet) * swap_compact.total);
    std::memcpy(rowR(v), p, sizeof(StateSet) * swap_compact.total);
  }
  // Padding lanes are missing everywhere and cost nothing.
  for (int v = ntax; v < nrows; v++)
    for (k = 0; k < swap_compact.total; k++)
      if (swap_compact.chars[k] < 0) {
        rowP(v)[k] = rowF(v)[k] = rowR(v)[k] = MISSING;
        rowC(v)[k] = 0;
      }
}

// Must be called for a new or rearranged working tree before clipping it. It computes all internal
// rows and costs, makes the finals the new reference, and sets base_length, which the plain
// clip_update reads as well.
int compact_prepare_tree() {
  // Change records left by the last clipping have to go first. Kept until later, they would copy
  // old reference blocks over the finals of the new tree.
  compact_restore();
  const int root = tree.root;
  // With the root as its own ancestor, a lookup of the row above the root stays within the tables.
  tree.anc[root] = static_cast<int16_t>(root);
  int length = search_kernels.prepare_blocks();
  length += prepare_additive();
  const int ntax = matrix.ntax;
  // The internal nodes' rows are contiguous from ntax to the root, so one copy covers them. The
  // terminals' references were already set by compact_order.
  std::memcpy(rowR(ntax), rowF(ntax), sizeof(StateSet) * swap_compact.len * static_cast<size_t>(root + 1 - ntax));
  base_length = length;
  return length;
}

// Expects the same relinked tree as clip_update. Both parts return only differences, which are
// added to base_length, and either is skipped if it has no characters. Call compact_restore before
// the next clipping, since both parts compare with the reference.
int compact_clip_update(int a, int s) {
  const int root = tree.root;
  const int p = tree.anc[a];
  const bool p_root = p == root;
  const int g = p_root ? 0 : tree.anc[s];
  const int t = p_root ? 0 : (tree.desc_first[g] == s ? tree.desc_second[g] : tree.desc_first[g]);
  int length = base_length;
  if (swap_compact.na_pad) length += search_kernels.clip_rows(a, s, p, g, t);
  if (swap_compact.nadd) length += clip_additive(a, s, p, g, t);
  return length;
}

void compact_restore() {
  for (int i = 0; i < swap_scratch.nchanged; i++) {
    const int v = swap_scratch.changed_list[i];
    uint64_t* bits = swap_scratch.changed_bits + static_cast<size_t>(v) * swap_compact.words;
    for (int w = 0; w < swap_compact.words; w++) {
      uint64_t b = bits[w];
      bits[w] = 0;
      while (b) {
        // Bit 2 of word 1 stands for block 66, which starts at position 1056. The copy of 32 bytes
        // is one block of 16 two-byte sets.
        const int off = (w * 64 + __builtin_ctzll(b)) * kSetBlock;
        b &= b - 1;
        std::memcpy(rowF(v) + off, rowR(v) + off, 32);
      }
    }
    // Without clearing this flag along with the bits, the node could not be entered in the list
    // again at the next clipping.
    swap_scratch.node_changed[v] = 0;
  }
  swap_scratch.nchanged = 0;
}

const StateSet* compact_final(int v) { return rowF(v); }

// Returns a shared buffer that the next call overwrites, so a caller that needs two branch sets at
// once must copy the first.
const StateSet* compact_branch_set(int r) {
  if (swap_compact.na_pad) search_kernels.branch_blocks(r);
  if (swap_compact.nadd) {
    const StateSet* F = rowF(r);
    const StateSet* G = rowF(tree.anc[r]);
    const bool terminal = r < matrix.ntax;
    // The additive rules of branch_set, without the test of kind because all positions in this
    // range are additive. The polymorphism flag is kept per character, hence the step back through
    // chars.
    for (int k = swap_compact.na_pad; k < swap_compact.na_pad + swap_compact.nadd; k++) {
      const StateSet fa = G[k];
      StateSet y = F[k];
      if (terminal && (join_kind[swap_compact.chars[k]] & JOIN_POLY) && y != fa) {
        if ((fa & y) == fa) y = fa;
        else if (fa & y) y &= fa;
        else if (static_cast<int16_t>(fa) < static_cast<int16_t>(y)) y = lowest_state(y);
        else y = highest_state(y);
      }
      if (y == MISSING) {
        swap_compact.S[k] = fa;
        continue;
      }
      StateSet b = fa | y;
      if (!(fa & y)) {
        const bool fa_low = static_cast<int16_t>(fa) < static_cast<int16_t>(y);
        StateSet lo = fa_low ? fa : y;
        const StateSet hi = fa_low ? y : fa;
        for (int i = 0; i < 10 && !(lo & hi); i++) lo |= static_cast<StateSet>(lo << 1);
        b = lo | hi;
      }
      swap_compact.S[k] = b;
    }
  }
  return swap_compact.S;
}

int compact_join(const StateSet* S, int n, int total, int bound) {
  const StateSet* N = rowF(n);
  const StateSet* A = rowF(tree.anc[n]);
  return search_kernels.compact_join(S, N, A, n < matrix.ntax && matrix.informative_poly, total, bound);
}

// For callers that need a rejected total to depend on the original character order. An accepted
// total is complete and has no order, so it is returned directly.
int compact_join_ordered(const StateSet* S, int n, int total, int bound) {
  const int full = compact_join(S, n, total, bound);
  if (full <= bound) return full;
  // Rejected: the partial total where the characters in index order first
  // pass the bound.
  const StateSet* N = rowF(n);
  const StateSet* A = rowF(tree.anc[n]);
  const bool terminal = n < matrix.ntax && matrix.informative_poly;
  // With total 90, bound 92 and costs 1, 2 and 5 in index order, the sums are 91 and then 93, and
  // 93 is returned. Adding in the compact order could stop at another value.
  for (int i = 0; i < swap_nchars; i++) {
    const int c = swap_chars[i];
    const int k = swap_compact.pos[c];
    // A state shared by the branch set and the ancestor makes the join free for this character, so
    // the fuller cost rule is not needed.
    if (S[k] & A[k]) continue;
    const int cost = join_char_cost<false>(S[k], N[k], A[k], swap_plain.char_kind[c], terminal, swap_compact.weight[k]);
    if (cost) {
      total += cost;
      if (total > bound) return total;
    }
  }
  return total;
}

// Gives 0 for a branch without change, 1 if the only changes are between overlapping sets, and 2
// for a definite change. {0} below {1} gives 2; {0,1} below {1} gives 1, or 2 with the ambiguous
// setting.
void compact_classify_branches() {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  for (int i = ntax; i <= root - 2; i++) {
    const StateSet* f = rowF(i);
    const StateSet* g = rowF(tree.anc[i]);
    int change = 0;
    // The search ends at 2 because no later position can raise the class further. A 1 must go on,
    // since a disjoint pair may still follow.
    for (int k = 0; k < swap_compact.total && change < 2; k++) {
      if (f[k] == g[k]) continue;
      change = settings.ambiguous || (f[k] & g[k]) == 0 ? 2 : 1;
    }
    // Without qcollapse, a branch that changes only between overlapping sets is classed like one
    // with no change.
    if (change == 1 && settings.qcollapse == 0) change = 0;
    branch_class[i] = static_cast<int16_t>(change);
  }
  // The root and the node numbered just below it get a fixed class of 2, whatever their sets are.
  if (root - 1 >= ntax) branch_class[root - 1] = 2;
  branch_class[root] = 2;
}

namespace {
// The vector rows start on cache lines.
constexpr std::size_t kRowAlignment = 64;
}  // namespace

// Needs the matrix dimensions. Releasing first lets it be called again for another matrix without
// losing the old arrays. It returns 1 on success; on failure it gives back what it had obtained
// and returns 0.
int allocate_swap_arrays() {
  release_swap_arrays();
  swap_plain.pad_len = static_cast<int>(padded_row_length(matrix.nchar));
  const int nrows = 2 * matrix.ntax + 2;
  const int nblocks = swap_plain.pad_len / kSetBlock + 1;
  swap_branch_set = zeroed_aligned<StateSet>(swap_plain.pad_len, kRowAlignment);
  swap_plain.fast_weight = zeroed_aligned<int16_t>(swap_plain.pad_len, kRowAlignment);
  swap_plain.poly_mask = zeroed_aligned<StateSet>(swap_plain.pad_len, kRowAlignment);
  swap_plain.char_kind = zeroed<uint8_t>(swap_plain.pad_len);
  swap_chars = zeroed<int16_t>(swap_plain.pad_len);
  swap_plain.block_kind = zeroed<uint8_t>(nblocks);
  swap_plain.block_list = zeroed<int16_t>(nblocks);
  swap_plain.row_dirty = zeroed<uint8_t>(nrows);
  swap_plain.dirty_list = zeroed<int16_t>(nrows);
  if (!swap_branch_set || !swap_plain.fast_weight || !swap_plain.poly_mask || !swap_plain.char_kind || !swap_plain.block_kind || !swap_plain.block_list ||
      !swap_plain.row_dirty || !swap_plain.dirty_list || !swap_chars) {
    release_swap_arrays();
    return 0;
  }
  fill_missing(swap_branch_set);
  swap_plain.ndirty = 0;
  swap_plain.nblock_list = 0;

  // The compact layout: every counting character, non-additive and additive
  // ones each padded to whole blocks.
  swap_compact.len = (matrix.nchar + kSetBlock - 1) / kSetBlock * kSetBlock + kSetBlock;
  // One bit per block: a row of 1040 positions has 65 blocks and therefore takes two words.
  swap_compact.words = (swap_compact.len / kSetBlock + 63) / 64;
  const size_t cells = static_cast<size_t>(swap_compact.len) * nrows;
  swap_compact.P = zeroed_aligned<StateSet>(cells, kRowAlignment);
  swap_compact.F = zeroed_aligned<StateSet>(cells, kRowAlignment);
  swap_compact.R = zeroed_aligned<StateSet>(cells, kRowAlignment);
  swap_compact.C = zeroed_aligned<int16_t>(cells, kRowAlignment);
  swap_compact.S = zeroed_aligned<StateSet>(swap_compact.len, kRowAlignment);
  swap_compact.chars = zeroed_aligned<int16_t>(swap_compact.len, kRowAlignment);
  swap_compact.weight = zeroed_aligned<int16_t>(swap_compact.len, kRowAlignment);
  swap_compact.poly = zeroed_aligned<StateSet>(swap_compact.len, kRowAlignment);
  swap_compact.pos = zeroed_aligned<int16_t>(swap_compact.len, kRowAlignment);
  swap_compact.sort_keys = zeroed_aligned<uint64_t>(swap_compact.len, kRowAlignment);
  swap_compact.blocks = swap_compact.len / kSetBlock;
  swap_scratch.lane_visit = zeroed_aligned<VM>(static_cast<size_t>(swap_compact.blocks) * nrows, kRowAlignment);
  swap_scratch.lane_touched = zeroed_aligned<VM>(static_cast<size_t>(swap_compact.blocks) * nrows, kRowAlignment);
  swap_scratch.lane_saved = zeroed_aligned<VU>(static_cast<size_t>(swap_compact.blocks) * nrows, kRowAlignment);
  swap_scratch.visit_mask_bits = zeroed_aligned<uint64_t>(static_cast<size_t>(swap_compact.words) * nrows, kRowAlignment);
  swap_scratch.on_path = zeroed_aligned<uint8_t>(nrows, kRowAlignment);
  swap_scratch.record_row = zeroed_aligned<VM>(swap_compact.blocks, kRowAlignment);
  swap_scratch.alive_row = zeroed_aligned<VM>(swap_compact.blocks, kRowAlignment);
  swap_scratch.alive_list = zeroed_aligned<int16_t>(swap_compact.blocks, kRowAlignment);
  swap_scratch.cq = zeroed_aligned<int16_t>(nrows, kRowAlignment);
  swap_scratch.changed_bits = zeroed_aligned<uint64_t>(static_cast<size_t>(swap_compact.words) * nrows, kRowAlignment);
  swap_scratch.node_changed = zeroed_aligned<uint8_t>(nrows, kRowAlignment);
  swap_scratch.changed_list = zeroed_aligned<int16_t>(nrows, kRowAlignment);
  // Until compact_order sets the layout, all ranges are empty and the compact functions have no
  // positions to work on.
  swap_compact.total = swap_compact.na = swap_compact.na_pad = swap_compact.nadd = 0;
  swap_scratch.nchanged = 0;
  if (!swap_compact.P || !swap_compact.F || !swap_compact.R || !swap_compact.C || !swap_compact.S || !swap_compact.chars || !swap_compact.weight || !swap_compact.poly || !swap_compact.pos || !swap_compact.sort_keys ||
      !swap_scratch.lane_visit || !swap_scratch.lane_touched || !swap_scratch.lane_saved || !swap_scratch.visit_mask_bits || !swap_scratch.on_path || !swap_scratch.record_row || !swap_scratch.alive_row ||
      !swap_scratch.alive_list || !swap_scratch.cq || !swap_scratch.changed_bits || !swap_scratch.node_changed || !swap_scratch.changed_list) {
    release_swap_arrays();
    return 0;
  }
  for (int c = 0; c < swap_compact.len; c++) {
    // Zeroed memory will not do here: 0 would be a valid position in pos, and in S a set with no
    // state at all.
    swap_compact.pos[c] = -1;
    swap_compact.S[c] = MISSING;
  }
  return 1;
}

// Also runs before the first allocation and after a partly failed one, so it has to list all the
// arrays, and a new array must be added here as well as in allocate_swap_arrays.
void release_swap_arrays() {
  give_back(swap_branch_set);
  give_back(swap_plain.fast_weight);
  give_back(swap_plain.poly_mask);
  give_back(swap_plain.char_kind);
  give_back(swap_chars);
  give_back(swap_plain.block_kind);
  give_back(swap_plain.block_list);
  give_back(swap_plain.row_dirty);
  give_back(swap_plain.dirty_list);
  give_back(swap_compact.P);
  give_back(swap_compact.F);
  give_back(swap_compact.R);
  give_back(swap_compact.C);
  give_back(swap_compact.S);
  give_back(swap_compact.chars);
  give_back(swap_compact.weight);
  give_back(swap_compact.poly);
  give_back(swap_compact.pos);
  give_back(swap_compact.sort_keys);
  give_back(swap_scratch.lane_visit);
  give_back(swap_scratch.lane_touched);
  give_back(swap_scratch.lane_saved);
  give_back(swap_scratch.visit_mask_bits);
  give_back(swap_scratch.on_path);
  give_back(swap_scratch.record_row);
  give_back(swap_scratch.alive_row);
  give_back(swap_scratch.alive_list);
  give_back(swap_scratch.cq);
  give_back(swap_scratch.changed_bits);
  give_back(swap_scratch.node_changed);
  give_back(swap_scratch.changed_list);
  // The counts go to zero together with the arrays, so that loops over them do nothing instead of
  // reading released memory.
  swap_nchars = 0;
  swap_plain.ndirty = 0;
  swap_plain.nblock_list = 0;
  swap_plain.pad_len = 0;
  swap_compact.blocks = 0;
  swap_scratch.nchanged = 0;
  swap_compact.total = swap_compact.na = swap_compact.na_pad = swap_compact.nadd = swap_compact.len = 0;
}
