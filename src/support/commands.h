// Handlers of the report, consensus and support commands (the command table
// lists them).
#pragma once

// Tree report kinds.
enum ReportKind { REPORT_PLOT = 0, REPORT_SAVE = 1, REPORT_FIT = 2, REPORT_LENGTH = 3,
                  REPORT_COMPARE = 5, REPORT_APO = 6, REPORT_CHANGE = 7,
                  REPORT_MONO = 8, REPORT_STEPS = 9 };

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
int cmd_ref();
