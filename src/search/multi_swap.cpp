// The multiple swappers.
//
// The working tree is clipped at k nodes, level by level: clipping node c
// at level L takes its subtree off with its parent p (p becomes its own
// ancestor with c as both descendants, c's sister takes p's place).  With
// all k pieces off, one pass gives the length of the remaining tree plus
// the pieces, and the pieces are put back one after another, level 0
// first, on every allowed branch: each attachment is priced with the join
// test from the length so far, against the bound, and the sets are brought
// up to date before the next level is tried.  At the last level the tree
// is complete and is kept when it is new and within the bound; a shorter
// one replaces the trees found so far and is swapped from the start.
//
// A virtual node above the root (number root + 1) holds the root as its
// second descendant and the sets of taxon 0, so that the root's branch is
// handled like any other: clipping the root's descendant leaves taxon 0
// below the virtual node, and putting it back there gives the root back.
#include "search/multi_swap.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "length/join.h"
#include "length/length.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "platform/console.h"
#include "platform/saturate.h"
#include "search/search_commands.h"
#include "search/search_state.h"
#include "search/swap_engine.h"
#include "support/tree_filter.h"
#include "trees/tree_store.h"

long long multi_swap_rearrangements = 0;

namespace {

constexpr int GLYPH_BAR = 205;   // a mark still to do
constexpr int GLYPH_DONE = 219;  // a mark done
constexpr int POLL_EVERY = 16;   // reinsertions between keyboard polls
constexpr int EXACT_MARKS = 16;

// The former surroundings of a clipping level.
struct Level {
  int c;          // clipping node (the piece's root)
  int p;          // its parent, taken off with it
  int g;          // p's ancestor
  int s;          // c's sister
  int t;          // p's sister (-1 when g is the virtual node)
  bool c_first;   // c was p's first descendant
  bool p_first;   // p was g's first descendant
  bool changed;   // a piece was attached inside this level's piece
};

// The per-level arrays, made on the first multiple swap and kept until the
// matrix is released.
struct LevelBuffers {
  int nodes = 0;   // nodes of the matrix they were made for (0: none)
  int stride = 0;  // row length of that matrix
  size_t bytes = 0;
  StateSet* sets[MULTI_LEVELS] = {};     // root sets S of each level's piece
  StateSet* block[MULTI_LEVELS] = {};    // internal node rows before an attachment
  StateSet* px[MULTI_LEVELS] = {};       // rows of p and the piece's root before it
  int16_t* arrays[MULTI_LEVELS] = {};    // anc, desc_first, desc_second before it
  int16_t* reroots[MULTI_LEVELS] = {};   // reroot points of each level
  int16_t* piece_level = nullptr;        // per node: level of its piece (k: remaining tree)
  uint8_t* blocked = nullptr;            // per node: parent of a clipped piece
  int16_t* order = nullptr;              // post-order of the clipped tree's parts
  int16_t* stack = nullptr;
  int16_t* orig_anc = nullptr;           // ancestors in the tree being swapped
  int16_t* sup_anc = nullptr;            // nearest supported ancestor there
  StateSet* store_block = nullptr;       // internal node rows while a tree is stored
  StateSet* prelim_block = nullptr;      // preliminary sets of the internal nodes
  int16_t* store_arrays = nullptr;       // the tree arrays while a tree is stored
  int32_t* score = nullptr;              // clipping scores of the exact search
  int16_t* full_chars = nullptr;         // characters optimised anew after an attachment
};
LevelBuffers buffers;

void release_level_buffers() {
  for (int L = 0; L < MULTI_LEVELS; L++) {
    give_back(buffers.sets[L]);
    give_back(buffers.block[L]);
    give_back(buffers.px[L]);
    give_back(buffers.arrays[L]);
    give_back(buffers.reroots[L]);
  }
  give_back(buffers.piece_level);
  give_back(buffers.blocked);
  give_back(buffers.order);
  give_back(buffers.stack);
  give_back(buffers.orig_anc);
  give_back(buffers.sup_anc);
  give_back(buffers.store_block);
  give_back(buffers.prelim_block);
  give_back(buffers.store_arrays);
  give_back(buffers.score);
  give_back(buffers.full_chars);
  buffers.nodes = 0;
  buffers.stride = 0;
  buffers.bytes = 0;
}

// Makes the buffers for the loaded matrix unless they exist; 0 when memory
// ran out (nothing is kept then).
int make_level_buffers() {
  const int nodes = 2 * matrix.ntax;  // the tree's nodes and the virtual node
  const int stride = matrix.row_stride;
  if (buffers.nodes == nodes && buffers.stride == stride) return 1;
  release_level_buffers();
  const size_t n = static_cast<size_t>(nodes) + 2;
  const size_t row = static_cast<size_t>(stride);
  const size_t internal = static_cast<size_t>(matrix.ntax) * row;
  size_t bytes = 0;
  bool ok = true;
  auto plain = [&](auto*& p, size_t count) {
    using T = std::remove_reference_t<decltype(*p)>;
    p = zeroed<T>(count);
    bytes += count * sizeof(T);
    ok = ok && p;
  };
  auto aligned = [&](StateSet*& p, size_t count) {
    p = zeroed_aligned<StateSet>(count, ROW_ALIGNMENT);
    bytes += count * sizeof(StateSet);
    ok = ok && p;
  };
  for (int L = 0; L < MULTI_LEVELS && ok; L++) {
    aligned(buffers.sets[L], row);
    aligned(buffers.block[L], internal);
    plain(buffers.px[L], 2 * row);
    plain(buffers.arrays[L], 3 * n);
    plain(buffers.reroots[L], n);
    if (ok)
      for (size_t c = 0; c < row; c++) buffers.sets[L][c] = MISSING;
  }
  if (ok) {
    plain(buffers.piece_level, n);
    plain(buffers.blocked, n);
    plain(buffers.order, n);
    plain(buffers.stack, 2 * n);
    plain(buffers.orig_anc, n);
    plain(buffers.sup_anc, n);
    aligned(buffers.store_block, internal);
    aligned(buffers.prelim_block, internal);
    plain(buffers.store_arrays, 3 * n);
    plain(buffers.score, n);
    plain(buffers.full_chars, row);
  }
  if (!ok) {
    release_level_buffers();
    return 0;
  }
  buffers.nodes = nodes;
  buffers.stride = stride;
  buffers.bytes = bytes;
  return 1;
}

// One run of a multiple swapper.
struct MultiRun {
  int mode = 0;          // 0 mswap, 1 sswap/tswap, 2 altswap
  bool tswap = false;
  const char* name = "";
  int k = 0;             // clipping points
  bool clip_tbr = false;
  bool exact = false;
  bool exact_sequence = true;
  bool stop_at_first = false;
  bool single_tree = false;
  bool use_region = false;  // the collapsed-region test
  bool poly_on = false;
  int best = 0;
  int bound = 0;
  int swap_index = 0;
  int start = -1;        // "@" start node (-1 not given)
  int tree_limit = -1;   // "-" limit of trees swapped (-1 none)
  int key = 0;           // the interruption key ('.' or 'x'), 0 none
  bool ended = false;    // the whole run ends
  bool next_tree = false;  // the enumeration of this tree ends
  bool shorter = false;  // a shorter tree replaced the store
  int node_i = 0;        // internal node of the sets of sswap, tswap, altswap
  // Progress bar.
  bool report = false;
  long long steps = 0;
  long long per_mark = 1;
  int marks = 0;
  int marks_done = 0;
  int exact_marks = 1;
  int header_len = 0;
  bool line_shown = false;
  int poll = 0;
  // Clipping levels.
  Level lv[MULTI_LEVELS] = {};
  int clip_list[MULTI_LEVELS] = {};  // fixed list of the exact search
  long long joins = 0;   // join tests made
  // Counting for the time estimate.
  bool counting = false;
  long long clippings = 0;
};

int virtual_node() { return tree.root + 1; }

bool store_full() { return store.ntrees >= store.maxtrees; }

// Copies the internal node rows (ntax .. root) to or from `to`.
void save_internal_rows(StateSet* to) {
  const size_t n = static_cast<size_t>(matrix.ntax - 1) * matrix.row_stride;
  std::memcpy(to, matrix.node_rows[matrix.ntax], n * sizeof(StateSet));
}
void restore_internal_rows(const StateSet* from) {
  const size_t n = static_cast<size_t>(matrix.ntax - 1) * matrix.row_stride;
  std::memcpy(matrix.node_rows[matrix.ntax], from, n * sizeof(StateSet));
}

void save_arrays(int16_t* to) {
  const size_t n = static_cast<size_t>(virtual_node()) + 1;
  std::memcpy(to, tree.anc, n * sizeof(int16_t));
  std::memcpy(to + n, tree.desc_first, n * sizeof(int16_t));
  std::memcpy(to + 2 * n, tree.desc_second, n * sizeof(int16_t));
}
void restore_arrays(const int16_t* from) {
  const size_t n = static_cast<size_t>(virtual_node()) + 1;
  std::memcpy(tree.anc, from, n * sizeof(int16_t));
  std::memcpy(tree.desc_first, from + n, n * sizeof(int16_t));
  std::memcpy(tree.desc_second, from + 2 * n, n * sizeof(int16_t));
}

// ---- Progress line and keys ----

void print_bar_rest(const MultiRun& r) {
  for (int m = r.marks_done; m < r.marks; m++) print_glyph(GLYPH_BAR, stdout);
  erase_progress(r.marks - r.marks_done, ERASE_STEP_BACK);
}

void show_progress_line(MultiRun& r) {
  if (!r.report) return;
  char head[96];
  const int shown = r.best + matrix.uninformative_steps;
  if (r.exact)
    r.header_len = std::snprintf(head, sizeof head, "%5i steps, %4i trees ", shown, store.ntrees);
  else
    r.header_len = std::snprintf(head, sizeof head, "%5i steps, %4i of %-4i ", shown, r.swap_index, store.ntrees);
  print_text(stdout, "%s", head);
  for (int m = 0; m < r.marks_done; m++) print_glyph(GLYPH_DONE, stdout);
  print_bar_rest(r);
  r.line_shown = true;
}

// Blanks the progress line and takes the cursor back to its start.
void wipe_progress_line(MultiRun& r) {
  if (!r.line_shown) return;
  for (int m = r.marks_done; m < r.marks; m++) print_char(' ', stdout);
  erase_progress(r.header_len + r.marks, ERASE_WIPE);
  r.line_shown = false;
}

// The line again with the marks so far (the "r" key).
void redraw_progress_line(MultiRun& r) {
  if (!r.line_shown) return;
  erase_progress(r.header_len + r.marks_done, ERASE_STEP_BACK);
  r.line_shown = false;
  show_progress_line(r);
}

void mark_done(MultiRun& r) {
  if (r.marks_done >= r.marks) return;
  r.marks_done++;
  if (r.report && r.line_shown) print_glyph(GLYPH_DONE, stdout);
}

// One first-level step of the bar.
void count_step(MultiRun& r) {
  r.steps++;
  if (r.steps % r.per_mark == 0) mark_done(r);
}

void abort_message(MultiRun& r) {
  wipe_progress_line(r);
  if (r.exact) {
    print_text(stdout, "Search aborted (%i %% of search completed)...\n", (r.exact_marks - 1) * 1000 / 150);
  } else if (r.mode == 0) {
    print_text(stdout, "Search aborted, swapping taxa ");
    for (int L = 0; L < r.k; L++) print_text(stdout, "%i,", r.lv[L].c);
    print_text(stdout, " of tree %i...\n", r.swap_index);
  } else if (r.mode == 2) {
    print_text(stdout, "Search aborted, swapping descendants/grandchildren of %i, of tree %i...\n", r.node_i,
               r.swap_index);
  } else if (r.tswap) {
    print_text(stdout, "Search aborted, swapping sister and descendants of %i,  of tree %i...\n", r.node_i,
               r.swap_index);
  } else {
    print_text(stdout, "Search aborted, swapping descendants of %i, of tree %i...\n", r.node_i, r.swap_index);
  }
}

// Polls the keyboard (every POLL_EVERY calls); true when the enumeration of
// this tree must stop.
bool poll_keys(MultiRun& r) {
  if (++r.poll < POLL_EVERY) return false;
  r.poll = 0;
  const int key = poll_break_key();
  if (key < 0) return false;
  if (key == 'r' || key == 'R') {
    redraw_progress_line(r);
    return false;
  }
  if (key == '.' || ((key == 'x' || key == 'X') && r.swap_index >= store.ntrees - 1)) {
    r.key = '.';
    abort_message(r);
    settings.break_mode = 2;
    r.ended = true;
    return true;
  }
  if (key == 'x' || key == 'X') {
    r.key = 'x';
    wipe_progress_line(r);
    print_text(stdout, "Swapping next tree (%i)...\n", r.swap_index + 1);
    r.next_tree = true;
    return true;
  }
  print_char(7, stdout);
  return false;
}

bool stopping(const MultiRun& r) { return r.ended || r.next_tree || r.shorter; }

// ---- Clipping ----

void mark_piece(int c, int level) {
  const int ntax = matrix.ntax;
  int ns = 0;
  buffers.stack[ns++] = static_cast<int16_t>(c);
  while (ns) {
    const int v = buffers.stack[--ns];
    buffers.piece_level[v] = static_cast<int16_t>(level);
    if (v >= ntax) {
      buffers.stack[ns++] = tree.desc_first[v];
      buffers.stack[ns++] = tree.desc_second[v];
    }
  }
}

void clip_node(MultiRun& r, int L, int c) {
  int16_t* anc = tree.anc;
  int16_t* d1 = tree.desc_first;
  int16_t* d2 = tree.desc_second;
  Level& lv = r.lv[L];
  const int p = anc[c];
  const int g = anc[p];
  lv.c = c;
  lv.p = p;
  lv.g = g;
  lv.c_first = d1[p] == c;
  lv.s = lv.c_first ? d2[p] : d1[p];
  lv.p_first = d1[g] == p;
  lv.t = g == virtual_node() ? -1 : (lv.p_first ? d2[g] : d1[g]);
  lv.changed = false;
  buffers.blocked[p] = 1;
  anc[p] = static_cast<int16_t>(p);
  d1[p] = d2[p] = static_cast<int16_t>(c);
  anc[lv.s] = static_cast<int16_t>(g);
  if (lv.p_first) d1[g] = static_cast<int16_t>(lv.s);
  else d2[g] = static_cast<int16_t>(lv.s);
  buffers.piece_level[p] = static_cast<int16_t>(L);
  mark_piece(c, L);
}

void unclip_node(MultiRun& r, int L) {
  int16_t* anc = tree.anc;
  int16_t* d1 = tree.desc_first;
  int16_t* d2 = tree.desc_second;
  const Level& lv = r.lv[L];
  anc[lv.p] = static_cast<int16_t>(lv.g);
  if (lv.p_first) d1[lv.g] = static_cast<int16_t>(lv.p);
  else d2[lv.g] = static_cast<int16_t>(lv.p);
  anc[lv.s] = static_cast<int16_t>(lv.p);
  if (lv.c_first) {
    d1[lv.p] = static_cast<int16_t>(lv.c);
    d2[lv.p] = static_cast<int16_t>(lv.s);
  } else {
    d1[lv.p] = static_cast<int16_t>(lv.s);
    d2[lv.p] = static_cast<int16_t>(lv.c);
  }
  buffers.blocked[lv.p] = 0;
  buffers.piece_level[lv.p] = static_cast<int16_t>(r.k);
  mark_piece(lv.c, r.k);
}

// ---- Sets after an attachment ----

// The pass rules, with the common cases inline.
inline StateSet down_set(StateSet a, StateSet b, bool additive) {
  const StateSet x = a & b;
  if (x) return x;
  if (!additive) return a | b;
  int ignored = 0;
  return down_rule(a, b, true, &ignored);
}

inline StateSet up_set(StateSet A, StateSet P, StateSet c1, StateSet c2, bool additive) {
  if ((A & P) == A) return A;
  if (!additive) return P == (c1 & c2) ? P | ((c1 | c2) & A) : P | A;
  return up_rule(A, P, c1, c2, true);
}

// Both passes of the characters in buffers.full_chars over the part of the
// clipped tree that holds p now: the remaining tree (below the virtual
// node) or a piece of a level above L still off.  The other parts do not
// change.
void optimise_part(const MultiRun& r, int L, int p, int nfull) {
  const int ntax = matrix.ntax;
  const int V = virtual_node();
  const int16_t* anc = tree.anc;
  const int16_t* d1 = tree.desc_first;
  const int16_t* d2 = tree.desc_second;
  StateSet* const* rows = matrix.node_rows;
  int top = p;
  for (;;) {
    const int a = anc[top];
    if (a == V || anc[a] == a) break;
    top = a;
  }
  int no = 0, ns = 0;
  buffers.stack[ns++] = static_cast<int16_t>(top);
  while (ns) {
    const int v = buffers.stack[--ns];
    if (v < ntax) continue;
    buffers.order[no++] = static_cast<int16_t>(v);
    buffers.stack[ns++] = d1[v];
    buffers.stack[ns++] = d2[v];
  }
  // Pre-order reversed: every node after its descendants.
  const int16_t* order = buffers.order;
  const int16_t* fc = buffers.full_chars;
  const uint8_t* kind = join_kind;
  const size_t stride = static_cast<size_t>(matrix.row_stride);
  StateSet* pre_block = buffers.prelim_block;
  auto pre_row = [&](int v) { return pre_block + static_cast<size_t>(v - ntax) * stride; };
  auto sets_below = [&](int v) -> const StateSet* { return v < ntax ? rows[v] : pre_row(v); };
  for (int j = no - 1; j >= 0; j--) {
    const int v = order[j];
    StateSet* P = pre_row(v);
    const StateSet* A1 = sets_below(d1[v]);
    const StateSet* A2 = sets_below(d2[v]);
    for (int f = 0; f < nfull; f++) {
      const int ch = fc[f];
      P[ch] = down_set(A1[ch], A2[ch], (kind[ch] & JOIN_ADDITIVE) != 0);
    }
  }
  for (int j = 0; j < no; j++) {
    const int v = order[j];
    const StateSet* P = pre_row(v);
    StateSet* F = rows[v];
    if (v == top) {
      for (int f = 0; f < nfull; f++) F[fc[f]] = P[fc[f]];
      continue;
    }
    const StateSet* A = rows[anc[v]];
    const StateSet* C1 = sets_below(d1[v]);
    const StateSet* C2 = sets_below(d2[v]);
    for (int f = 0; f < nfull; f++) {
      const int ch = fc[f];
      F[ch] = up_set(A[ch], P[ch], C1[ch], C2[ch], (kind[ch] & JOIN_ADDITIVE) != 0);
    }
  }
  // The parent of a piece still off has the piece root's sets.
  for (int j = L + 1; j < r.k; j++) {
    if (r.lv[j].c != top) continue;
    for (int f = 0; f < nfull; f++) rows[r.lv[j].p][fc[f]] = rows[top][fc[f]];
  }
}

// Brings the final sets up to date after the piece of level L (root sets S)
// was attached with p on the branch of n (whose ancestor was x).  A
// character whose S equals the final set of either end changes only at p
// and the piece's root; any other is optimised anew over the whole tree.
// Returns whether the internal rows were saved in full.
bool update_sets(const MultiRun& r, int L, const StateSet* S, int n, int x) {
  const int ntax = matrix.ntax;
  const Level& lv = r.lv[L];
  StateSet* P = matrix.node_rows[lv.p];
  StateSet* C = matrix.node_rows[lv.c];
  const StateSet* N = matrix.node_rows[n];
  const StateSet* X = matrix.node_rows[x];
  const size_t row = static_cast<size_t>(matrix.row_stride);
  std::memcpy(buffers.px[L], P, row * sizeof(StateSet));
  if (lv.c >= ntax) std::memcpy(buffers.px[L] + row, C, row * sizeof(StateSet));
  const bool terminal = n < ntax;
  int nfull = 0;
  for (int k = 0; k < swap_nchars; k++) {
    const int ch = swap_chars[k];
    const StateSet s = S[ch];
    const bool poly_end = terminal && (join_kind[ch] & JOIN_POLY);
    if (s == X[ch] || (s == N[ch] && N[ch] != MISSING && !poly_end)) continue;
    buffers.full_chars[nfull++] = static_cast<int16_t>(ch);
  }
  if (nfull) save_internal_rows(buffers.block[L]);
  for (int k = 0; k < swap_nchars; k++) {
    const int ch = swap_chars[k];
    P[ch] = S[ch];
    if (lv.c >= ntax) C[ch] = S[ch];
  }
  if (nfull) optimise_part(r, L, lv.p, nfull);
  return nfull > 0;
}

void restore_sets(const MultiRun& r, int L, bool full) {
  const Level& lv = r.lv[L];
  const size_t row = static_cast<size_t>(matrix.row_stride);
  if (full) restore_internal_rows(buffers.block[L]);
  std::memcpy(matrix.node_rows[lv.p], buffers.px[L], row * sizeof(StateSet));
  if (lv.c >= matrix.ntax) std::memcpy(matrix.node_rows[lv.c], buffers.px[L] + row, row * sizeof(StateSet));
}

// ---- Attaching ----

// Reroots the piece of c on the branch of r (r lies below c's descendants).
void reroot_piece(int c, int r) {
  int16_t* an = tree.anc;
  int16_t* d1 = tree.desc_first;
  int16_t* d2 = tree.desc_second;
  int16_t* path = buffers.stack;
  int k = 0;
  path[k++] = static_cast<int16_t>(r);
  for (int x = an[r]; x != c; x = an[x]) path[k++] = static_cast<int16_t>(x);
  const int top = path[k - 1];
  const int y = d1[c] == top ? d2[c] : d1[c];
  for (int j = 1; j < k; j++) {
    const int cur = path[j], prev = path[j - 1];
    const int repl = j + 1 < k ? path[j + 1] : y;
    if (d1[cur] == prev) d1[cur] = static_cast<int16_t>(repl);
    else d2[cur] = static_cast<int16_t>(repl);
    an[repl] = static_cast<int16_t>(cur);
  }
  d1[c] = path[1];
  d2[c] = static_cast<int16_t>(r);
  an[path[1]] = static_cast<int16_t>(c);
  an[r] = static_cast<int16_t>(c);
}

// Puts p (with the piece of c) on the branch of n.
void attach(int p, int c, int n) {
  int16_t* an = tree.anc;
  int16_t* d1 = tree.desc_first;
  int16_t* d2 = tree.desc_second;
  const int x = an[n];
  d1[p] = static_cast<int16_t>(n);
  d2[p] = static_cast<int16_t>(c);
  an[c] = static_cast<int16_t>(p);
  if (d1[x] == n) d1[x] = static_cast<int16_t>(p);
  else d2[x] = static_cast<int16_t>(p);
  an[p] = static_cast<int16_t>(x);
  an[n] = static_cast<int16_t>(p);
}

// ---- Storing ----

// Stores the complete working tree as the next tree; with `compare`, it is
// dropped again when it equals a stored tree.  Returns whether it was kept.
bool store_assembled(const MultiRun& r, bool compare) {
  if (store.ntrees >= store.capacity) return false;
  const int nodes = matrix.nodes;
  uint16_t* slot = store.trees[store.ntrees];
  if (r.poly_on) {
    // The collapse marks need both passes over the tree in post-order.
    save_arrays(buffers.store_arrays);
    save_internal_rows(buffers.store_block);
    renumber_tree();
    for (int v = 0; v < nodes; v++) slot[v] = static_cast<uint16_t>(tree.anc[v]);
    store_collapsed(StoreMarks::Make);
    restore_internal_rows(buffers.store_block);
    restore_arrays(buffers.store_arrays);
  } else {
    for (int v = 0; v < nodes; v++) slot[v] = static_cast<uint16_t>(tree.anc[v]);
    slot[tree.root] = static_cast<uint16_t>(tree.root + 1);
    store_collapsed(StoreMarks::Make);
  }
  if (compare)
    for (int k = store.ntrees - 1; k >= 0; k--)
      if (same_tree(store.ntrees, k)) return false;
  set_tree_count(store.ntrees + 1);
  return true;
}

// The complete tree of length T (within the bound).
void complete_tree(MultiRun& r, int T) {
  if (T < r.best && !r.exact) {
    set_tree_count(0);
    store_assembled(r, false);
    r.swap_index = -1;
    r.best = T;
    r.bound = store.maxtrees == 1 ? T - 1 : T;
    if (r.stop_at_first) r.ended = true;
    r.shorter = true;
    return;
  }
  if (T < r.best) {
    set_tree_count(0);
    r.best = T;
    r.bound = store.maxtrees == 1 ? T - 1 : T;
  }
  if (store_full()) return;
  const bool kept = store_assembled(r, !r.single_tree);
  if (kept && r.stop_at_first) r.ended = true;
  if (store_full()) r.bound--;
}

// ---- Reinsertion ----

// Whether n lies in the piece that hangs from p.
bool inside_piece(int n, int p) {
  const int V = virtual_node();
  for (int v = n;;) {
    const int a = tree.anc[v];
    if (a == p) return true;
    if (a == v || a == V) return false;
    v = a;
  }
}

int collect_reroots(const MultiRun& r, int L) {
  const int ntax = matrix.ntax;
  const int c = r.lv[L].c;
  const int16_t* d1 = tree.desc_first;
  const int16_t* d2 = tree.desc_second;
  int16_t* list = buffers.reroots[L];
  int nre = 0;
  if (c < ntax || !r.clip_tbr) {
    list[nre++] = static_cast<int16_t>(c < ntax ? c : d2[c]);
    return nre;
  }
  int ns = 0;
  int16_t* st = buffers.stack;
  st[ns++] = d2[c];
  st[ns++] = d1[c];
  while (ns) {
    const int v = st[--ns];
    if (v != d1[c]) list[nre++] = static_cast<int16_t>(v);
    if (v >= ntax) {
      st[ns++] = d2[v];
      st[ns++] = d1[v];
    }
  }
  return nre;
}

void reinsert(MultiRun& r, int L, int length);

// Tries the piece of level L, rooted as r0 says (sets S), on every allowed
// branch.
void try_branches(MultiRun& r, int L, int length, int r0, bool truly) {
  const int root = tree.root;
  const int k = r.k;
  Level& lv = r.lv[L];
  const StateSet* S = buffers.sets[L];
  const int nb = multi_settings.neighbourhood;
  const bool p_root = lv.p == root;
  const int first_n = p_root ? 0 : 1;
  const int end_n = p_root ? 1 : root;
  const bool skip_near = !truly && !r.exact && !lv.changed && r.mode == 0;
  for (int n = first_n; n < end_n && !stopping(r); n++) {
    const int m = buffers.piece_level[n];
    if (m > L) {
      if (m < k && (n == r.lv[m].p || n == r.lv[m].c)) continue;
    } else {
      if (!r.exact_sequence || m == L) continue;
      if (r.clip_tbr && n != r.lv[m].c && n != r.lv[m].p) continue;
      if (inside_piece(n, lv.p)) continue;
    }
    if (nb && node_dist(lv.c, n) > nb) continue;
    if (skip_near && (n == lv.s || n == lv.g || n == lv.t)) continue;
    const int T = join_fast(S, n, length, r.bound);
    r.joins++;
    if (r.exact && L == 1 && r.exact_marks < EXACT_MARKS) {
      r.exact_marks++;
      mark_done(r);
    }
    if (T > r.bound) continue;
    if (r.use_region && L == k - 1 && T == r.best && buffers.sup_anc[n] == buffers.sup_anc[r0] &&
        buffers.orig_anc[n] != buffers.orig_anc[r0])
      continue;
    const int x = tree.anc[n];
    save_arrays(buffers.arrays[L]);
    if (truly) reroot_piece(lv.c, r0);
    attach(lv.p, lv.c, n);
    if (L == k - 1) {
      complete_tree(r, T);
    } else {
      const bool full = update_sets(r, L, S, n, x);
      bool saved_changed = false;
      const int mn = m < k ? m : -1;
      if (mn >= 0) {
        saved_changed = r.lv[mn].changed;
        r.lv[mn].changed = true;
      }
      reinsert(r, L + 1, T);
      if (mn >= 0) r.lv[mn].changed = saved_changed;
      restore_sets(r, L, full);
    }
    restore_arrays(buffers.arrays[L]);
  }
}

void reinsert(MultiRun& r, int L, int length) {
  if (poll_keys(r)) return;
  const int ntax = matrix.ntax;
  Level& lv = r.lv[L];
  const int c = lv.c;
  const int nb = multi_settings.neighbourhood;
  const int nre = collect_reroots(r, L);
  const size_t row = static_cast<size_t>(matrix.row_stride);
  for (int q = 0; q < nre && !stopping(r); q++) {
    const int r0 = buffers.reroots[L][q];
    if (nb && node_dist(c, r0) > nb) continue;
    const bool truly = !(c < ntax || r0 == tree.desc_second[c]);
    if (truly) branch_set(r0, buffers.sets[L]);
    else std::memcpy(buffers.sets[L], matrix.node_rows[c], row * sizeof(StateSet));
    try_branches(r, L, length, r0, truly);
  }
}

// All k pieces are off: the length of the parts, then the reinsertions.
void clipped_all(MultiRun& r) {
  if (r.counting) return;
  const int L0 = optimize_for_insertion();
  if (L0 < r.best || !store_full()) reinsert(r, 0, L0);
}

// ---- Enumerations ----

bool clip_distances_ok(const MultiRun& r) {
  const int cn = multi_settings.clip_neighbourhood;
  if (!cn || r.k < 2) return true;
  if (r.k == 2) return node_dist(r.lv[1].c, r.lv[0].c) < cn;
  for (int a = 0; a < r.k; a++) {
    bool near = false;
    for (int b = 0; b < r.k && !near; b++)
      if (b != a && node_dist(r.lv[a].c, r.lv[b].c) < cn) near = true;
    if (!near) return false;
  }
  return true;
}

// Counting for the estimate: every clipping node within the clip
// neighbourhood of every earlier one.
bool count_distances_ok(const MultiRun& r, int L, int c) {
  const int cn = multi_settings.clip_neighbourhood;
  if (!cn) return true;
  for (int j = 0; j < L; j++)
    if (node_dist(c, r.lv[j].c) > cn) return false;
  return true;
}

void enumerate_clips(MultiRun& r, int L) {
  const int root = tree.root;
  const int k = r.k;
  const int first = L == 0 ? (r.start >= 1 ? r.start : 1) : r.lv[L - 1].c + 1;
  const int limit = root - (k - 1 - L);
  for (int c = first; c < limit && !stopping(r); c++) {
    if (buffers.blocked[c]) continue;
    if (!r.clip_tbr && tree.anc[c] == root) continue;
    if (r.counting) {
      if (!count_distances_ok(r, L, c)) continue;
      if (L == 0 && poll_break_key() == '.') {
        r.ended = true;
        return;
      }
    }
    if (L == 0) count_step(r);
    if (!r.counting && k == 2 && L == 1 && multi_settings.clip_neighbourhood &&
        node_dist(c, r.lv[0].c) >= multi_settings.clip_neighbourhood)
      continue;
    clip_node(r, L, c);
    if (L < k - 1) {
      enumerate_clips(r, L + 1);
    } else if (r.counting) {
      const long long add = r.clip_tbr ? root - (c + k - 1) : root - (c + k);
      if (add > 0) r.clippings = r.clippings > LLONG_MAX - add ? LLONG_MAX : r.clippings + add;
    } else if (clip_distances_ok(r)) {
      clipped_all(r);
    }
    unclip_node(r, L);
  }
}

// Clips the nodes of one fixed set (levels 0 .. count-1) and reinserts them.
void clip_set(MultiRun& r, const int* nodes_set, int count) {
  for (int L = 0; L < count; L++) clip_node(r, L, nodes_set[L]);
  clipped_all(r);
  for (int L = count - 1; L >= 0; L--) unclip_node(r, L);
}

void enumerate_sets(MultiRun& r) {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  const int from = r.start > ntax ? r.start : ntax;
  const int end = r.tswap ? root - 1 : root;
  for (int i = from; i < end && !stopping(r); i++) {
    r.node_i = i;
    const int a = tree.desc_first[i], b = tree.desc_second[i];
    if (r.tswap) {
      const int sis = sister(i);
      if (sis == 0) break;
      const int set[3] = {a, b, sis};
      clip_set(r, set, 3);
    } else if (r.mode == 1) {
      const int set[2] = {a, b};
      clip_set(r, set, 2);
    } else {
      const int set[2] = {a, b};
      clip_set(r, set, 2);
      if (a >= ntax) {
        const int s1[2] = {tree.desc_first[a], b};
        if (!stopping(r)) clip_set(r, s1, 2);
        const int s2[2] = {tree.desc_second[a], b};
        if (!stopping(r)) clip_set(r, s2, 2);
      }
      if (b >= ntax) {
        const int s3[2] = {tree.desc_first[b], a};
        if (!stopping(r)) clip_set(r, s3, 2);
        const int s4[2] = {tree.desc_second[b], a};
        if (!stopping(r)) clip_set(r, s4, 2);
      }
    }
    count_step(r);
  }
}

// ---- The exact search's clipping list ----

int additive_distance(StateSet a, StateSet b) {
  StateSet lo = static_cast<int16_t>(a) < static_cast<int16_t>(b) ? a : b;
  const StateSet hi = lo == a ? b : a;
  int shifts = 0;
  while (!(lo & hi) && shifts < 10) {
    lo = static_cast<StateSet>(lo << 1);
    shifts++;
  }
  return shifts;
}

// Chooses the list from tree 0 (made current): the taxa t1 and t2 stay with
// taxon 0, t3 and t4 are clipped first, then every other taxon upward.
void choose_exact_list(MultiRun& r) {
  const int ntax = matrix.ntax;
  const int k = r.k;
  if (ntax <= 6) {
    for (int L = 0; L < k; L++) r.clip_list[L] = L + 1;
    return;
  }
  get_tree(0);
  optimize(2);
  const int root = tree.root;
  const int16_t* anc = tree.anc;
  int32_t* score = buffers.score;
  for (int i = 0; i <= root; i++) score[i] = 0;
  for (int i = ntax; i < root; i++) {
    const StateSet* F = matrix.node_rows[i];
    const StateSet* G = matrix.node_rows[anc[i]];
    long long sum = 0;
    for (int ch = 0; ch < matrix.nchar; ch++) {
      if (chars.flags[ch] & inactive) continue;
      if (F[ch] & G[ch]) continue;
      const int w = chars.weight[ch];
      sum += (chars.flags[ch] & nonadditive) ? w : static_cast<long long>(w) * additive_distance(F[ch], G[ch]);
    }
    score[i] = clamp_to_int(sum);
  }
  for (int i = root - 1; i >= ntax; i--) score[i] = sat_add(score[i], score[anc[i]]);
  int P[4] = {-1, -1, -1, -1};
  auto parent_of_two = [&](int v, int upto) {
    for (int a = 0; a < upto; a++)
      for (int b = a + 1; b < upto; b++)
        if (anc[P[a]] == v && anc[P[b]] == v) return true;
    return false;
  };
  bool ok = true;
  for (int q = 0; q < 4 && ok; q++) {
    int pick = -1;
    for (int i = ntax; i < root; i++) {
      bool used = false;
      for (int a = 0; a < q; a++)
        if (P[a] == i) used = true;
      if (used || (q >= 2 && parent_of_two(i, q))) continue;
      if (pick < 0 || score[i] > score[pick]) pick = i;
    }
    if (pick < 0) ok = false;
    P[q] = pick;
  }
  int t[4] = {-1, -1, -1, -1};
  for (int q = 0; q < 4 && ok; q++) {
    for (int x = 1; x < ntax && t[q] < 0; x++) {
      bool used = false;
      for (int a = 0; a < q; a++)
        if (t[a] == x) used = true;
      if (used) continue;
      // The first of P[0..q] met on the way to the root must be P[q].
      for (int v = anc[x]; v != root; v = anc[v]) {
        int hit = -1;
        for (int a = 0; a <= q; a++)
          if (P[a] == v) hit = a;
        if (hit < 0) continue;
        if (hit == q) t[q] = x;
        break;
      }
    }
    if (t[q] < 0) ok = false;
  }
  for (int a = 0; a < 4 && ok; a++)
    for (int b = a + 1; b < 4; b++)
      if (t[a] == t[b]) ok = false;
  if (!ok) {
    t[0] = ntax - 1;
    t[1] = ntax - 2;
    t[2] = 1;
    t[3] = 2;
  }
  int n = 0;
  r.clip_list[n++] = t[2];
  r.clip_list[n++] = t[3];
  for (int x = 1; x < ntax && n < k; x++)
    if (x != t[0] && x != t[1] && x != t[2] && x != t[3]) r.clip_list[n++] = x;
}

// ---- One tree ----

// The nearest supported ancestors of the tree being swapped, from its
// unsupported marks.
void note_supported_ancestors() {
  const int root = tree.root;
  mark_unsupported();
  branch_unsupported[root] = 0;
  const int below = tree.desc_first[root] >= matrix.ntax ? tree.desc_first[root] : tree.desc_second[root];
  if (below >= matrix.ntax) branch_unsupported[below] = 0;
  for (int v = 0; v <= root; v++) buffers.orig_anc[v] = tree.anc[v];
  for (int v = 0; v < root; v++) {
    int a = tree.anc[v];
    while (a != root && a >= matrix.ntax && branch_unsupported[a]) a = tree.anc[a];
    buffers.sup_anc[v] = static_cast<int16_t>(a);
  }
  buffers.sup_anc[root] = static_cast<int16_t>(root);
}

void swap_one_tree(MultiRun& r) {
  get_tree(r.swap_index);
  if (r.single_tree) set_tree_count(0);
  const int root = tree.root;
  const int V = virtual_node();
  tree.anc[root] = static_cast<int16_t>(V);
  tree.desc_second[V] = static_cast<int16_t>(root);
  tree.desc_first[V] = static_cast<int16_t>(V);
  tree.anc[V] = static_cast<int16_t>(V);
  for (int v = 0; v <= V; v++) {
    buffers.blocked[v] = 0;
    buffers.piece_level[v] = static_cast<int16_t>(r.k);
  }
  // The virtual node's sets: taxon 0's, free for the characters that do
  // not count.
  StateSet* vrow = matrix.node_rows[V];
  for (int ch = 0; ch < matrix.nchar; ch++) vrow[ch] = is_counting(ch) ? matrix.node_rows[0][ch] : MISSING;
  r.next_tree = false;
  r.shorter = false;
  r.marks_done = 0;
  r.steps = 0;
  r.exact_marks = 1;
  show_progress_line(r);
  if (multi_settings.neighbourhood || multi_settings.clip_neighbourhood) fill_node_distance();
  if (r.use_region) note_supported_ancestors();
  if (r.exact) {
    for (int L = 0; L < r.k; L++) clip_node(r, L, r.clip_list[L]);
    clipped_all(r);
    for (int L = r.k - 1; L >= 0; L--) unclip_node(r, L);
  } else if (r.mode == 0) {
    enumerate_clips(r, 0);
  } else {
    enumerate_sets(r);
  }
}

// ---- Arguments ----

// Whether a digit comes next (blanks skipped); the input is left as it was
// for read_number.
bool digit_follows() {
  if (!(current_char == ' ' || current_char == '\t' || current_char == '\n')) current_char = ' ';
  skip_blanks();
  const bool digit = std::isdigit(current_char) != 0;
  unread_char(current_char);
  current_char = ' ';
  return digit;
}

// The mark after k and its blanks: '@' or '-' (taken), or 0 (the
// character is given back).
int next_mark() {
  if (!(current_char == ' ' || current_char == '\t' || current_char == '\n')) current_char = ' ';
  skip_blanks();
  const int ch = current_char;
  if (ch == '@' || ch == '-') {
    current_char = ' ';
    return ch;
  }
  unread_char(ch);
  current_char = ' ';
  return 0;
}

const char* swap_word(const MultiRun& r) { return r.clip_tbr ? "TBR-" : "SPR-"; }

void print_title(const MultiRun& r) {
  FILE* o = out.output;
  print_text(o, "Swapping: %s%i", swap_word(r), r.k);
  if (multi_settings.neighbourhood) print_text(o, "; neighborhood=%i", multi_settings.neighbourhood);
  if (r.mode == 1) print_text(o, "; sisters only");
  if (r.mode == 2) print_text(o, "; descendants and granchildren of internal nodes only");
  if (r.k > 1 && multi_settings.clip_neighbourhood)
    print_text(o, "; clip neighborhood=%i", multi_settings.clip_neighbourhood);
  print_text(o, ".\n");
}

void estimate_time(MultiRun& r) {
  print_text(stdout, "Counting clippings.  Please wait...");
  get_tree(0);
  const int V = virtual_node();
  tree.anc[tree.root] = static_cast<int16_t>(V);
  tree.desc_second[V] = static_cast<int16_t>(tree.root);
  tree.desc_first[V] = static_cast<int16_t>(V);
  for (int v = 0; v <= V; v++) {
    buffers.blocked[v] = 0;
    buffers.piece_level[v] = static_cast<int16_t>(r.k);
  }
  if (multi_settings.clip_neighbourhood) fill_node_distance();
  r.counting = true;
  r.clippings = 0;
  r.steps = 0;
  enumerate_clips(r, 0);
  r.counting = false;
  get_tree(0);
  if (r.ended) {
    print_text(stdout, "\n");
    return;
  }
  erase_progress(38, ERASE_STEP_BACK);
  const int count = clamp_to_int(r.clippings);
  print_text(stdout, "%i clippings to do...                         \n", count);
  print_text(stdout, "Calculating time... please wait...");
  const int64_t start = clock_seconds();
  long long runs = 0;
  // A full stop (or an end request) cuts the timing short.
  do {
    optimize(2);
    runs++;
  } while (clock_seconds() - start < 10 && !(runs % 64 == 0 && poll_break_key() == '.'));
  erase_progress(36, ERASE_STEP_BACK);
  const long long secs = 80LL * r.k * count / runs;
  print_text(stdout, "Estimated time for %s%i: %i seconds per tree...\n", swap_word(r), r.k, clamp_to_int(secs));
}

}  // namespace

