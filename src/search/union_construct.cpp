// The union-construct shortcut: its rows, their upkeep, the `uconst` switch
// and `kollswap`.  The swaps themselves (union_tbr_search and the walk of
// mark_broken_groups) are in swap_driver.cpp, beside tbr_search whose code
// they share.
#include "search/union_construct.h"

#include <cstring>

#include "io/command_variants.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "length/kernels/kernel_state.h"
#include "length/length.h"
#include "platform/alloc.h"
#include "search/group_marks.h"
#include "search/swap_driver.h"
#include "search/swap_engine.h"
#include "support/consensus.h"
#include "trees/tree_file.h"
#include "trees/tree_store.h"

UnionConstruct union_construct;

namespace {

// The union rows start on cache lines, as the compact rows do.
constexpr std::size_t kUnionAlignment = 64;

// Nodes whose rows exist (the matrix may change before they are released).
int union_nodes = 0;

void give_back_rows() {
  if (union_construct.union_sets) {
    // Terminal entries point at rows of the compact layout: not ours.
    for (int v = union_nodes / 2 + 1; v < union_nodes; v++) give_back(union_construct.union_sets[v]);
  }
  give_back(union_construct.union_sets);
  give_back(union_construct.union_queue);
  give_back(union_construct.candidates);
  give_back(union_construct.room);
  give_back(union_construct.full);
  give_back(union_construct.alive);
  give_back(union_construct.undo_at);
  give_back(union_construct.undo);
  union_construct.nundo = 0;
  union_nodes = 0;
  union_construct.row_length = 0;
}

void switch_off() {
  if (union_construct.on) give_back_rows();
  union_construct.on = 0;
  tbr_swapper = tbr_search;
}

// The rows of every internal node and the queue; false (everything given
// back) when memory ran out.
bool obtain_rows() {
  const int ntax = matrix.ntax;
  const int nodes = ntax ? 2 * ntax - 1 : 0;
  union_construct.union_sets = zeroed<StateSet*>(static_cast<size_t>(nodes) + 1);
  union_construct.union_queue = zeroed<int16_t>(static_cast<size_t>(nodes) + 1);
  union_construct.candidates = zeroed<uint64_t>(static_cast<size_t>(nodes) + 1);
  union_construct.room = zeroed<int>(static_cast<size_t>(nodes) + 1);
  const size_t row_blocks = static_cast<size_t>(compact_row_length() / kSetBlock) + 1;
  union_construct.alive = zeroed<int16_t>(row_blocks);
  // At most every block of every node changes in one update.
  union_construct.undo_at = zeroed<int>(row_blocks * (static_cast<size_t>(nodes) + 1));
  union_construct.undo = zeroed_aligned<StateSet>(row_blocks * (static_cast<size_t>(nodes) + 1) * kSetBlock, kUnionAlignment);
  union_construct.nundo = 0;
  union_construct.row_length = compact_row_length();
  union_construct.full = zeroed_aligned<StateSet>(union_construct.row_length, kUnionAlignment);
  if (!union_construct.union_sets || !union_construct.union_queue || !union_construct.candidates ||
      !union_construct.room || !union_construct.full || !union_construct.alive || !union_construct.undo_at ||
      !union_construct.undo) {
    give_back_rows();
    return false;
  }
  union_nodes = nodes;
  for (int v = ntax; v < nodes; v++) {
    union_construct.union_sets[v] = zeroed_aligned<StateSet>(union_construct.row_length, kUnionAlignment);
    if (!union_construct.union_sets[v]) {
      give_back_rows();
      return false;
    }
  }
  return true;
}

// One block of a node's union: the union rows of its two descendants, a
// terminal's missing entries left out.
VINL VU contribution(int d, int off) {
  const VU x = ld(union_construct.union_sets[d] + off);
  if (d >= matrix.ntax) return x;
  return sel(eqv(x, VU{} + MISSING), VU{}, x);
}

VINL VU union_block(int v, int off) {
  return contribution(tree.desc_first[v], off) | contribution(tree.desc_second[v], off);
}

}  // namespace

int uconst_switch(int option) {
  if (option == '-' || option == '1') {
    switch_off();
  } else if ((option == '+' || option == '0') && !union_construct.on) {
    if (!obtain_rows()) {
      tbr_swapper = tbr_search;
      if (option == '+') {
        report_error(Err::Shown);
        print_text(stdout, "Not enough memory to use union-construct...\n");
      } else {
        print_text(stdout, "***WARNING: not enough memory to use union-construct shortcut...\n");
      }
      return 0;
    }
    union_construct.on = 1;
    tbr_swapper = union_tbr_search;
  }
  if (option == '0' || option == '1') return 1;
  print_text(stdout, union_construct.on ? "Using union-construct during TBR\n" : "Not using union-construct\n");
  return 1;
}

