// The ratchet.
//
// Each iteration raises the weights of randomly drawn characters, swaps the
// last tree found under those weights (keeping one tree, only shorter ones
// replacing it), puts the original weights back and swaps the result again,
// keeping up to max_start_trees trees.  The trees of the best length found
// under the original weights are kept; the others are dropped.  After
// max_iter iterations a restart builds a new Wagner tree (under perturbed
// weights) and starts a new replication.
//
// Everything the command changes while it runs (the weights, rseed,
// maxtrees, the store's capacity, report and duplicate) is given back on
// every way out: the normal end, an interruption, a lack of memory.
#include "search/ratchet.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "length/length.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "platform/console.h"
#include "platform/saturate.h"
#include "search/swap_driver.h"
#include "search/wagner.h"
#include "support/tree_filter.h"
#include "trees/tree_store.h"

RatchetSettings ratchet = {20, -1, nullptr};

void ratchet_start_values() {
  ratchet.factor = 20;
  ratchet.reseed_interval = -1;
}

int allocate_ratchet_arrays() {
  give_back(ratchet.saved_weights);
  ratchet.saved_weights = zeroed<int16_t>(static_cast<size_t>(matrix.nchar > 0 ? matrix.nchar : 0));
  return ratchet.saved_weights ? 1 : 0;
}

void release_ratchet_arrays() { give_back(ratchet.saved_weights); }

void ratchet_raise_weights(long long k) {
  const int nchar = matrix.nchar;
  for (long long i = 0; i < k; i++) {
    const int j = random_draw() % nchar;
    if (ratchet.saved_weights[j] + chars.weight[j] < 100)
      chars.weight[j] = static_cast<int16_t>(chars.weight[j] + ratchet.saved_weights[j]);
  }
  compute_char_stats();
}

