// The search commands.
//
// mult/bound replicate: random addition sequence, Wagner tree, quick
// rearrangement, and (unless the tree repeats an earlier one) swapping with
// room for max_start_trees trees; the store is filtered to the best trees at
// the end.  empezar/search build one Wagner tree.  max/jump/find hand the
// trees in memory to the swappers in command mode.  Settings that a command
// changes while it runs (rseed, maxtrees, duplicate, poly) are given back
// before it returns.
#include "search/search_commands.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "platform/console.h"
#include "platform/saturate.h"
#include "search/swap_driver.h"
#include "length/length.h"
#include "search/quick_rearrange.h"
#include "search/search_state.h"
#include "search/wagner.h"
#include "support/tree_filter.h"
#include "trees/tree_store.h"

int mult_retain = 0;
uint8_t excomp_discard = 0;
int reseed_value = 0;

namespace {


// The prompt of a command's arguments: its name and " >".
void command_prompt(const char* name) {
  char text[64];
  std::snprintf(text, sizeof text, "%s >", name);
  set_prompt(text);
}

// True when the current tree is one of the stored trees (compared in the
// store's canonical form).
bool current_tree_stored() {
  if (!(status_flags & has_current_tree) || store.ntrees == 0 || store.ntrees > store.capacity) return false;
  put_tree(0);
  bool found = false;
  for (int i = 0; i < store.ntrees - 1 && !found; i++)
    if (same_tree(i, store.ntrees - 1)) found = true;
  --store.ntrees;
  return found;
}

// Reduces the store to its best trees without the filter's messages.  A
// current tree that is already stored is not added a second time.
// Returns the filter's best length, or -1.
int filter_quietly() {
  if (current_tree_stored()) status_flags &= ~has_current_tree;
  const int saved_mute = mute;
  if (mute == 0) mute = 1;
  const int best = filter_trees(0);
  mute = saved_mute;
  return best;
}

// The seed shown for a replication, and the next seed (never 0, which
// would mean "the calendar time").
int next_seed() {
  int r = random_draw();
  while (r == 0) r = random_draw();
  return r;
}

// Deletes every tree from first_new_tree on that equals a tree stored
// before first_new_tree.
void drop_repeated_trees() {
  for (int i = store.ntrees - 1; i >= first_new_tree; i--)
    for (int j = 0; j < first_new_tree; j++)
      if (same_tree(i, j)) {
        delete_tree(i);
        break;
      }
}

int mult_retention() {
  const int n = read_number();
  if (n >= 0) {
    mult_retain = n;
  } else if (current_char == '/') {
    read_char();
    mult_retain = -1;
  }
  if (mult_retain < 0)
    print_text(stdout, "Retaining all trees resulting from mult replications\n");
  else
    print_text(stdout, "Retaining trees up to %i steps longer after completing mult\n", mult_retain);
  return 1;
}

}  // namespace

