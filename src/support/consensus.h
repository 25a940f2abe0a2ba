// Strict consensus of the trees in memory.
//
// The consensus is the current tree (the reference tree) plus one flag per
// node telling which of its groups are missing from some tree in memory;
// it is never stored as a tree of its own.  nelsen draws it, inters writes
// it to the tree file; other commands call strict_consensus(0) for the
// flags alone.
#pragma once
#include <cstdint>

// The cached consensus: its state (0 none, 1 computed with poly off, 2 with
// poly on) and the change counters of the trees, the matrix and the support
// settings at the time it was computed.  It holds while those counters are
// unchanged (the matrix's only matters with poly on), so nothing else needs
// to invalidate it.
struct ConsensusCache {
  int state;
  uint32_t trees_seen;     // store.changes
  uint32_t matrix_seen;    // matrix.changes
  uint32_t settings_seen;  // settings.support_changes
};
extern ConsensusCache consensus_cache;
// Records that the flags were computed now, with poly off (1) or on (2).
void set_consensus_cache(int state);
// The state of the cache: 0 once the trees, the settings or (with poly on)
// the matrix have changed since it was computed.
int consensus_cache_state();
// Forgets the cache when its own inputs change (exclusions, release).
void drop_consensus_cache();

// Per node of the current tree: 1 for an internal node that is not in the
// strict consensus, 0 otherwise; the root and the node below it are always
// 0.  After a computation without excluded taxa these flags are the cached
// consensus (valid while consensus_cache_state() says so).  Routines that
// estimate a consensus themselves (kollswap, fsupport) write them and set
// the cache state.
extern int16_t* consensus_flags;

// Per node: the taxa left out of the comparison by "nelsen -" (and the
// nodes that join them to the tree).  Apply to one command only.
extern uint8_t* consensus_excluded;

// Estimated-tree mode (set by kollswap around its call of
// strict_consensus): the reference tree's own unsupported branches are not
// flagged, nelsen titles the diagram "Estimated tree:" and draws it from
// estimated_tree_start.
extern int estimated_tree_mode;
extern int estimated_tree_start;
void set_estimated_tree_mode(int start_node);
void end_estimated_tree_mode();
// Set by a caller that runs nelsen or inters for its own result (kollswap):
// the command reads no option from the input.
extern int consensus_reads_no_option;

// 1 when the cached flags are valid for the present poly setting.
int consensus_cache_valid();

// Computes the strict consensus of the trees in memory with the current
// tree as reference (tree 0 is made current when there is none).  `use` is
// a ConsensusVariant (io/command_variants.h): CONSENSUS_FLAGS_ONLY computes the
// flags alone; for CONSENSUS_PLOT (nelsen) and CONSENSUS_TREE_FILE
// (inters) it reads the command's option (nelsen* and nelsen= list
// resolutions, "-" reads a list of taxa to exclude) and shows the result.
// Returns 0 when nothing was computed (no trees, or, for the flags alone,
// one tree and no current tree), otherwise 1.  Afterwards collapsed_flags
// (support/diagrams.h) hold the consensus flags.
int strict_consensus(int use);

// Lists how the trees in memory resolve consensus node `node` (0: ask for
// it).  Returns -1 when the listing was interrupted, 0 otherwise.
int check_resolutions(int node);
// check_resolutions for every consensus node with more than two members.
int check_all_resolutions();

// Writes the current tree to the tree file with the groups flagged in
// collapsed_flags written as polytomies (as inters does).  Returns the
// result of write_tree.
int write_consensus_tree();

// Created and released with the matrix (allocate_data/release_data).
int allocate_consensus_arrays();
void release_consensus_arrays();
