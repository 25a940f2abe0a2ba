// The variants that tell apart the commands sharing a handler.  The command
// table passes each entry's variant to its handler; the handlers of every
// layer read them, so they live here, below all of them.
#pragma once

// Tree report kinds: the variant of the tree report entries.
enum ReportKind { REPORT_PLOT = 0, REPORT_SAVE = 1, REPORT_FIT = 2, REPORT_LENGTH = 3,
                  REPORT_COMPARE = 5, REPORT_APO = 6, REPORT_CHANGE = 7,
                  REPORT_MONO = 8, REPORT_STEPS = 9 };

// sv and ksv: tree saving with collapsing switched off or on for the call.
enum SaveVariant { SAVE_UNCOLLAPSED = 0, SAVE_COLLAPSED = 1 };

// hold and keep.
enum HoldVariant { HOLD_CAPACITY = 0, HOLD_KEEP_FIRST = 1 };

// do, procedure and run (io/reader.h).
enum ProcedureVariant { PROCEDURE_DO = 0, PROCEDURE_PROCEDURE = 1, PROCEDURE_RUN = 2 };

// xread and dread.
enum XreadVariant { XREAD_DIGITS = 0, XREAD_NUCLEOTIDES = 1 };

// ccode and ncode: character names matched by prefix or whole; the matrix
// writers run them with CODE_ACTIVE_ONLY added to list the active
// characters only (menosccode, menosncode).
enum CodeVariant { CODE_PREFIX_NAMES = 0, CODE_WHOLE_NAMES = 1, CODE_ACTIVE_ONLY = 2 };

// nelsen, inters and vnelsen; 0 is strict_consensus for the flags alone
// (support/consensus.h).
enum ConsensusVariant { CONSENSUS_FLAGS_ONLY = 0, CONSENSUS_PLOT = 1, CONSENSUS_TREE_FILE = 2,
                        CONSENSUS_VIEWER = 3 };

// best and unique.
enum BestVariant { BEST_SHORTEST = 0, BEST_UNIQUE = 1 };

// max, jump and find: the swappers in command mode (search/swap_driver.h).
enum SwapCommand : int { SWAP_MAX = 0, SWAP_JUMP = 1, SWAP_FIND = 2 };

// empezar (one Wagner tree, rearranged) and search (the same, then swapped).
enum WagnerVariant { WAGNER_EMPEZAR = 0, WAGNER_SEARCH = 1 };

// mult (replications) and bound (the same under a length bound).
enum MultVariant { MULT_REPLICATIONS = 0, MULT_BOUND = 1 };

// bsupport (the supports drawn on the tree) and tsupport (the tree with its
// supports written to the tree file); both take `*` for relative supports.
enum BremerVariant { BREMER_DIAGRAM = 0, BREMER_TREE_FILE = 1 };

// The multiple swappers (search/multi_swap.h).
enum SwapperVariant { SWAPPER_MSWAP = 0, SWAPPER_ALTSWAP = 1, SWAPPER_TSWAP = 2, SWAPPER_SSWAP = 3 };
// exjak (each combination's consensus to the tree file) and mexjak (the
// probabilities of the constraint group).
enum ExjakVariant { EXJAK_SINGLE = 0, EXJAK_MULTIPLE = 1 };

