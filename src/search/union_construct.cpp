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
  if (!union_construct.union_sets || !union_construct.union_queue) {
    give_back_rows();
    return false;
  }
  union_nodes = nodes;
  union_construct.row_length = compact_row_length();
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

void compute_union_sets() {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  const int total = compact_positions();
  for (int v = 0; v < ntax; v++) union_construct.union_sets[v] = rowP(v);
  for (int v = ntax; v <= root; v++) {
    StateSet* row = union_construct.union_sets[v];
    for (int off = 0; off < total; off += kSetBlock) st(row + off, union_block(v, off));
  }
}

void update_union_sets(int x) {
  if (x == 0) return;
  const int root = tree.root;
  const int total = compact_positions();
  const int16_t* anc = tree.anc;
  for (int off = 0; off < total; off += kSetBlock) {
    for (int v = x;; v = anc[v]) {
      StateSet* row = union_construct.union_sets[v] + off;
      const VU now = union_block(v, off);
      if (!any(~eqv(now, ld(row)))) break;
      st(row, now);
      if (v >= root) break;
    }
  }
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
