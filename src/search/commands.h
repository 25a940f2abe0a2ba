// Handlers of the search commands (the command table lists them).
#pragma once
#include "io/command_variants.h"
#include "search/search_commands.h"  // max/jump/find, empezar/search, bound/mult, estimate, excomp
#include "search/union_construct.h"  // uconst, kollswap
#include "search/wagner.h"           // whennig