int allocate_multi_swap_buffers() { return 1; }

size_t multi_swap_buffer_bytes() { return buffers.bytes; }

void release_multi_swap_buffers() {
  release_level_buffers();
  give_back(node_distance.table);
  node_distance.size = 0;
}

int multi_swap(int variant) {
  MultiRun r;
  r.mode = variant == SWAPPER_MSWAP ? 0 : variant == SWAPPER_ALTSWAP ? 2 : 1;
  r.tswap = variant == SWAPPER_TSWAP;
  r.name = variant == SWAPPER_MSWAP ? "mswap" : variant == SWAPPER_ALTSWAP ? "altswap"
                                               : variant == SWAPPER_TSWAP  ? "tswap"
                                                                           : "sswap";
  if (settings.suboptimal) {
    error_reset();
    print_text(stdout, "***Can't do multiple swapping with suboptimal trees...\n");
    return 0;
  }
  if (!(status_flags & matrix_loaded) || (store.ntrees == 0 && !(status_flags & has_current_tree)))
    return report_error(Err::NoTreesToSwap);
  char prompt[32];
  std::snprintf(prompt, sizeof prompt, "%s >", r.name);
  set_prompt(prompt);
  read_option();
  int opt = option_char;
  if (opt == '/') {
    r.stop_at_first = true;
    current_char = ' ';
    read_option();
    opt = option_char;
  }
  if (r.mode == 0 && opt != '*' && opt != '=' && opt != '+' && !digit_follows()) {
    if (opt == '[') multi_settings.approx_sequence = 1;
    if (opt == ']') multi_settings.approx_sequence = 0;
    if (opt && opt != '[' && opt != ']') return report_error(Err::WrongArgument);
    print_text(stdout, multi_settings.approx_sequence
                           ? "Using approximmate swapping sequence for multiple TBR swappers...\n"
                           : "Using exact swapping sequence for multiple TBR swappers...\n");
    return 0;
  }
  if (opt == '=' && r.mode != 0) return 0;
  if (opt == '*') {
    r.clip_tbr = true;
    current_char = ' ';
    read_option();
    opt = option_char;
  }
  // Without a number to read, a "-" already read as the option is the
  // limit of trees swapped.
  int first_mark = 0;
  if (r.mode != 0 && opt == '-') {
    first_mark = '-';
    opt = 0;
    current_char = ' ';
  }
  const bool estimate = opt == '=';
  const bool plus = opt == '+';
  if (opt && opt != '=' && opt != '+' && opt != '[' && opt != ']') return report_error(Err::WrongArgument);
  if (opt == '=' && r.mode != 0) return 0;
  if (opt) current_char = ' ';
  const int ntax = matrix.ntax;
  if (plus && r.mode == 0) r.k = ntax - 3;
  else if (r.mode == 2 || (r.mode == 1 && !r.tswap)) r.k = 2;
  else if (r.tswap) r.k = 3;
  else r.k = read_number();
  if (r.k > ntax - 3) {
    error_reset();
    print_text(stdout, "***Can't clip tree of %i taxa in more than %i points...\n", ntax, ntax - 3);
    return 0;
  }
  if (r.k < 1) {
    error_reset();
    print_text(stdout, "***Must clip tree in 1 point or more\n");
    return 0;
  }
  if (r.k > MULTI_MAX_POINTS) {
    error_reset();
    print_text(stdout, "***Trees can be clipped at a maximum of %i points...\n", MULTI_MAX_POINTS);
    return 0;
  }
  for (int mark = first_mark ? first_mark : next_mark(); mark; mark = next_mark()) {
    const int n = read_number();
    if (mark == '@') {
      r.start = n < 0 ? 1 : n;
      print_text(stdout, "Starting search clipping %i...\n", r.start);
    } else {
      r.tree_limit = n < 0 ? 1 : n;
      print_text(stdout, "Swapping no more than %i trees...\n", r.tree_limit);
    }
  }
  if (!make_level_buffers()) {
    error_reset();
    print_text(stdout, "***Not enough memory to clip tree at multiple points...\n");
    return 0;
  }
  if ((multi_settings.neighbourhood || multi_settings.clip_neighbourhood) && !make_node_distance()) {
    error_reset();
    print_text(stdout, "***Not enough memory to define neighborhood...\n");
    return 0;
  }
  print_title(r);
  if (settings.break_mode == 2) settings.break_mode = 1;
  join_fast_prepare();
  if (estimate) {
    if (r.mode == 0) estimate_time(r);
    return 0;
  }
  if (store.ntrees == 0) put_tree(0);

  // The run.
  const int root = 2 * ntax - 2;
  r.report = settings.report != 0;
  {
    long long T;
    if (r.mode == 0) T = static_cast<long long>(root) - r.k - ((r.start >= 1 ? r.start : 1) - 1);
    else T = 2LL * ntax - 2 - (r.start > ntax ? r.start : ntax) - (r.tswap ? 1 : 0);
    if (T < 0) T = 0;
    r.per_mark = T / 35 > 0 ? T / 35 : 1;
    const long long marks = T < 35 ? T : T / r.per_mark;
    r.marks = static_cast<int>(marks > 35 ? 35 : marks);
  }
  const bool exact = r.mode == 0 && r.k == ntax - 3;
  const bool poly = (status_flags & collapse_unsupported) != 0;
  const bool discard_one = exact && !poly && excomp_discard;
  if (discard_one && store.ntrees > 1) set_tree_count(1);
  std::memset(node_constrained, 0, static_cast<size_t>(2 * ntax));
  const int filtered = filter_trees(0);
  if (store.ntrees == 0) return report_error(Err::NoTreesToSwap);
  get_tree(0);
  r.best = filtered >= 0 ? filtered : tree_length();
  r.bound = store_full() && !discard_one ? r.best - 1 : r.best;
  const int saved_searching = searching;
  searching = 1;
  r.poly_on = poly;
  r.use_region = poly && !exact && settings.qcollapse != 2;
  note_trees_changed();
  r.exact_sequence = !r.clip_tbr || !multi_settings.approx_sequence;
  for (int L = 0; L < MULTI_LEVELS; L++) fill_missing(buffers.sets[L]);
  if (exact) {
    FILE* o = out.output_file;
    print_text(stdout, "Note: %s%i is an exact solution for %i taxa!\n", swap_word(r), r.k, ntax);
    if ((status_flags & output_file_open) && o)
      print_text(o, "Note: %s%i is an exact solution for %i taxa!\n", swap_word(r), r.k, ntax);
    r.clip_tbr = false;
    r.marks = EXACT_MARKS;
    r.exact = true;
    r.exact_sequence = true;
    r.single_tree = discard_one;
    choose_exact_list(r);
  }
  for (r.swap_index = 0; r.swap_index < store.ntrees && !r.ended;) {
    swap_one_tree(r);
    wipe_progress_line(r);
    if (r.exact) break;
    if (r.ended) break;
    r.swap_index++;
    if (r.tree_limit >= 0 && r.swap_index >= r.tree_limit) break;
  }
  searching = saved_searching;
  multi_swap_rearrangements = r.joins;
  if (r.single_tree && store.ntrees == 0) {
    print_text(stdout, "No trees found...\n");
    status_flags &= ~has_current_tree;
    note_trees_changed();
    return 1;
  }
  if (store.ntrees > 0) get_tree(0);
  const int shown = r.best + matrix.uninformative_steps;
  const bool overflow = store_full();
  print_text(stdout, "Steps=%i, %i trees found %s                                       \n", shown, store.ntrees,
             overflow ? "(overflow)" : "         ");
  if ((status_flags & output_file_open) && out.output_file)
    print_text(out.output_file, "Steps=%i, %i trees found %s\n", shown, store.ntrees,
               overflow ? "(overflow)" : "         ");
  return 0;
}
