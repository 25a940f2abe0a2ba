// Commands of this subsystem that are not built yet.
#include "interp/command_loop.h"
#include "interp/handlers.h"
#include "trees/tree_store.h"

