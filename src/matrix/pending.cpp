// Commands of this subsystem that are not built yet.
#include "io/session.h"
#include "matrix/commands.h"

int cmd_nread() { return not_available(); }
int cmd_cnames() { return not_available(); }
int cmd_cread() { return not_available(); }
int cmd_cmap() { return not_available(); }
int cmd_pack() { return not_available(); }
int cmd_minimum() { return not_available(); }
int cmd_resample() { return not_available(); }
int cmd_generate() { return not_available(); }