namespace {

// A length no tree has: no best length yet.
constexpr int NO_LENGTH = 1000000000;

// One run of the command.
struct RatchetRun {
  int reseed;          // drawn first; seeds the generator at the end
  long long k;         // weight increments per iteration
  int max_iter;        // iterations per replication
  int restarts;        // replications (0: one, without restarts)
  int spr_iter;        // iterations of each replication that use SPR before TBR
  bool tbr;            // TBR (after spr_iter iterations)
  bool spr_used;       // some search used SPR
  int iter;            // iteration number within the replication
  int best;            // best length under the original weights
  int rep_best;        // best length of this replication
  int hits;            // iterations that reached best
  int rep_hits;        // replications in which best was reached
  bool rep_hit;        // this replication counts as hit
  int reps_done;       // replications completed
  // Length of the last iteration's trees (those from first_new_tree on);
  // INT_MIN before an iteration has measured them.
  int last_length;
  bool perturbed;      // the weights are not the original ones
  bool grown;          // the store's capacity was raised for the run
  int saved_rseed;
  int saved_maxtrees;
  int saved_capacity;
  int saved_report;
  int saved_duplicate;
};

void restore_weights(RatchetRun& run) {
  if (!run.perturbed) return;
  std::memcpy(chars.weight, ratchet.saved_weights, sizeof(int16_t) * static_cast<size_t>(matrix.nchar));
  compute_char_stats();
  run.perturbed = false;
}

void perturb_weights(RatchetRun& run) {
  ratchet_raise_weights(run.k);
  run.perturbed = true;
}

// Makes room in the store's buffers for n trees (growing them when
// needed); false when the memory cannot be had.
bool store_room(RatchetRun& run, long long n) {
  if (n <= store.capacity) return true;
  if (n > INT_MAX - 2) return false;
  const int maxtrees = store.maxtrees;
  resize_store(static_cast<int>(n));
  store.maxtrees = maxtrees;
  run.grown = true;
  // A growth that failed may leave the capacity one below what it was.
  if (store.ntrees > store.capacity) set_tree_count(store.capacity);
  if (store.maxtrees > store.capacity) store.maxtrees = store.capacity;
  return n <= store.capacity;
}

int swap_with(bool tbr) { return tbr ? tbr_swapper(0) : spr_search(0); }

bool interrupted() { return settings.break_mode == 2; }

// Moves the trees from `from` on to the front of the store, in their order;
// they become the only trees.
void keep_only_from(int from) {
  const int count = store.ntrees - from;
  for (int j = 0; j < count && from > 0; j++) {
    uint16_t* t = store.trees[j];
    store.trees[j] = store.trees[from + j];
    store.trees[from + j] = t;
  }
  set_tree_count(count);
}

// Deletes every tree from first_new_tree on (last first) that equals a tree
// stored before it.
void drop_repeated_trees() {
  for (int i = store.ntrees - 1; i >= first_new_tree; i--)
    for (int j = 0; j < first_new_tree; j++)
      if (same_tree(i, j)) {
        delete_tree(i);
        break;
      }
}

// The bookkeeping of an iteration whose unweighted search left its trees
// from first_new_tree on, of length L.
void keep_best_trees(RatchetRun& run, int L) {
  if (L < run.rep_best) run.rep_best = L;
  if (L < run.best) {
    keep_only_from(first_new_tree);
    first_new_tree = 0;
    run.hits = 1;
    run.rep_hits = 1;
    run.rep_hit = true;
    run.best = L;
  } else if (L <= sat_add(run.best, settings.suboptimal) && store.ntrees < run.saved_maxtrees) {
    run.hits = sat_add(run.hits, 1);
    if (!run.rep_hit) run.rep_hits = sat_add(run.rep_hits, 1);
    run.rep_hit = true;
    drop_repeated_trees();
  } else {
    set_tree_count(first_new_tree);
  }
  run.last_length = L;
}

// One iteration, steps 1 to 14.  Returns false when the command ends.
bool iteration(RatchetRun& run) {
  // After max_iter iterations with restarts left, a new replication begins
  // at iteration 1 (the number never goes past max_iter).
  const bool restart = run.restarts >= 1 && run.iter >= run.max_iter;
  run.iter = restart ? 1 : run.iter + 1;
  perturb_weights(run);
  first_new_tree = store.ntrees;
  run.last_length = INT_MIN;

  // The starting tree: the last one found, a stored one drawn at random, or
  // after a replication a new Wagner tree.
  if (!restart) {
    if (ratchet.reseed_interval >= 1 && run.iter % ratchet.reseed_interval == 0 && store.ntrees > 0)
      get_tree(random_draw() % store.ntrees);
    if (!store_room(run, static_cast<long long>(store.ntrees) + 1)) {
      print_text(stdout, "***Not enough memory to do more replications\n");
      restore_weights(run);
      return false;
    }
    store.maxtrees = store.ntrees + 1;
    put_tree(0);
    get_tree(store.ntrees - 1);
  } else {
    run.rep_best = NO_LENGTH;
    run.rep_hit = false;
    settings.rseed = sat_add(settings.rseed, 1);
    if (!store_room(run, static_cast<long long>(store.ntrees) + 1)) {
      print_text(stdout, "***Not enough memory to do more replications\n");
      restore_weights(run);
      return false;
    }
    permute_taxa();
    store.maxtrees = store.ntrees + 1;
    const int length = build_wagner();
    if (length >= 0) put_tree(0);
    // The rows go back also when the build was interrupted.
    restore_taxa();
    if (length < 0 || interrupted()) {
      print_text(stdout, "\r");
      restore_weights(run);
      return false;
    }
    get_tree(store.ntrees - 1);
  }

  const bool tbr = run.tbr && run.iter > run.spr_iter;
  if (!tbr) run.spr_used = true;

  // Weighted search: one tree, only shorter ones replace it.
  store.maxtrees = store.ntrees;
  swap_with(tbr);
  print_text(stdout, "\r");
  restore_weights(run);
  if (interrupted()) {
    // Its tree was found under other weights: it is not kept.
    set_tree_count(first_new_tree);
    return false;
  }

  // Its tree, stored again under the original weights.
  get_tree(store.ntrees - 1);
  set_tree_count(store.ntrees - 1);
  put_tree(0);
  settings.duplicate = 2;

  long long room = static_cast<long long>(store.ntrees) + (store.max_start_trees > 1 ? store.max_start_trees : 1) - 1;
  if (!store_room(run, room)) {
    print_text(stdout, "***Not enough memory to do more replications\n");
    set_tree_count(first_new_tree);
    return false;
  }
  store.maxtrees = static_cast<int>(room);

  // Unweighted search.
  swap_with(tbr);
  print_text(stdout, "\r");
  settings.duplicate = 0;
  const bool stopped = interrupted();

  get_tree(store.ntrees - 1);
  if (store.max_start_trees == 1) {
    set_tree_count(store.ntrees - 1);
    put_tree(0);
  }
  int L = tree_length();
  if (settings.suboptimal) {
    get_tree(first_new_tree);
    L = tree_length();
  }
  keep_best_trees(run, L);
  if (stopped) return false;

  const int uninf = matrix.uninformative_steps;
  if (run.saved_report)
    print_text(stdout, "\rIter. %3i  %5i steps (%3i trees)              ", run.iter, sat_add(run.rep_best, uninf),
               store.ntrees);
  if (run.iter == run.max_iter) {
    run.reps_done++;
    if (run.restarts >= 1 && run.saved_report)
      print_text(stdout, "\rReplication %3i (best length %i)              \n", run.reps_done,
                 sat_add(run.rep_best, uninf));
    if (run.restarts < 1 || run.reps_done >= run.restarts) return false;
  }
  return true;
}

// The end of the command: the settings given back, the last iteration's
// trees dropped when they are not of the best length, the final lines.
void finish(RatchetRun& run, bool report_lines) {
  restore_weights(run);
  settings.rseed = run.saved_rseed;
  random_seed(static_cast<uint32_t>(run.reseed));
  if (run.last_length != INT_MIN && run.last_length > sat_add(run.best, settings.suboptimal) &&
      first_new_tree < store.ntrees)
    set_tree_count(first_new_tree);
  store.maxtrees = run.saved_maxtrees;
  if (store.ntrees > store.maxtrees) set_tree_count(store.maxtrees);
  if (run.grown && store.capacity > run.saved_capacity) {
    resize_store(run.saved_capacity);
    store.maxtrees = run.saved_maxtrees;
  }
  if (report_lines) {
    erase_progress(60, ERASE_WIPE);
    int best = run.best;
    if (best >= NO_LENGTH && store.ntrees > 0) {
      // Stopped before an iteration was complete: the trees are those the
      // command started from.
      get_tree(0);
      best = tree_length();
    }
    if (best < NO_LENGTH) {
      const int uninf = matrix.uninformative_steps;
      const char* ending = run.tbr && !run.spr_used ? "(*)\n" : "\n";
      if (settings.suboptimal)
        print_result("Steps %i-%i (%i trees found) %s", sat_add(best, uninf),
                     sat_add(best, uninf, settings.suboptimal), store.ntrees, ending);
      else
        print_result("Steps %i (%i trees found) %s", sat_add(best, uninf), store.ntrees, ending);
      print_result("Best length hit %i times", run.hits);
      if (run.restarts >= 1)
        print_result(" (in %i out of %i replications)", run.rep_hits, run.reps_done);
      else
        print_result(" (out of %i)", run.iter);
      print_result("\n");
    }
  }
  if (store.ntrees > 0) get_tree(0);
  first_new_tree = 0;
  if (settings.break_mode == 2) settings.break_mode = 1;
  settings.report = run.saved_report;
  settings.duplicate = run.saved_duplicate;
}

// A refusal: its message, after the reset of an error.
int refuse(const char* text) {
  error_reset();
  print_text(stdout, "%s", text);
  return 0;
}

}  // namespace

