// Program-wide switches and limits, the status word and the random generator.
#pragma once
#include <cstdint>

// Bits of status_flags; each is set and cleared by the subsystem that owns it.
enum StatusBit : uint32_t {
  matrix_loaded = 0x1,          // a matrix is loaded (matrix)
  has_current_tree = 0x2,       // a current tree exists (trees)
  constraints_in_force = 0x4,   // the running command enforces monophyly constraints
  minimum_report = 0x8,         // transient: the minimum-steps report is printing
  apo_list_mode = 0x20,         // transient: apomorphy listing mode
  tree_file_open = 0x40,        // a tree file is open
  procedure_file = 0x80,        // the active command file was opened by `procedure`
  output_file_open = 0x100,     // an output file is open
  ref_defined = 0x800,          // a reference tree has been stored by `ref`
  collapse_unsupported = 0x1000,  // the `poly` setting
  apo_list_mode2 = 0x4000,      // transient: second apomorphy listing mode bit
};

extern uint32_t status_flags;

struct Settings {
  int suboptimal;       // extra steps accepted by searches
  int duplicate;        // 0 no check, 1 only additional trees, 2 all trees (3 transient)
  int discard;          // 1 keep earlier trees when a search starts, 0 discard them
  int pause_mode;       // 0 off, 1 page output, 2 page and wait after each file command
  int trees_collapsed;  // trees in memory are stored collapsed for the present settings
  int ambiguous;        // 1 an ambiguous change counts as support
  int txascii;          // 1 diagrams written to files use plain characters
  int timing;           // 0 off, 1 timing lines, 2 on but not for the running command
  int64_t timer_seconds;  // timer start, calendar clock
  int64_t timer_ms;       // timer start, process clock
  int report;           // progress reports and command echo into the output file
  int rseed;            // seed for searches and resampling; 0 = calendar time
  int progseed;         // seed of the run-time generator
  int break_mode;       // 0 searches can't be aborted, 1 they can, 2 interrupted
  int naked;            // 1 diagrams without node numbers
  int qcollapse;        // 0 fastest shortcut, 1 shortcut, 2 strictly
  // Change counter of the settings that decide which branches a character
  // supports (ambiguous); results computed under them remember its value.
  uint32_t support_changes;
};

extern Settings settings;

// Sets every field to its start value (done once at start-up).
void settings_start_values();

// The program-wide pseudo-random generator.
void random_seed(uint32_t seed);
// Advances the state and returns a number from 0 to 32767.
int random_draw();
// The current 32-bit state (for routines that save and restore it).
uint32_t random_state();

// Settings commands (handlers; the word buffer holds the full command name).
int cmd_suboptimal();
int cmd_duplicate();
int cmd_discard();
int cmd_pause();
int cmd_poly();
int cmd_ambiguous();
int cmd_txascii();
int cmd_watch();
int cmd_report();
int cmd_rseed();
int cmd_progseed();
int cmd_break();
int cmd_naked();
int cmd_qcollapse();
