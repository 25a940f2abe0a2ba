// Handlers of the supports that search (the command table lists them).
#pragma once
#include "branch_support/bremer.h"  // bsupport, tsupport (BremerVariant)
#include "branch_support/resampling.h"  // sresample, exjak, mexjak (ExjakVariant), jbremer
#include "io/command_variants.h"