namespace {

// The weight of the non-additive positions of one block of a union row that
// lack a state of the whole tree.
VINL int block_room(const StateSet* row, int off) {
  if (off >= swap_compact.na_pad) return 0;
  const VM lacking = ~eqv(ld(row + off), ld(union_construct.full + off));
  return small_sum(lacking & reinterpret_cast<VM>(ld(swap_compact.weight + off)));
}

// The most the additive positions of a union row can add to a subtree
// bound: the subtree's sets lie within the states of the whole tree, so
// their distance from the hull of the union is at most the states of the
// whole tree beyond that hull on either side, and the bound counts at most
// three of them.
int additive_room(const StateSet* row) {
  int room = 0;
  for (int k = swap_compact.na_pad; k < swap_compact.na_pad + swap_compact.nadd; k++) {
    const StateSet f = union_construct.full[k], u = row[k];
    if (!f) continue;
    const int fl = __builtin_ctz(f), fh = 31 - __builtin_clz(f);
    int gap = fh - fl;
    if (u) {
      const int below_hull = __builtin_ctz(u) - fl, above_hull = fh - (31 - __builtin_clz(u));
      gap = below_hull > above_hull ? below_hull : above_hull;
    }
    if (gap > 3) gap = 3;
    if (gap > 0) room += gap * swap_compact.weight[k];
  }
  return room;
}

}  // namespace

void compute_union_sets() {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  const int total = swap_compact.total;
  for (int v = 0; v < ntax; v++) union_construct.union_sets[v] = rowP(v);
  for (int v = ntax; v <= root; v++) {
    StateSet* row = union_construct.union_sets[v];
    for (int off = 0; off < total; off += kSetBlock) st(row + off, union_block(v, off));
  }
  std::memcpy(union_construct.full, union_construct.union_sets[root], sizeof(StateSet) * total);
  for (int v = ntax; v <= root; v++) {
    int room = 0;
    for (int off = 0; off < total; off += kSetBlock) room += block_room(union_construct.union_sets[v], off);
    union_construct.room[v] = room + additive_room(union_construct.union_sets[v]);
  }
}

void update_union_sets(int x) {
  union_construct.nundo = 0;
  if (x == 0) return;
  const int ntax = matrix.ntax;
  const int root = tree.root;
  const int blocks = swap_compact.na_pad / kSetBlock;
  const int16_t* anc = tree.anc;
  int16_t* alive = union_construct.alive;
  // Node by node from x upward, each time only the blocks that changed at
  // the node below: a block's walk ends at the first node where it does
  // not change.  Every block changed is remembered for restore_union_sets.
  int nalive = 0;
  for (int b = 0; b < blocks; b++) alive[nalive++] = static_cast<int16_t>(b);
  for (int v = x; nalive > 0; v = anc[v]) {
    StateSet* row = union_construct.union_sets[v];
    const int d1 = tree.desc_first[v], d2 = tree.desc_second[v];
    const StateSet* r1 = union_construct.union_sets[d1];
    const StateSet* r2 = union_construct.union_sets[d2];
    const VU m1 = d1 < ntax ? VU{} + MISSING : VU{} + 0xFFFF;  // terminals: missing entries give nothing
    const VU m2 = d2 < ntax ? VU{} + MISSING : VU{} + 0xFFFF;
    int kept = 0;
    for (int k = 0; k < nalive; k++) {
      const int off = alive[k] * kSetBlock;
      const VU a = ld(r1 + off), b = ld(r2 + off);
      const VU now = sel(eqv(a, m1), VU{}, a) | sel(eqv(b, m2), VU{}, b);
      const VU before = ld(row + off);
      if (!any(~eqv(now, before))) continue;
      const int u = union_construct.nundo++;
      union_construct.undo_at[u] = v * blocks + alive[k];
      st(union_construct.undo + static_cast<size_t>(u) * kSetBlock, before);
      st(row + off, now);
      alive[kept++] = alive[k];
    }
    nalive = kept;
    if (v >= root) break;
  }
}