int cmd_mult(int variant) {
  const bool bound_cmd = variant == MULT_BOUND;
  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  command_prompt(bound_cmd ? "bound" : "mult");
  read_option();
  const int opt = option_char;
  if (opt == '/') return mult_retention();
  if (opt && opt != '*') return report_error(Err::WrongArgument);
  const bool tbr = opt == '*';
  if (settings.break_mode == 2) settings.break_mode = 1;

  const int reps = read_number();
  if (reps < 1) {
    error_reset();
    print_text(stdout, "***Give number of replications...\n");
    return 0;
  }
  const bool keep = settings.discard != 0;
  const long long R = reps, cap = store.capacity, start = store.max_start_trees, held = store.ntrees;
  if (cap < start + R || (keep && cap < R + held + start)) {
    error_reset();
    print_text(stdout, "***Not enough memory... change limits\n");
    return 0;
  }
  if (store.maxtrees < R) {
    error_reset();
    print_text(stdout, "***%i is greater than max. trees=%i\n", reps, store.maxtrees);
    return 0;
  }
  if (keep && store.maxtrees < held + R) {
    error_reset();
    print_text(stdout, "***%i+%i trees in mem. is greater than max. trees=%i\n", reps, store.ntrees,
               store.maxtrees);
    return 0;
  }

  const int uninf = matrix.uninformative_steps;
  target_length = -1;
  int bound_value = INT_MAX;  // no bound given: the best length found so far
  if (bound_cmd) {
    set_prompt("bound value: ");
    int b = read_number();
    if (store.ntrees > 0 || (status_flags & has_current_tree)) {
      const int best = filter_quietly();
      const int l = best >= 0 ? best + uninf : -1;
      if (l > 0 && !(b >= 0 && b <= l)) b = l;
    }
    if (b < 1) {
      print_text(stdout, "Bound: best...\n");
    } else {
      print_text(stdout, "Bound: %i\n", b);
      bound_value = b - uninf;
    }
  } else if (settings.duplicate != 0 && store.ntrees > 0) {
    filter_quietly();
  }

  const int saved_maxtrees = store.maxtrees;
  const int saved_rseed = settings.rseed;
  const int saved_duplicate = settings.duplicate;
  resume_tree = -1;
  resume_clip = 1;
  if (!keep) store.ntrees = 0;
  first_new_tree = store.ntrees;
  store.maxtrees = store.ntrees;

  int best_rep = INT_MAX, hits = 0, done = 0;
  bool interrupted = false;
  if (!settings.report) replication_no = 1;
  mult_running = 1;
  bool recommended = store.max_start_trees == 1 || settings.duplicate == 0;
  reseed_value = random_draw();

  for (int k = 1; k <= reps; k++) {
    if (settings.break_mode == 2) {
      interrupted = true;
      break;
    }
    if (store.maxtrees >= store.capacity) {
      print_text(stdout, "***No space to do more replications (%i trees stored)...\n", store.capacity);
      break;
    }
    permute_taxa();
    ++store.maxtrees;
    const int wagner = build_wagner();
    bool repeated = false;
    if (wagner < 0) {
      // Interrupted while the tree was being built: nothing is stored.
      restore_taxa();
      interrupted = true;
      break;
    }
    put_tree(0);
    if (settings.duplicate != 0) restore_taxa();
    get_tree(store.ntrees - 1);
    quick_rearrange();
    interrupted = settings.break_mode == 2;
    // The improved tree replaces the Wagner tree, also when the rearrangement
    // was stopped half-way: its length is the one this replication counts.
    --store.ntrees;
    put_tree(0);
    if (!interrupted && settings.duplicate != 0)
      for (int i = 0; i < store.ntrees - 1 && !repeated; i++)
        if (same_tree(i, store.ntrees - 1)) repeated = true;

    int length = tree_length();
    if (!repeated) {
      long long room = static_cast<long long>(store.ntrees) + store.max_start_trees - 1;
      store.maxtrees = static_cast<int>(room < store.capacity ? room : store.capacity);
      bool swapped = false;
      if (!interrupted && length > target_length && (store.max_start_trees > 1 || tbr)) {
        if (tbr)
          tbr_swapper(0);
        else
          spr_search(0);
        if (settings.break_mode == 2) interrupted = true;
        get_tree(first_new_tree);
        length = tree_length();
        swapped = true;
      }
      if (length <= best_rep) recommended = store.ntrees >= store.maxtrees;
      // A swap that meets a tree found before ends with that tree stored
      // again (its island was found already): such repeats are dropped.
      if (swapped && settings.duplicate != 0) drop_repeated_trees();
      store.maxtrees = store.ntrees;
    } else {
      // The replication reached a tree found before: it is dropped unswapped.
      --store.ntrees;
      store.maxtrees = store.ntrees;
    }

    if (bound_cmd) {
      if (target_length < 0) target_length = bound_value;
      if (length < target_length) target_length = length;
    }
    if (settings.report && !interrupted) {
      print_text(stdout, "Replication %2i, %i steps", k, length + uninf);
      if (settings.rseed)
        print_text(stdout, "  [seed=%i]                       \n", settings.rseed);
      else
        print_text(stdout, "  [seed=time]                       \n");
    }
    if (length == best_rep) {
      ++hits;
    } else if (length < best_rep) {
      best_rep = length;
      hits = 1;
    }
    ++done;
    if (settings.duplicate == 0) {
      store.ntrees = first_new_tree + 1;
      store.maxtrees = store.ntrees;
      restore_taxa();
    }
    first_new_tree = store.ntrees;
    if (!settings.report) replication_no = clamp_to_int16(replication_no + 1);
    settings.rseed = next_seed();
    if (interrupted) break;
  }

  random_seed(static_cast<uint32_t>(reseed_value));
  mult_running = 0;
  target_length = -1;
  first_new_tree = 0;
  settings.rseed = saved_rseed;
  settings.duplicate = saved_duplicate;
  store.maxtrees = saved_maxtrees;
  if (!settings.report && settings.break_mode) erase_progress(50, ERASE_WIPE);

  if (store.ntrees == 0) {
    replication_no = 0;
    return 1;
  }
  const int saved_sub = settings.suboptimal;
  if (mult_retain < 0)
    settings.suboptimal = 1000000000;
  else
    settings.suboptimal = sat_add(settings.suboptimal, mult_retain);
  status_flags &= ~has_current_tree;
  const int saved_mute = mute;
  if (mute == 0) mute = 1;
  const int best = filter_trees(0);
  mute = saved_mute;
  settings.suboptimal = saved_sub;
  if (store.maxtrees < store.ntrees) store.maxtrees = store.ntrees;

  if (settings.suboptimal)
    print_result("%i trees of steps=%i-%i retained", store.ntrees, best + uninf,
                 sat_add(best, uninf, settings.suboptimal));
  else
    print_result("%i trees of steps=%i retained", store.ntrees, best + uninf);
  if (tbr) print_result(" (*)");
  if (done == 0) {
    // Stopped while the first Wagner tree was built: the trees are those
    // held before the command, and there is no replication to report.
    print_result("                      \n");
  } else if (best_rep < best) {
    print_result("\nNo replication could match the bound...\n");
  } else {
    print_result("                      \n%i out of %i replications had %i steps\n", hits, done, best_rep + uninf);
    if (!bound_cmd && !interrupted)
      print_result("Swapping of trees found by 'mult' %s", recommended ? "recommended...\n" : "not necessary\n");
  }
  if (store.ntrees > 0) get_tree(0);
  replication_no = 0;
  return 1;
}

