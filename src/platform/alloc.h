// Zero-filled arrays from the C heap, and their release.  Matrix-sized storage
// is created with these in the allocate_* routines and given back in the
// release_* routines.
#pragma once
#include <sys/resource.h>
#include <unistd.h>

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

// Most bytes the program can expect to get from the system: the physical
// memory, lowered to the address-space and data-segment limits of the
// process when they are set.
inline size_t system_memory_limit() {
  unsigned long long limit = ~0ull;
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) limit = static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page);
  const int resources[] = {RLIMIT_AS, RLIMIT_DATA};
  for (int resource : resources) {
    struct rlimit rl;
    if (getrlimit(resource, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < limit)
      limit = rl.rlim_cur;
  }
  return limit > static_cast<unsigned long long>(~size_t{0}) ? ~size_t{0} : static_cast<size_t>(limit);
}