void restore_union_sets() {
  const int blocks = swap_compact.na_pad / kSetBlock;
  for (int u = union_construct.nundo - 1; u >= 0; u--) {
    const int v = union_construct.undo_at[u] / blocks, b = union_construct.undo_at[u] % blocks;
    st(union_construct.union_sets[v] + b * kSetBlock, ld(union_construct.undo + static_cast<size_t>(u) * kSetBlock));
  }
  union_construct.nundo = 0;
}

void mark_candidate_groups(int c, int r, int p, int s, int g, int n) {
  const int16_t* anc = tree.anc;
  if (c >= matrix.ntax && anc[r] != c) {
    mark_rerooted_groups(c, r);
    // The rerooted subtree put back beside g's other descendant, or above g.
    if (n == g || (anc[n] == g && n != s)) group_marks.broken[p] = 1;
  }
  if (n != s && n != 0) mark_moved_groups(p, s, g, n);
}

int cmd_uconst() {
  set_prompt("uconst >");
  read_option();
  return uconst_switch(option_char);
}

namespace {

// Writes the consensus flags of the current tree (stored tree i) into bit
// 15 of the stored tree's entries, found by climbing from the terminal that
// first descendants lead to.
void write_marks(int i) {
  const int ntax = matrix.ntax;
  const int nodes = matrix.nodes;
  uint16_t* stored = store.trees[i];
  for (int v = ntax; v < nodes; v++) stored[v] &= 0x3FFF;
  for (int j = ntax; j <= tree.root; j++) {
    if (!consensus_flags[j]) continue;
    int steps = 0, x = j;
    while (x >= ntax) {
      steps++;
      x = tree.desc_first[x];
    }
    int y = x;
    for (int k = 0; k < steps; k++) y = stored[y] & 0x3FFF;
    stored[y] |= 0x8000;
  }
  note_trees_changed();
}

}  // namespace

int cmd_kollswap() {
  if (!union_construct.on) {
    report_error(Err::Shown);
    print_text(stdout, "***kswap can only be used with union construct shortcut\n");
    return 0;
  }
  set_prompt("kollswap >");
  read_option();
  const int opt = option_char;
  if (opt) current_char = ' ';
  if (opt && opt != '-' && opt != '=' && opt != '/') return report_error(Err::WrongArgument);
  if (store.ntrees == 0) return report_error(Err::NoTreesToSwap);
  int least = 100000000;
  if (settings.break_mode) settings.break_mode = 1;
  const int ntrees = store.ntrees;
  for (int i = 0; i < ntrees; i++) {
    get_tree(i);
    const int length = tree_length() + matrix.uninformative_steps;
    erase_progress(22, ERASE_STEP_BACK);
    print_text(stdout, "%3i trees to swap...", ntrees - i);
    if (length < least) least = length;
    if (!mark_broken_groups()) return 0;
    if (settings.break_mode == 2) {
      // Interrupted: the trees done so far keep their marks.
      drop_consensus_cache();
      settings.trees_collapsed = 0;
      return 1;
    }
    write_marks(i);
  }
  erase_progress(25, ERASE_WIPE);

  // The consensus of the marked trees, shown as an estimated tree.
  const uint32_t saved_flags = status_flags;
  FILE* const saved_tree_file = out.tree_file;
  status_flags |= collapse_unsupported;
  settings.trees_collapsed = 1;
  drop_consensus_cache();
  get_tree(0);
  set_estimated_tree_mode(tree.root);
  const bool screen_file = !(status_flags & tree_file_open);
  const int saved_count = trees_saved;
  if (screen_file) {
    // The screen serves as a tree file of its own for this one tree.
    out.tree_file = stdout;
    status_flags |= tree_file_open;
    trees_saved = 0;
  }
  const int use = opt == '=' ? CONSENSUS_PLOT : opt == '/' ? CONSENSUS_VIEWER : CONSENSUS_TREE_FILE;
  std::strcpy(word, opt == '=' ? "nelsen" : opt == '/' ? "vnelsen" : "inters");
  consensus_reads_no_option = 1;
  strict_consensus(use);
  consensus_reads_no_option = 0;
  if (opt != '=' && opt != '/' && screen_file) print_text(out.tree_file, "\n");
  if (opt == '-' && !screen_file && out.tree_file) {
    print_text(stdout, "Saving trees with scores...\n");
    print_text(out.tree_file, "\n{%i}\n", least);
  }
  status_flags = saved_flags;
  out.tree_file = saved_tree_file;
  if (screen_file) trees_saved = saved_count;
  end_estimated_tree_mode();
  settings.trees_collapsed = 0;
  drop_consensus_cache();
  return 1;
}
