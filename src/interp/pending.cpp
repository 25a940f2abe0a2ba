// Commands of the interpreter that are not built yet.
#include "interp/command_loop.h"
#include "interp/handlers.h"

int cmd_help() { return not_available(); }
