// Commands of this subsystem that are not built yet.
#include "interp/command_loop.h"
#include "interp/handlers.h"
#include "trees/tree_store.h"

int cmd_tread() { return not_available(); }
int cmd_hold() { return not_available(); }
int cmd_put() { return not_available(); }
int cmd_get() { return not_available(); }
int cmd_del() { return not_available(); }
