// Commands of this subsystem that are not built yet.
#include "io/session.h"
#include "support/commands.h"

int cmd_mv() { return not_available(); }
int cmd_vplot() { return not_available(); }
int cmd_node() { return not_available(); }
int cmd_swap() { return not_available(); }
int cmd_sresample() { return not_available(); }
int cmd_ranswap() { return not_available(); }
int cmd_exjak() { return not_available(); }
int cmd_jbremer() { return not_available(); }
int cmd_bsupport() { return not_available(); }
