// Commands of this subsystem that are not built yet.
#include "interp/command_loop.h"
#include "interp/handlers.h"

int cmd_nixwts() { return not_available(); }
int cmd_nighbor() { return not_available(); }
int cmd_max() { return not_available(); }
int cmd_mswap() { return not_available(); }
int cmd_empezar() { return not_available(); }
int cmd_estimate() { return not_available(); }
int cmd_excomp() { return not_available(); }
int cmd_mult() { return not_available(); }
int cmd_kollswap() { return not_available(); }
int cmd_fsupport() { return not_available(); }
