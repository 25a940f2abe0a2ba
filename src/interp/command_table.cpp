// The command table in test order: the first name that accepts a typed word
// wins, so the order decides every abbreviation.  Each entry carries the
// variant its handler needs to tell the commands that share it apart; an
// entry without a handler is a command not available yet.
#include "interp/command_loop.h"
#include "interp/handlers.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "search/search_commands.h"
#include "search/wagner.h"
#include "support/constraints.h"
#include "support/tree_filter.h"
#include "trees/tree_store.h"

namespace {
// A handler that serves one command and takes no variant.
template <int (*F)()>
int one(int) {
  // F is a template argument, so each command gets its own plain function of the Handler type,
  // with the call to F fixed at compile time. The variant is dropped here, which is why the
  // entries built with one carry 0 in that field. The result of F goes back unchanged as the
  // result of the handler.
  return F();
}

// Serves both zzz and quit. The int return type is there so that it fits the template parameter of
// one; no value is returned, so this relies on end_program not coming back.
int zzz_handler() { end_program(); }
}  // namespace

// A new name placed early can take over abbreviations of names below it, while one added at the
// end only gets words that nothing above accepts. For example, if "mu" is accepted for both mult
// and mute, it runs mult, because that entry stands first. Keep ambiguous directly before xread,
// since "data" is tested between them. A variant has meaning only to its own handler, so entries
// that share one need not be neighbours: best and unique both run cmd_best, with BEST_SHORTEST and
// BEST_UNIQUE. The extern declaration in the header gives this const array external linkage;
// without it the table would be local to this file.
const CommandEntry CommandTable[] = {
    {"mv", one<cmd_mv>, 0, false},
    {"hold", cmd_hold, HOLD_CAPACITY, false},
    {"keep", cmd_hold, HOLD_KEEP_FIRST, false},
    {"nixwts", one<cmd_nixwts>, 0, true},
    {"do", cmd_procedure, PROCEDURE_DO, false},
    {"procedure", cmd_procedure, PROCEDURE_PROCEDURE, false},
    {"tplot", tree_report, REPORT_PLOT, true},
    {"vplot", one<cmd_vplot>, 0, true},
    {"sv", save_trees, SAVE_UNCOLLAPSED, true},
    {"ksv", save_trees, SAVE_COLLAPSED, true},
    {"screen", one<cmd_screen>, 0, true},
    {"sort", one<cmd_sort>, 0, true},
    {"suboptimal", one<cmd_suboptimal>, 0, false},
    {"fit", tree_report, REPORT_FIT, true},
    {"length", tree_report, REPORT_LENGTH, true},
    {"change", tree_report, REPORT_CHANGE, true},
    {"apo", tree_report, REPORT_APO, true},
    {"cmp", tree_report, REPORT_COMPARE, true},
    {"cread", one<cmd_cread>, 0, true},
    {"cmap", one<cmd_cmap>, 0, true},
    {"mono", tree_report, REPORT_MONO, true},
    {"steps", tree_report, REPORT_STEPS, true},
    {"duplicate", one<cmd_duplicate>, 0, false},
    {"discard", one<cmd_discard>, 0, false},
    {"node", one<cmd_node>, 0, true},
    {"nighbor", one<cmd_nighbor>, 0, true},
    {"nelsen", cmd_nelsen, CONSENSUS_PLOT, true},
    {"inters", cmd_nelsen, CONSENSUS_TREE_FILE, true},
    {"vnelsen", cmd_nelsen, CONSENSUS_VIEWER, true},
    {"nread", one<cmd_nread>, 0, true},
    {"pause", one<cmd_pause>, 0, false},
    {"pack", one<cmd_pack>, 0, true},
    {"poly", one<cmd_poly>, 0, false},
    {"ambiguous", one<cmd_ambiguous>, 0, false},
    // The exact word "data" is tested here, between ambiguous and xread.
    {"xread", cmd_xread, XREAD_DIGITS, true},
    {"dread", cmd_xread, XREAD_NUCLEOTIDES, true},
    {"force", one<cmd_force>, 0, true},
    {"max", cmd_max, SWAP_MAX, true},
    {"jump", cmd_max, SWAP_JUMP, true},
    {"find", cmd_max, SWAP_FIND, true},
    {"swap", one<cmd_swap>, 0, true},
    {"mswap", multi_swap, SWAPPER_MSWAP, true},
    {"altswap", multi_swap, SWAPPER_ALTSWAP, true},
    {"tswap", multi_swap, SWAPPER_TSWAP, true},
    {"sswap", multi_swap, SWAPPER_SSWAP, true},
    {"cnames", one<cmd_cnames>, 0, true},
    {"ccode", cmd_ccode, CODE_PREFIX_NAMES, true},
    {"ncode", cmd_ccode, CODE_WHOLE_NAMES, true},
    {"tread", one<cmd_tread>, 0, true},
    {"txascii", one<cmd_txascii>, 0, false},
    {"whennig", one<cmd_whennig>, 0, true},
    {"watch", one<cmd_watch>, 0, false},
    {"report", one<cmd_report>, 0, false},
    {"resample", one<cmd_resample>, 0, true},
    {"sresample", one<cmd_sresample>, 0, true},
    {"run", cmd_procedure, PROCEDURE_RUN, false},
    {"ranswap", one<cmd_ranswap>, 0, true},
    {"rseed", one<cmd_rseed>, 0, false},
    {"put", one<cmd_put>, 0, false},
    {"get", one<cmd_get>, 0, false},
    {"generate", one<cmd_generate>, 0, true},
    {"help", one<cmd_help>, 0, false},
    {"del", one<cmd_del>, 0, true},
    {"view", one<cmd_view>, 0, false},
    {"ref", one<cmd_ref>, 0, true},
    {"minimum", one<cmd_minimum>, 0, true},
    {"empezar", cmd_empezar, WAGNER_EMPEZAR, true},
    {"search", cmd_empezar, WAGNER_SEARCH, true},
    {"message", one<cmd_message>, 0, false},
    {"exjak", cmd_exjak, EXJAK_SINGLE, true},
    {"mexjak", cmd_exjak, EXJAK_MULTIPLE, true},
    {"estimate", one<cmd_estimate>, 0, true},
    {"excomp", one<cmd_excomp>, 0, true},
    {"output", one<cmd_output>, 0, false},
    {"best", cmd_best, BEST_SHORTEST, true},
    {"jbremer", one<cmd_jbremer>, 0, true},
    {"bsupport", bremer_support, BREMER_DIAGRAM, true},
    {"tsupport", bremer_support, BREMER_TREE_FILE, true},
    {"break", one<cmd_break>, 0, false},
    {"bound", cmd_mult, MULT_BOUND, true},
    {"mult", cmd_mult, MULT_REPLICATIONS, true},
    {"mute", one<cmd_mute>, 0, false},
    {"cls", one<cmd_cls>, 0, true},
    {"zzz", one<zzz_handler>, 0, false},
    {"quit", one<zzz_handler>, 0, false},  // accepted only when typed in full
    {"naked", one<cmd_naked>, 0, false},
    {"kollswap", one<cmd_kollswap>, 0, true},
    {"fsupport", one<cmd_fsupport>, 0, true},
    {"unique", cmd_best, BEST_UNIQUE, true},
    {"uconst", one<cmd_uconst>, 0, true},
    {"qcollapse", one<cmd_qcollapse>, 0, false},
    {"import", one<cmd_import>, 0, true},
    {"export", one<cmd_export>, 0, true},
};

// Counts entries, not bytes: the size of the whole array divided by that of one entry, so it
// follows the table when commands are added or removed. It has to be computed here, where the full
// array is visible, because the header declares the array without a bound and sizeof does not work
// on that. The table has no end marker, so a scan must stop at this count.
const int CommandTableSize = sizeof(CommandTable) / sizeof(CommandTable[0]);