int cmd_empezar(int variant) {
  const bool search_cmd = variant == WAGNER_SEARCH;
  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  if (settings.break_mode == 2) settings.break_mode = 1;
  if (store.ntrees >= store.maxtrees) {
    error_reset();
    print_text(stdout, "***Can't hold more trees...\n");
    return 0;
  }
  command_prompt(search_cmd ? "search" : "empezar");
  read_option();
  const int opt = option_char;
  if (opt && opt != '=') return report_error(Err::WrongArgument);
  const bool random_order = opt == '=';
  if (random_order) {
    reseed_value = random_draw();
    permute_taxa();
    random_seed(static_cast<uint32_t>(reseed_value));
  }
  resume_tree = -1;
  resume_clip = 1;
  const uint32_t poly = status_flags & collapse_unsupported;
  const int wagner = build_wagner();
  if (settings.discard == 0) store.ntrees = 0;
  first_new_tree = store.ntrees;
  const int uninf = matrix.uninformative_steps;

  bool interrupted = wagner < 0;
  if (!interrupted) {
    const int saved_max = store.maxtrees;
    store.maxtrees = store.ntrees + 1;
    if (settings.report) {
      erase_progress(31, ERASE_STEP_BACK);
      print_text(stdout, "Doing initial rearrangements...\n");
    }
    status_flags &= ~collapse_unsupported;
    quick_rearrange();
    store.maxtrees = saved_max;
    interrupted = settings.break_mode == 2;
  }
  if (!interrupted) {
    if (!search_cmd) {
      if (!settings.report && settings.break_mode) erase_progress(40, ERASE_WIPE);
      print_result("Rearranged tree, steps=%i                                \n", tree_length() + uninf);
    } else {
      status_flags |= poly;
      put_tree(0);
      if (settings.report) print_text(stdout, "Searching additional trees...                          \n");
      tbr_swapper(0);
      get_tree(first_new_tree);
      const int length = tree_length() + uninf;
      const int found = store.ntrees - first_new_tree;
      if (settings.suboptimal)
        print_result("%i trees found, steps=%i-%i                            \n", found, length,
                    sat_add(length, settings.suboptimal));
      else
        print_result("%i trees found, steps=%i                               \n", found, length);
    }
  } else {
    erase_progress(50, ERASE_WIPE);
    print_text(stdout, "Search interrupted...\n");
  }
  status_flags = (status_flags & ~collapse_unsupported) | poly;

  taxon_perm[0] = 0;
  if (random_order) restore_taxa();
  // empezar stores its tree, also the one left by an interrupted
  // rearrangement (an interrupted Wagner tree leaves no current tree).
  if (!search_cmd && (status_flags & has_current_tree)) {
    if (random_order) {
      const int ntax = matrix.ntax;
      for (int i = ntax; i <= tree.root; i++) {
        if (tree.desc_first[i] < ntax) tree.desc_first[i] = taxon_perm[tree.desc_first[i]];
        if (tree.desc_second[i] < ntax) tree.desc_second[i] = taxon_perm[tree.desc_second[i]];
        tree.anc[tree.desc_first[i]] = static_cast<int16_t>(i);
        tree.anc[tree.desc_second[i]] = static_cast<int16_t>(i);
      }
      if (tree.desc_second[tree.root] == 0) {
        tree.desc_second[tree.root] = tree.desc_first[tree.root];
        tree.desc_first[tree.root] = 0;
      }
    }
    put_tree(0);
  }
  first_new_tree = 0;
  if (settings.break_mode == 2) settings.break_mode = 1;
  return 1;
}

