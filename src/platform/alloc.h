// Zero-filled arrays from the C heap, and their release.  Matrix-sized storage
// is created with these in the allocate_* routines and given back in the
// release_* routines.
#pragma once
#include <cstddef>
#include <cstdlib>

// An array of `count` zeroed elements (room for one when count is 0), or
// nullptr when memory ran out.
template <typename T>
T* zeroed(std::size_t count) {
  return static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)));
}

// Frees the array and clears the pointer (nothing happens for nullptr).
template <typename T>
void give_back(T*& p) {
  std::free(p);
  p = nullptr;
}
