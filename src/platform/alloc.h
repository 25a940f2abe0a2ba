// Zero-filled arrays from the C heap, and their release: the one way the
// program obtains memory of its own.  Matrix-sized storage is created with
// these in the allocate_* routines and given back in the release_*
// routines.  Every form answers nullptr (or false) when memory ran out or
// the size does not fit in a size_t, never a crash; everything is given
// back with give_back.
#pragma once
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// A test hook on the helpers below.  While `fail_at` is 0 (always, outside
// tests) nothing changes but one branch per call.  A test sets it to K and
// `made` to 0: allocations are then counted in `made`, the K-th one answers
// "memory ran out" (every later one succeeds), and `live` counts the blocks
// obtained since, less those given back, so that a test can see whether a
// failure path gave back everything it had made.  fail_at = -1 counts
// without failing.
struct AllocFailure {
  long long fail_at;  // 0 never; -1 count only; K the K-th allocation fails
  long long made;     // allocations asked for since the count began
  long long live;     // blocks obtained since then, less those given back
};
inline AllocFailure alloc_failure = {0, 0, 0};

// True when the allocation being made is to fail.
inline bool allocation_refused() {
  if (__builtin_expect(alloc_failure.fail_at == 0, 1)) return false;
  return ++alloc_failure.made == alloc_failure.fail_at;
}
// Counts a block obtained (p not null) while the hook is armed.
inline void note_obtained(const void* p) {
  if (__builtin_expect(alloc_failure.fail_at != 0, 0) && p) ++alloc_failure.live;
}

// An array of `count` zeroed elements (room for one when count is 0), or
// nullptr when memory ran out.
template <typename T>
T* zeroed(std::size_t count) {
  if (allocation_refused()) return nullptr;
  T* p = static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)));
  note_obtained(p);
  return p;
}

// As zeroed, with the array starting at a multiple of `alignment` (a power
// of two, at least sizeof(void*)); the size is rounded up to a multiple of
// it, and the padding is zeroed too.
template <typename T>
T* zeroed_aligned(std::size_t count, std::size_t alignment) {
  const std::size_t n = count ? count : 1;
  if (n > SIZE_MAX / sizeof(T)) return nullptr;
  const std::size_t bytes = n * sizeof(T);
  if (bytes > SIZE_MAX - (alignment - 1)) return nullptr;
  const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
  if (allocation_refused()) return nullptr;
  void* p = std::aligned_alloc(alignment, rounded);
  if (!p) return nullptr;
  note_obtained(p);
  std::memset(p, 0, rounded);
  return static_cast<T*>(p);
}

// Gives the array `p` room for `count` elements (at least one), keeping its
// first elements; elements beyond the old length are not set.  False, with
// `p` unchanged, when memory ran out.
template <typename T>
bool resize_array(T*& p, std::size_t count) {
  const std::size_t n = count ? count : 1;
  if (n > SIZE_MAX / sizeof(T)) return false;
  if (allocation_refused()) return false;
  const bool fresh = p == nullptr;
  void* q = std::realloc(p, n * sizeof(T));
  if (!q) return false;
  if (fresh) note_obtained(q);
  p = static_cast<T*>(q);
  return true;
}

// A copy of the first `length` characters of `text`, ended by a 0, or
// nullptr when memory ran out.
inline char* text_copy(const char* text, std::size_t length) {
  if (length == SIZE_MAX) return nullptr;
  char* copy = zeroed<char>(length + 1);
  if (copy) std::memcpy(copy, text, length);
  return copy;
}
inline char* text_copy(const char* text) { return text_copy(text, std::strlen(text)); }

// Frees the array and clears the pointer (nothing happens for nullptr).
template <typename T>
void give_back(T*& p) {
  if (__builtin_expect(alloc_failure.fail_at != 0, 0) && p) --alloc_failure.live;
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
