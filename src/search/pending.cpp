// Commands of this subsystem that are not built yet.
#include "io/session.h"
#include "search/commands.h"

int cmd_nixwts() { return not_available(); }
int cmd_nighbor() { return not_available(); }
int cmd_mswap() { return not_available(); }
int cmd_kollswap() { return not_available(); }
int cmd_fsupport() { return not_available(); }
