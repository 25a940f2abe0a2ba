// Resampling supports: how well groups survive changes of character
// weights.  Every command resamples characters the same way: each one is,
// independently, deleted (switched off or weight 0), doubled or kept.
//
// sresample draws replicates at random and writes the consensus of a
// `mult` search on each, with its record, to the tree file; exjak and
// mexjak enumerate every combination exactly, each with its probability;
// jbremer estimates resampled Bremer supports (or group frequencies) from
// the trees in memory, re-weighting the steps each tree has for each
// character, and can measure that estimate against real searches.
#pragma once
#include <cstdint>

// Settings of jbremer, kept across commands.
struct JbremerSettings {
  uint8_t frequencies;  // 1: group frequencies only; 0: Bremer supports
  int mult_reps;        // error estimate: replications of mult*
  int max_suboptimal;   // error estimate: largest suboptimal allowance
  int tree_increase;    // error estimate: max. trees grows by this x taxa per pass
};
extern JbremerSettings jbremer_settings;
void jbremer_start_values();

// Limits of the error estimate of jbremer.
constexpr int JBREMER_CHECK_TAXA = 500;
constexpr int JBREMER_CHECK_TREES = 10000;
constexpr int JBREMER_CHECK_REPS = 1000;

int cmd_sresample();
int cmd_exjak(int variant);  // exjak, mexjak (ExjakVariant)
int cmd_jbremer();

// The per-character and per-node arrays: created and released with the
// matrix (an entry of the storage table).
int allocate_resampling_arrays();
void release_resampling_arrays();
