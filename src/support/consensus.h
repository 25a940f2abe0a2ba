// Strict consensus of the trees in memory.
#pragma once
#include <cstdint>

// 0 invalid, 1 computed with poly off, 2 with poly on.  Every operation that
// changes the stored trees or the current tree sets it to 0.
extern int consensus_cache_state;
