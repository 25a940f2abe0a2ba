// The command table in test order: the first name that accepts a typed word
// wins, so the order decides every abbreviation.
#include "interp/command_loop.h"
#include "interp/handlers.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "trees/tree_store.h"

namespace {
int zzz_handler() { end_program(); }

// sv and ksv save with collapsing switched off and on for the call.
int save_with_collapse(bool collapse) {
  uint32_t saved = status_flags & collapse_unsupported;
  if (collapse) status_flags |= collapse_unsupported;
  else status_flags &= ~collapse_unsupported;
  int r = tree_report(REPORT_SAVE);
  status_flags = (status_flags & ~collapse_unsupported) | saved;
  return r;
}
}  // namespace

const CommandEntry CommandTable[] = {
    {"mv", cmd_mv, false},
    {"hold", cmd_hold, false},
    {"keep", cmd_hold, false},
    {"nixwts", cmd_nixwts, true},
    {"do", cmd_procedure, false},
    {"procedure", cmd_procedure, false},
    {"tplot", [] { return tree_report(REPORT_PLOT); }, true},
    {"vplot", cmd_vplot, true},
    {"sv", [] { return save_with_collapse(false); }, true},
    {"ksv", [] { return save_with_collapse(true); }, true},
    {"screen", cmd_screen, true},
    {"sort", cmd_sort, true},
    {"suboptimal", cmd_suboptimal, false},
    {"fit", [] { return tree_report(REPORT_FIT); }, true},
    {"length", [] { return tree_report(REPORT_LENGTH); }, true},
    {"change", [] { return tree_report(REPORT_CHANGE); }, true},
    {"apo", [] { return tree_report(REPORT_APO); }, true},
    {"cmp", [] { return tree_report(REPORT_COMPARE); }, true},
    {"cread", cmd_cread, true},
    {"cmap", cmd_cmap, true},
    {"mono", [] { return tree_report(REPORT_MONO); }, true},
    {"steps", [] { return tree_report(REPORT_STEPS); }, true},
    {"duplicate", cmd_duplicate, false},
    {"discard", cmd_discard, false},
    {"node", cmd_node, true},
    {"nighbor", cmd_nighbor, true},
    {"nelsen", cmd_nelsen, true},
    {"inters", cmd_nelsen, true},
    {"vnelsen", cmd_nelsen, true},
    {"nread", cmd_nread, true},
    {"pause", cmd_pause, false},
    {"pack", cmd_pack, true},
    {"poly", cmd_poly, false},
    {"ambiguous", cmd_ambiguous, false},
    // The exact word "data" is tested here, between ambiguous and xread.
    {"xread", cmd_xread, true},
    {"dread", cmd_xread, true},
    {"force", cmd_force, true},
    {"max", cmd_max, true},
    {"jump", cmd_max, true},
    {"find", cmd_max, true},
    {"swap", cmd_swap, true},
    {"mswap", cmd_mswap, true},
    {"altswap", cmd_mswap, true},
    {"tswap", cmd_mswap, true},
    {"sswap", cmd_mswap, true},
    {"cnames", cmd_cnames, true},
    {"ccode", cmd_ccode, true},
    {"ncode", cmd_ccode, true},
    {"tread", cmd_tread, true},
    {"txascii", cmd_txascii, false},
    {"whennig", cmd_whennig, true},
    {"watch", cmd_watch, false},
    {"report", cmd_report, false},
    {"resample", cmd_resample, true},
    {"sresample", cmd_sresample, true},
    {"run", cmd_procedure, false},
    {"ranswap", cmd_ranswap, true},
    {"rseed", cmd_rseed, false},
    {"put", cmd_put, false},
    {"get", cmd_get, false},
    {"generate", cmd_generate, true},
    {"help", cmd_help, false},
    {"del", cmd_del, true},
    {"view", cmd_view, false},
    {"ref", cmd_ref, true},
    {"minimum", cmd_minimum, true},
    {"empezar", cmd_empezar, true},
    {"search", cmd_empezar, true},
    {"message", cmd_message, false},
    {"exjak", cmd_exjak, true},
    {"mexjak", cmd_exjak, true},
    {"estimate", cmd_estimate, true},
    {"excomp", cmd_excomp, true},
    {"output", cmd_output, false},
    {"best", cmd_best, true},
    {"jbremer", cmd_jbremer, true},
    {"bsupport", cmd_bsupport, true},
    {"tsupport", cmd_bsupport, true},
    {"break", cmd_break, false},
    {"bound", cmd_mult, true},
    {"mult", cmd_mult, true},
    {"mute", cmd_mute, false},
    {"cls", cmd_cls, true},
    {"zzz", zzz_handler, false},
    {"quit", zzz_handler, false},  // accepted only when typed in full
    {"naked", cmd_naked, false},
    {"kollswap", cmd_kollswap, true},
    {"fsupport", cmd_fsupport, true},
    {"unique", cmd_best, true},
    {"uconst", cmd_uconst, true},
    {"qcollapse", cmd_qcollapse, false},
};

const int CommandTableSize = sizeof(CommandTable) / sizeof(CommandTable[0]);