int cmd_nixwts() {
  RatchetRun run{};
  run.reseed = random_draw();
  if (settings.break_mode == 2) settings.break_mode = 1;
  if ((status_flags & matrix_loaded) && !ratchet.saved_weights) {
    error_reset();
    print_text(stdout, "***Not enough memory to do '%s'...\n", word);
    return 0;
  }
  set_prompt("nixwts >");
  read_option();
  int opt = option_char;
  if (opt == '[') {
    set_prompt("Re-seed every: ");
    ratchet.reseed_interval = read_number();
    if (ratchet.reseed_interval >= 1)
      print_text(stdout, "Re-seeding from best tree(s) every %i iterations...\n", ratchet.reseed_interval);
    else
      print_text(stdout, "Re-seeding from previous tree in all iterations...\n");
    return 1;
  }
  if (opt == '=') {
    const int n = read_number();
    if (n > 0) ratchet.factor = clamp_to_int16(n);
    print_text(stdout, "Ratchet factor is %i%%\n", ratchet.factor);
    return 1;
  }
  if (opt == '-') {
    set_prompt("SPR iterations: ");
    const int s = read_number();
    run.spr_iter = s > 0 ? s : 0;
    run.tbr = true;
    print_text(stdout, "Doing %i iters. with SPR, switching to TBR\n", run.spr_iter);
    // The character that ended the number was given back: it is read again
    // as the next option.
    if (current_char != ' ' && current_char != '\t' && current_char != '\n' && current_char != '\r') read_char();
    read_option();
    opt = option_char;
  }
  if (opt == '*')
    run.tbr = true;
  else if (opt)
    return report_error(Err::WrongArgument);

  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  if (store.ntrees >= store.maxtrees) return refuse("***Increase max. trees\n");
  run.k = (static_cast<long long>(matrix.nchar) + 1) * ratchet.factor / 100;
  set_prompt("Max. iterations: ");
  run.max_iter = read_number();
  if (run.max_iter > 0) {
    set_prompt("Restart: ");
    run.restarts = read_number();
    if (run.restarts < 0) run.restarts = 0;
  }
  if (run.max_iter < 1) {
    if (settings.break_mode == 0) return refuse("***Searches can't be broken; give number of iterations...\n");
    run.max_iter = NO_LENGTH;
  }

  if (store.ntrees == 0 && !(status_flags & has_current_tree)) {
    run.best = NO_LENGTH;
  } else {
    const int filtered = filter_trees(0);
    run.best = filtered >= 0 ? filtered : NO_LENGTH;
  }

  run.saved_maxtrees = store.maxtrees;
  run.saved_capacity = store.capacity;
  run.saved_report = settings.report;
  run.saved_duplicate = settings.duplicate;
  run.saved_rseed = settings.rseed;
  run.last_length = INT_MIN;
  std::memcpy(ratchet.saved_weights, chars.weight, sizeof(int16_t) * static_cast<size_t>(matrix.nchar));
  random_seed(settings.rseed ? static_cast<uint32_t>(settings.rseed) : static_cast<uint32_t>(clock_seconds()));
  first_new_tree = store.ntrees;

  if (store.ntrees == 0) {
    if (run.restarts == 0) {
      refuse("***Previous tree(s) required...\n");
      finish(run, false);
      return 0;
    }
    permute_taxa();
    const int length = build_wagner();
    if (length >= 0) put_tree(0);
    restore_taxa();
    if (length < 0 || interrupted()) {
      finish(run, false);
      return 1;
    }
  }

  get_tree(0);
  settings.report = 0;
  run.rep_best = run.best;
  while (iteration(run)) {
  }
  finish(run, true);
  return 1;
}
