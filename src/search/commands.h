// Handlers of the search commands (the command table lists them).
#pragma once
#include "io/command_variants.h"
#include "search/fsupport.h"         // fsupport
#include "search/ratchet.h"          // nixwts
#include "search/multi_swap.h"      // mswap, sswap, tswap, altswap, nighbor
#include "search/search_commands.h"  // max/jump/find, empezar/search, bound/mult, estimate, excomp
#include "search/union_construct.h"  // uconst, kollswap
#include "search/wagner.h"           // whennig
