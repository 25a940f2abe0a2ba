// `cmap`: the length of the current tree for the continuous character and
// the diagram of its intervals.
#include "support/continuous_map.h"

#include <cfloat>
#include <cstdio>

#include "io/output.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "support/diagrams.h"
#include "trees/tree_store.h"

namespace {

// The trees' arrays and the table the passes work on.
struct IntervalPasses {
  const int16_t* anc;
  const int16_t* first;
  const int16_t* second;
  int ntax;
  ContInterval* table;
  float length;
};

// Down pass below node n (children before parents).
void down(IntervalPasses& p, int n) {
  if (n < p.ntax) return;
  const int a = p.first[n], b = p.second[n];
  down(p, a);
  down(p, b);
  const ContInterval A = p.table[a], B = p.table[b];
  ContInterval& r = p.table[n];
  if (A.max < B.min) {
    r = {A.max, B.min};
    p.length += B.min - A.max;
  } else if (B.max < A.min) {
    r = {B.max, A.min};
    p.length += A.min - B.max;
  } else {
    r = {A.min > B.min ? A.min : B.min, A.max < B.max ? A.max : B.max};
  }
  // Values read by cread stay below 10^31, so the sum of at most 2*ntax-2
  // gaps cannot pass the largest single-precision value; it is held there
  // all the same.
  if (p.length > FLT_MAX) p.length = FLT_MAX;
}

// Final pass from node n up (parents before children); n's ancestor holds
// its final interval, n and its children their down-pass intervals.
void final_pass(IntervalPasses& p, int n, bool is_root) {
  if (n < p.ntax) return;
  const int a = p.first[n], b = p.second[n];
  if (!is_root) {
    const ContInterval D = p.table[n];
    const ContInterval F = p.table[p.anc[n]];
    const ContInterval A = p.table[a], B = p.table[b];
    const ContInterval H = {A.min < B.min ? A.min : B.min, A.max > B.max ? A.max : B.max};
    ContInterval& r = p.table[n];
    if (D.min <= F.min && F.max <= D.max) {
      r = F;
    } else if (F.min > H.max) {
      r = {D.max, H.max};
    } else if (F.max < H.min) {
      r = {H.min, D.min};
    } else {
      float lo = F.min > H.min ? F.min : H.min;
      if (lo > D.max) lo = D.max;
      float hi = F.max < H.max ? F.max : H.max;
      if (hi < D.min) hi = D.min;
      r = {lo, hi};
    }
  }
  final_pass(p, a, false);
  final_pass(p, b, false);
}

// Label of a node in the interval diagram: its interval, except for the
// node below the root, which shares its branch with the outgroup.
int interval_label(int node, unsigned char* buf, int size) {
  if (node == tree.root || node == tree.desc_second[tree.root]) return 0;
  const ContInterval& v = continuous.cont_table[node];
  const int len = std::snprintf(reinterpret_cast<char*>(buf), static_cast<size_t>(size), "%.4f-%.4f",
                                static_cast<double>(v.min), static_cast<double>(v.max));
  if (len < 0) return 0;
  return len < size ? len : size - 1;
}

}  // namespace

float optimize_intervals(const int16_t* anc, const int16_t* desc_first, const int16_t* desc_second,
                         int root, int ntax, ContInterval* table) {
  IntervalPasses p = {anc, desc_first, desc_second, ntax, table, 0.0f};
  down(p, root);
  final_pass(p, root, true);
  return p.length;
}

int cmd_cmap() {
  if (!(status_flags & has_current_tree)) return report_error(Err::NoCurrentTree);
  if (continuous.cont_taxa != matrix.ntax || !continuous.cont_table) {
    error_reset();
    print_text(stdout, "***Need to read continuous data first\n");
    return 0;
  }
  const float length =
      optimize_intervals(tree.anc, tree.desc_first, tree.desc_second, tree.root, matrix.ntax, continuous.cont_table);
  print_text(out.output, "\nLength is %.5f", static_cast<double>(length));

  // Every node drawn, whatever `poly` says.
  for (int i = 0; i <= tree.root; ++i) collapsed_flags[i] = 0;
  const LabelStyle saved = label_style;
  // On the screen a section goes 12 cells deep, as support diagrams do;
  // sections not at the root are headed "Node %i"; the pager starts at 2.
  label_style = {interval_label, 12, 0, 2, 1, 1};
  const int ok = plot_tree(tree.root, LABEL_STYLE, COLLAPSE_AS_GIVEN);
  label_style = saved;
  return ok;
}
