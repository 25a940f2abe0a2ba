// Commands of this subsystem that are not built yet.
#include "interp/command_loop.h"
#include "interp/handlers.h"

int cmd_nread() { return not_available(); }
int cmd_cnames() { return not_available(); }
int cmd_cread() { return not_available(); }
int cmd_cmap() { return not_available(); }
int cmd_pack() { return not_available(); }
int cmd_minimum() { return not_available(); }
int cmd_resample() { return not_available(); }
int cmd_generate() { return not_available(); }
