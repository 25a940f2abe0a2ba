// Minimum and maximum steps of every character (`minimum`) and the packing
// of the matrix for faster searches (`pack`).
#pragma once
#include <cstdint>

// Largest weight `pack` gives a character by merging identical ones.  The
// length engine adds the weights of a block of 16 characters in one 16-bit
// lane (and charges up to nine steps of an additive character in one), so
// a merged weight stays below 32768 / 16; identical characters beyond it are
// kept as further copies.
constexpr int MAX_MERGED_WEIGHT = 2047;
// Largest weight of the character that carries the uninformative steps
// (16-bit); larger sums are spread over several such characters.
constexpr int MAX_CARRIER_WEIGHT = 32767;

// Work space of `pack`, one entry per character, created with the matrix.
struct PackSpace {
  uint64_t* keys;       // per informative character: column hash << 15 | index
  int16_t* kept_as;     // the character a merged character joins (itself when kept)
  int32_t* weight_sum;  // per kept character: its weight plus those merged into it
};
extern PackSpace pack_space;

// One entry of the storage table.
int allocate_pack_space();
void release_pack_space();
