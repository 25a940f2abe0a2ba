// Handlers of the report, consensus and support commands (the command table
// lists them).
#pragma once
#include "io/command_variants.h"
#include "support/constraints.h"  // force
#include "support/tree_edit.h"    // mv, swap, ranswap
#include "support/continuous_map.h"  // cmap
#include "support/tree_filter.h"  // best/unique (BestVariant), sort
#include "support/tree_viewer.h"  // vplot

int tree_report(int kind);    // tplot, fit, length, change, apo, cmp, mono, steps: ReportKind
int save_trees(int variant);  // sv, ksv: SaveVariant
int cmd_nelsen(int variant);  // nelsen, inters, vnelsen: ConsensusVariant
int cmd_ref();
int cmd_node();  // node (support/apo_lists.cpp)
