// Commands of this subsystem that are not built yet.
#include "io/session.h"
#include "trees/commands.h"
#include "trees/tree_store.h"

