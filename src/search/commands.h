// Handlers of the search commands (the command table lists them).
#pragma once

int cmd_nixwts();
int cmd_nighbor();
int cmd_max();        // max, jump, find
int cmd_mswap();      // mswap, altswap, tswap, sswap
int cmd_whennig();
int cmd_empezar();    // empezar, search
int cmd_estimate();
int cmd_excomp();
int cmd_mult();       // mult, bound
int cmd_kollswap();
int cmd_fsupport();
