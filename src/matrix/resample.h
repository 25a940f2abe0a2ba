// `resample`: random changes of the character weights and activity in
// place (elimination, duplication or up-weighting of a random share,
// symmetric perturbation, Poisson bootstrap weights).
#pragma once

// The seven cumulative thresholds, in parts per 10000, of the Poisson
// distribution with mean 1: a character drawn r (1..10000) gets its weight
// multiplied by the number of thresholds not above r.
constexpr int POISSON_THRESHOLDS[7] = {3679, 7358, 9197, 9810, 9963, 9994, 9999};

// How a resampling changes each character.
enum ResampleMode {
  RESAMPLE_ELIMINATE,  // the chosen share is made inactive
  RESAMPLE_DUPLICATE,  // the chosen share is multiplied by up, the rest by down
  RESAMPLE_SYMMETRIC,  // each character deleted or doubled with probability 2*percent
  RESAMPLE_POISSON,    // weights multiplied by Poisson draws
};

struct ResampleRequest {
  ResampleMode mode;
  int percent;  // share chosen (1..99), or the symmetric probability (1..50)
  int up;       // duplication: weight factor of the chosen characters
  int down;     // duplication: weight factor of the others (below up)
};

// Changes every character, from the first to the last, with draws from the
// program's generator as it stands, then recomputes the character
// statistics.  Weights stop at 32767.  Returns the number of characters
// made inactive.
int resample_characters(const ResampleRequest& request);
