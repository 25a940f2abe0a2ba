// Handlers of the commands that live outside the command interpreter.  Each
// is defined in its own subsystem; shared handlers tell their commands apart
// by the full command name in the word buffer.
#pragma once

// Tree report kinds.
enum ReportKind { REPORT_PLOT = 0, REPORT_SAVE = 1, REPORT_FIT = 2, REPORT_LENGTH = 3,
                  REPORT_COMPARE = 5, REPORT_APO = 6, REPORT_CHANGE = 7,
                  REPORT_MONO = 8, REPORT_STEPS = 9 };

// matrix/
int cmd_data();       // "data-": release the matrix
int cmd_xread();      // xread, dread
int cmd_ccode();      // ccode, ncode
int cmd_nread();
int cmd_cnames();
int cmd_cread();
int cmd_cmap();
int cmd_pack();
int cmd_minimum();
int cmd_resample();
int cmd_generate();
int cmd_ref();

// trees/
int cmd_tread();

// search/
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

// support/
int tree_report(int kind);  // tplot, sv, ksv, fit, length, change, apo, cmp, mono, steps
int cmd_mv();
int cmd_vplot();
int cmd_sort();
int cmd_node();
int cmd_nelsen();     // nelsen, inters, vnelsen
int cmd_force();
int cmd_swap();
int cmd_sresample();
int cmd_ranswap();
int cmd_exjak();      // exjak, mexjak
int cmd_best();       // best, unique
int cmd_jbremer();
int cmd_bsupport();   // bsupport, tsupport

// interp/
int cmd_help();
