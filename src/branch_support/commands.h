// Handlers of the supports that search (the command table lists them).
#pragma once
#include "branch_support/bremer.h"  // bsupport, tsupport (BremerVariant)
#include "io/command_variants.h"
