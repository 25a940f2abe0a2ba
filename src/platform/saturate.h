// Saturating arithmetic on 32-bit counts.  Numbers typed by users go up to
// the largest int; a bound, total or increment built from them stops at the
// ends of the int range instead of wrapping.
#pragma once
#include <climits>
#include <cstdint>

inline int clamp_to_int(long long v) {
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

inline int sat_add(int a, int b) { return clamp_to_int(static_cast<long long>(a) + b); }

inline int sat_add(int a, int b, int c) {
  return clamp_to_int(static_cast<long long>(a) + b + c);
}

inline int sat_mul(int a, int b) {
  const long long p = static_cast<long long>(a) * b;  // at most 2^62 in magnitude
  return clamp_to_int(p);
}

// A count kept in a 16-bit field: stops at 32767.
inline int16_t clamp_to_int16(int v) {
  return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}
