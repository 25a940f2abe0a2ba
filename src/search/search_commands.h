// The search commands: mult and bound (replicated Wagner trees, each
// quickly rearranged and swapped), empezar and search (one Wagner tree),
// max, jump and find (swapping the trees in memory), estimate and excomp.
#pragma once
#include <cstdint>

// After mult, trees up to this many steps longer than the best are
// retained; -1 keeps them all.
extern int mult_retain;
// The excomp switch: 1 discards previous trees during exact searches under
// poly- (read by the multiple swappers).
extern uint8_t excomp_discard;
// Drawn at the start of a replicated command; the generator is seeded with
// it when the command ends.
extern int reseed_value;

int cmd_mult(int variant);     // mult, bound (MultVariant)
int cmd_empezar(int variant);  // empezar, search (WagnerVariant)
int cmd_max(int variant);      // max, jump, find (SwapCommand)
int cmd_estimate();
int cmd_excomp();
