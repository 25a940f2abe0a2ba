// The ratchet (`nixwts`): searches under randomly increased character
// weights alternate with searches under the original weights, each weighted
// search starting from the last tree found, and every distinct tree of the
// best length found under the original weights is kept.  Restarts from new
// Wagner trees make it a replicated search.
#pragma once
#include <cstdint>

// What outlives one command: the perturbation's strength, the re-seeding
// interval, and the copy of the original weights (one per character, made
// with the matrix) that the weights are put back from.
struct RatchetSettings {
  int16_t factor;        // percentage of (characters + 1) giving the weight increments per iteration
  int reseed_interval;   // every this many iterations start from a stored tree drawn at random; < 1 never
  int16_t* saved_weights;
};
extern RatchetSettings ratchet;

// Start values of the factor and the interval (the copy is left alone).
void ratchet_start_values();

// k times a character drawn from the program-wide generator gets its
// original weight (ratchet.saved_weights) added once more, unless that would
// take it to 100 or beyond; then the character statistics are recomputed.
void ratchet_raise_weights(long long k);

// The copy of the weights, created and released with the matrix (an entry
// of the storage table); 0 when memory ran out.
int allocate_ratchet_arrays();
void release_ratchet_arrays();

int cmd_nixwts();
