// SPR and TBR branch swapping of the trees held in memory.
//
// Both swappers swap every stored tree from a start index on, keep every
// distinct tree of the best length found (up to `suboptimal` steps longer),
// restart from any shorter tree, stop growing the store at `maxtrees`, and
// can be interrupted (full stop) and resumed.
//
// Search mode (command_mode 0): the caller has stored the starting trees
// from first_new_tree on, and nothing is printed at the end.
//
// Command mode (command_mode 1), for the `max`, `jump` and `find` handler:
// the handler makes its refusals (full store for jump, no trees), sets the
// prompt, sets swap_command (and find_mode for `find`), and calls
// spr_search(1).  spr_search reads the option itself: `*` makes it return 1
// at once, and the handler then calls tbr_swapper(1), which reads the rest
// (jump: the number of extra steps; max/find: `-` with an optional tree
// number).  Without `*`, spr_search reads `-` [n] (max), `/` (constraints),
// or the jump's number and a following `/`, then swaps.  Both filter the
// store to its best trees first and print the final report.
#pragma once
#include <cstdint>

#include "io/command_variants.h"

extern int target_length;    // a shorter tree of exactly this length ends the search; -1 none
extern int resume_clip;      // clipping at which the last command search was interrupted; 1 none
// `searching` (1 while a swapper runs) is in search/search_state.h.
extern uint8_t mult_running; // 1 while `mult` runs its replications
extern uint8_t find_mode;    // the search ends as soon as the store is full
extern int poll_count;       // reroot points modulo 11 (keyboard polling of tbr_search)
extern uint8_t* excluded;    // per node: not an insertion point for the current clipping

// Which command runs the swapper in command mode (SwapCommand).
extern int swap_command;

// Rearrangements examined by the last run (also printed in command mode).
extern long long swap_rearrangements;

using Swapper = int (*)(int command_mode);
// The TBR swapper every TBR search calls.
extern Swapper tbr_swapper;

int spr_search(int command_mode);
int tbr_search(int command_mode);

// The swapper itself, with the arguments a command would have given.
struct SwapArgs {
  int jump = 0;          // extra steps explored (0: not jumping)
  int start_tree = -1;   // restart on this tree at clipping 1 (-1: first_new_tree)
  int resume = 0;        // resume at resume_tree / resume_clip
  int constrained = 0;   // honour monophyly constraints (spr only)
  int union_walk = 0;    // TBR with the union-construct shortcut (union_tbr_search)
};
int swap_run(int tbr, int command_mode, const SwapArgs& args);

// Created and released with the matrix: an entry of the storage table.
int allocate_branch_swap_arrays();
void release_branch_swap_arrays();
