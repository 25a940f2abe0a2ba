#include "support/consensus.h"

int consensus_cache_state = 0;