int cmd_max(int variant) {
  const int command = variant == SWAP_JUMP || variant == SWAP_FIND ? variant : SWAP_MAX;
  if (command == SWAP_JUMP && store.ntrees >= store.maxtrees) {
    error_reset();
    print_text(stdout, "***Increase max. trees...\n");
    return 0;
  }
  if (!(status_flags & has_current_tree) && store.ntrees == 0) return report_error(Err::NoTreesToSwap);
  command_prompt(command == SWAP_JUMP ? "jump" : command == SWAP_FIND ? "find" : "max");
  swap_command = command;
  find_mode = command == SWAP_FIND ? 1 : 0;
  if (spr_search(1) == 1) tbr_swapper(1);
  find_mode = 0;
  return 1;
}

int cmd_estimate() {
  if (!(status_flags & has_current_tree)) return report_error(Err::NoCurrentTree);
  set_prompt("estimate >");
  read_option();
  const int opt = option_char;
  const int ntax = matrix.ntax;
  if (opt == '=') {
    const int64_t start = clock_seconds();
    long passes = 0;
    int64_t elapsed = 0;
    do {
      optimize(2);
      ++passes;
      elapsed = clock_seconds() - start;
    } while (elapsed < 5);
    const long seconds =
        static_cast<long>(static_cast<double>(elapsed) * 100.0 / passes * (2 * ntax - 2) * 0.01);
    print_result("Estimated time for swapping: %li seconds per tree\n", seconds);
    return 1;
  }
  if (opt && opt != '*') return report_error(Err::WrongArgument);
  const bool tbr = opt == '*';
  // Terminals below every node, children first (the current tree is in
  // post-order numbering); the length engine's work queue holds the counts.
  const int root = tree.root;
  const long long B = 2LL * ntax - 5;
  int16_t* terminals = work_queue;
  for (int i = 0; i < ntax; i++) terminals[i] = 1;
  for (int i = ntax; i <= root; i++)
    terminals[i] = static_cast<int16_t>(terminals[tree.desc_first[i]] + terminals[tree.desc_second[i]]);
  auto branch_count = [&](int i) -> long long { return i < ntax ? 1 : 2LL * terminals[i] - 3; };
  long long sum = 2;
  for (int i = 1; i <= root - 2; i++) {
    const long long b = branch_count(i);
    sum += tbr ? b * (B - 1 - b) : B - 1 - b;
  }
  if (tbr) sum += branch_count(root - 1);
  print_result("Swapping%s: %lld rearrangements for current tree\n", tbr ? "(*)" : "", sum);
  return 1;
}

int cmd_excomp() {
  set_prompt("excomp >");
  read_option();
  if (option_char == '-')
    excomp_discard = 1;
  else if (option_char == '=')
    excomp_discard = 0;
  else if (option_char)
    return report_error(Err::WrongArgument);
  if (excomp_discard)
    print_text(stdout, "Discarding previous trees during exact searches under poly-...\n");
  else
    print_text(stdout, "Not discarding previous trees during exact searches under poly-...\n");
  return 1;
}
