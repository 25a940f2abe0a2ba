// Wagner trees.
//
// The builder grows the working tree one taxon at a time.  While it grows,
// internal node numbers are not in post-order (a new node gets the next free
// number wherever it is inserted), so the builder keeps its own post-order
// list of the internal nodes (order_list) for the single-character
// re-optimisations that an insertion may need.  Insertion costs come from the
// join test (search/join.h) over the final sets left by
// optimize_for_insertion and kept up to date after each insertion.
//
// The builder's own arrays (order list, candidate list, permutation and the
// saved rows) are sized by the matrix and created and released with it
// (allocate_data, release_data), so no build allocates.
#include "search/wagner.h"

#include <cstdlib>
#include <cstring>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "platform/console.h"
#include "platform/saturate.h"
#include "length/join.h"
#include "length/length.h"
#include "trees/tree_store.h"

int wagner_bound = 0;
int16_t replication_no = 0;
int first_new_tree = 0;
int16_t* taxon_perm = nullptr;

namespace {

int16_t* order_list = nullptr;  // internal nodes, descendants before ancestors, from index ntax
int16_t* order_pos = nullptr;   // position of each internal node in order_list
int16_t* candidates = nullptr;  // breadth-first list of insertion branches
uint8_t* drawn = nullptr;       // taxon already drawn by permute_taxa
StateSet* saved_rows = nullptr; // rows of the taxa in their original order
int16_t* reopt_list = nullptr;  // characters to re-optimise after an insertion
int taxa_permuted = 0;          // rows are permuted (saved_rows holds the originals)

void seed_from_rseed() {
  if (settings.rseed == 0)
    random_seed(static_cast<uint32_t>(clock_seconds()));
  else
    random_seed(static_cast<uint32_t>(settings.rseed));
}

// Union of two sets; for an additive character the lower one is first
// extended upward until it meets the higher, so the result is the whole
// range between them.
StateSet branch_union(StateSet p, StateSet n, bool additive) {
  if (!additive) return static_cast<StateSet>(p | n);
  StateSet lo = p, hi = n;
  if (static_cast<int16_t>(hi) < static_cast<int16_t>(lo)) {
    lo = n;
    hi = p;
  }
  for (int k = 0; k < 10 && !(lo & hi); k++) lo = static_cast<StateSet>(lo | (lo << 1));
  return static_cast<StateSet>(lo | hi);
}

// Down and up pass of the listed characters over the growing tree
// (order_list positions ntax .. order_len-1); no steps are counted.  The
// characters are independent, so they are done node by node for locality;
// the non-additive rules are written out here, the additive ones are the
// length engine's.
void reoptimize_chars(const int16_t* list, int count, int order_len) {
  StateSet* const* rows = matrix.node_rows;
  const uint8_t* kind = join_kind;
  const int ntax = matrix.ntax;
  int dummy = 0;
  for (int pos = ntax; pos < order_len; pos++) {
    const int i = order_list[pos];
    const StateSet* a = rows[tree.desc_first[i]];
    const StateSet* b = rows[tree.desc_second[i]];
    StateSet* o = rows[i];
    for (int k = 0; k < count; k++) {
      const int c = list[k];
      if (kind[c] & JOIN_ADDITIVE) {
        o[c] = down_rule(a[c], b[c], true, &dummy);
      } else {
        const StateSet x = a[c] & b[c];
        o[c] = x ? x : static_cast<StateSet>(a[c] | b[c]);
      }
    }
  }
  for (int pos = order_len - 2; pos >= ntax; pos--) {
    const int i = order_list[pos];
    const StateSet* A = rows[tree.anc[i]];
    const StateSet* c1 = rows[tree.desc_first[i]];
    const StateSet* c2 = rows[tree.desc_second[i]];
    StateSet* P = rows[i];
    for (int k = 0; k < count; k++) {
      const int c = list[k];
      const StateSet av = A[c], pv = P[c];
      if ((av & pv) == av) {
        P[c] = av;
      } else if (kind[c] & JOIN_ADDITIVE) {
        P[c] = up_rule(av, pv, c1[c], c2[c], true);
      } else {
        P[c] = pv == (c1[c] & c2[c]) ? static_cast<StateSet>(pv | ((c1[c] | c2[c]) & av))
                                      : static_cast<StateSet>(pv | av);
      }
    }
  }
}

// Final sets after taxon t has been placed on the branch of n, whose former
// ancestor is p, through the new node v (already in order_list).
void update_sets(int v, int n, int p, int t, int order_len) {
  StateSet* const* rows = matrix.node_rows;
  StateSet* V = rows[v];
  const StateSet* P = rows[p];
  const StateSet* N = rows[n];
  const StateSet* T = rows[t];
  const int nchar = matrix.nchar;
  int count = 0;
  for (int c = 0; c < nchar; c++) {
    V[c] = MISSING;
    if (!join_kind[c]) continue;
    const StateSet pc = P[c], tc = T[c], nc = N[c];
    if (pc == tc || tc == nc || tc == MISSING) {
      if (tc != MISSING)
        V[c] = tc;
      else if (nc == MISSING)
        V[c] = pc;
      else
        V[c] = branch_union(pc, nc, (join_kind[c] & JOIN_ADDITIVE) != 0);
    } else {
      reopt_list[count++] = static_cast<int16_t>(c);
    }
  }
  if (count) reoptimize_chars(reopt_list, count, order_len);
}

// Largest total an insertion may reach before the join test gives up.  It
// cannot be reached by any tree: a character needs at most ntax steps, or
// 9 * ntax for an additive one (all internal nodes at one state).
int initial_bound() {
  long long bound = 0;
  for (int c = 0; c < matrix.nchar; c++) {
    if (!join_kind[c]) continue;
    const int per = (join_kind[c] & JOIN_ADDITIVE) ? 9 : 1;
    bound += static_cast<long long>(chars.weight[c]) * matrix.ntax * per;
  }
  return clamp_to_int(bound);
}

}  // namespace

int allocate_wagner_arrays() {
  release_wagner_arrays();
  const size_t nt = static_cast<size_t>(matrix.ntax), nc = static_cast<size_t>(matrix.nchar);
  order_list = zeroed<int16_t>(2 * nt + 2);
  order_pos = zeroed<int16_t>(2 * nt + 2);
  candidates = zeroed<int16_t>(2 * nt + 2);
  drawn = zeroed<uint8_t>(nt + 1);
  saved_rows = zeroed<StateSet>(nt * nc);
  taxon_perm = zeroed<int16_t>(nt + 1);
  reopt_list = zeroed<int16_t>(nc);
  if (!order_list || !order_pos || !candidates || !drawn || !saved_rows || !taxon_perm || !reopt_list)
    return 0;
  for (size_t i = 0; i <= nt; i++) taxon_perm[i] = static_cast<int16_t>(i);
  return 1;
}

void release_wagner_arrays() {
  give_back(order_list);
  give_back(order_pos);
  give_back(candidates);
  give_back(drawn);
  give_back(saved_rows);
  give_back(taxon_perm);
  give_back(reopt_list);
  taxa_permuted = 0;
}

void permute_taxa() {
  if (!taxon_perm) return;
  const int ntax = matrix.ntax, nchar = matrix.nchar;
  seed_from_rseed();
  for (int t = 0; t < ntax; t++) {
    std::memcpy(saved_rows + static_cast<size_t>(t) * nchar, matrix.node_rows[t],
                sizeof(StateSet) * nchar);
    drawn[t] = 0;
  }
  drawn[0] = 1;
  taxon_perm[0] = 0;
  for (int i = 1; i < ntax; i++) {
    const int left = ntax - i;  // taxa not yet drawn
    int r = random_draw() % left + 1;
    int t = 0;
    while (r > 0) {
      ++t;
      if (!drawn[t]) --r;
    }
    taxon_perm[i] = static_cast<int16_t>(t);
    drawn[t] = 1;
    std::memcpy(matrix.node_rows[i], saved_rows + static_cast<size_t>(t) * nchar,
                sizeof(StateSet) * nchar);
  }
  taxa_permuted = 1;
}

void restore_taxa() {
  if (!taxon_perm) return;
  const int ntax = matrix.ntax, nchar = matrix.nchar;
  if (taxa_permuted) {
    for (int t = 1; t < ntax; t++)
      std::memcpy(matrix.node_rows[t], saved_rows + static_cast<size_t>(t) * nchar,
                  sizeof(StateSet) * nchar);
    taxa_permuted = 0;
  }
  if (first_new_tree < 0 || first_new_tree >= store.ntrees) return;
  const int count = store.ntrees - first_new_tree;
  const int root = 2 * ntax - 2;
  for (int k = 0; k < count; k++) {
    get_tree(first_new_tree);
    delete_tree(first_new_tree);
    for (int i = ntax; i <= root; i++) {
      if (tree.desc_first[i] < ntax) tree.desc_first[i] = taxon_perm[tree.desc_first[i]];
      if (tree.desc_second[i] < ntax) tree.desc_second[i] = taxon_perm[tree.desc_second[i]];
      tree.anc[tree.desc_first[i]] = static_cast<int16_t>(i);
      tree.anc[tree.desc_second[i]] = static_cast<int16_t>(i);
    }
    tree.anc[root] = static_cast<int16_t>(root + 1);
    renumber_tree();
    put_tree(0);
  }
  note_trees_changed();
}

int build_wagner() {
  if (!(status_flags & matrix_loaded)) {
    report_error(Err::MustReadData);
    return -1;
  }
  if (settings.break_mode == 2) settings.break_mode = 1;
  join_prepare();
  note_trees_changed();

  const int ntax = matrix.ntax;
  const int root = 2 * ntax - 2;
  int16_t* anc = tree.anc;
  int16_t* d1 = tree.desc_first;
  int16_t* d2 = tree.desc_second;

  const int start_bound = wagner_bound ? wagner_bound : initial_bound();

  // The three-taxon tree (0, (ntax-1, ntax-2)).  The internal nodes not yet
  // in use are given harmless links so that the full passes over node
  // numbers can run over them.
  tree.root = root;
  for (int i = ntax + 1; i < root; i++) {
    d1[i] = 0;
    d2[i] = 0;
    anc[i] = static_cast<int16_t>(root);
  }
  d1[root] = 0;
  d2[root] = static_cast<int16_t>(ntax);
  d1[ntax] = static_cast<int16_t>(ntax - 1);
  d2[ntax] = static_cast<int16_t>(ntax - 2);
  anc[0] = static_cast<int16_t>(root);
  anc[ntax] = static_cast<int16_t>(root);
  anc[ntax - 1] = static_cast<int16_t>(ntax);
  anc[ntax - 2] = static_cast<int16_t>(ntax);
  anc[root] = static_cast<int16_t>(root);
  int length = optimize_for_insertion();
  seed_from_rseed();

  int next_taxon = ntax - 3;
  int nodes = ntax;  // highest internal node number in use below the root
  order_list[ntax] = static_cast<int16_t>(ntax);
  order_list[ntax + 1] = static_cast<int16_t>(root);
  order_pos[ntax] = static_cast<int16_t>(ntax);
  order_pos[root] = static_cast<int16_t>(ntax + 1);
  int order_len = ntax + 2;

  bool interrupted = false;
  bool progress_shown = false;
  while (next_taxon > 0) {
    // Candidate branches: the root's other descendant and everything below
    // it, breadth first.
    int ncand = 0;
    candidates[ncand++] = d2[root];
    for (int q = 0; q < ncand; q++) {
      const int x = candidates[q];
      if (x >= ntax) {
        candidates[ncand++] = d1[x];
        candidates[ncand++] = d2[x];
      }
    }
    const StateSet* T = matrix.node_rows[next_taxon];
    const bool forward = (random_draw() & 1) != 0;
    int bound = start_bound;
    int best = 0;
    int chosen = -1;
    for (int q = 0; q < ncand; q++) {
      const int n = candidates[forward ? q : ncand - 1 - q];
      const int total = join_wagner(T, n, length, bound);
      if (total == length) {
        chosen = n;
        best = total;
        break;
      }
      if (chosen < 0 || total < best) {
        chosen = n;
        best = total;
        bound = total;
      }
    }

    const int key = poll_break_key();
    if (key >= 0) {
      if (key == '.') {
        erase_progress(32, ERASE_STEP_BACK);
        print_text(stdout, "Wagner tree abandoned !!!       \n");
        settings.break_mode = 2;
        interrupted = true;
        break;
      }
      if (key == 'r' || key == 'R') {
        if (replication_no) {
          erase_progress(35, ERASE_STEP_BACK);
          print_text(stdout, "adding %i, replication %i    ", ntax - next_taxon, replication_no);
        } else {
          erase_progress(15, ERASE_STEP_BACK);
          print_text(stdout, "adding %i ", ntax - next_taxon);
        }
        std::fflush(stdout);
        progress_shown = true;
      } else {
        print_char(7, stdout);
      }
    }

    if (wagner_bound && wagner_bound < best) {
      status_flags &= ~has_current_tree;
      return -1;
    }

    // Insert: v takes the chosen node first and the new taxon second; the
    // former ancestor keeps the chosen node's sister first and v second.
    const int n = chosen;
    const int p = anc[n];
    const int sis = d1[p] == n ? d2[p] : d1[p];
    const int v = ++nodes;
    d1[v] = static_cast<int16_t>(n);
    d2[v] = static_cast<int16_t>(next_taxon);
    anc[v] = static_cast<int16_t>(p);
    anc[n] = static_cast<int16_t>(v);
    anc[next_taxon] = static_cast<int16_t>(v);
    d1[p] = static_cast<int16_t>(sis);
    d2[p] = static_cast<int16_t>(v);
    const int at = order_pos[p];
    for (int pos = order_len; pos > at; pos--) {
      order_list[pos] = order_list[pos - 1];
      order_pos[order_list[pos]] = static_cast<int16_t>(pos);
    }
    order_list[at] = static_cast<int16_t>(v);
    order_pos[v] = static_cast<int16_t>(at);
    ++order_len;
    update_sets(v, n, p, next_taxon, order_len);
    length = best;
    --next_taxon;
  }

  if (progress_shown) erase_progress(40, ERASE_WIPE);
  if (interrupted) {
    status_flags &= ~has_current_tree;
    return -1;
  }
  renumber_tree();
  length = tree_length();
  status_flags |= has_current_tree;
  return length;
}

// whennig [*][N] or whennig N*: N Wagner trees with random addition
// sequences (one in matrix order without N), keeping the shortest.
int cmd_whennig() {
  set_prompt("whennnig >");
  read_option();
  int option = option_char;
  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  if (store.ntrees >= store.maxtrees) return report_error(Err::StoreFull, store.ntrees);
  if (option && option != '*') return report_error(Err::WrongArgument);
  const int n = read_number();
  if (!option && n >= 0) {
    // The option may also follow the number ("whennig 10*"); read_number
    // has pushed back the character after the digits.
    current_char = ' ';
    read_option();
    option = option_char;
    if (option && option != '*') return report_error(Err::WrongArgument);
  }
  const bool use_bound = option == '*';
  if (n == 0) return 1;
  if (use_bound) print_text(stdout, "Abandoning wagner when previous length is exceeded (*)\n");

  const int reps = n > 0 ? n : 1;
  const int start = store.ntrees;
  const int saved_rseed = settings.rseed;
  const int saved_first_new = first_new_tree;
  const int reseed = random_draw();
  int best = -1;
  wagner_bound = 0;
  replication_no = 0;

  for (int k = 1; k <= reps; k++) {
    if (n > 0) {
      permute_taxa();
      replication_no = clamp_to_int16(k);
    }
    // Never 0, which would mean "the calendar time" to the builder and to
    // the next replication's permutation.
    int seed = random_draw();
    while (seed == 0) seed = random_draw();
    settings.rseed = seed;
    const int length = build_wagner();
    const bool interrupted = settings.break_mode == 2;
    first_new_tree = store.ntrees;
    if (!interrupted && length >= 0) {
      if (best < 0 || length == best) {
        put_tree(0);
        if (best < 0) {
          best = length;
          if (use_bound) wagner_bound = best;
        }
      } else if (length < best) {
        store.ntrees = start;
        first_new_tree = start;
        put_tree(0);
        best = length;
        if (use_bound) wagner_bound = best;
      }
      note_trees_changed();
    }
    if (n > 0) restore_taxa();
    if (settings.report && n > 0) {
      erase_progress(29, ERASE_STEP_BACK);
      if (length >= 0)
        print_text(stdout, "Replication %i, steps=%i        \n", k, length + matrix.uninformative_steps);
      else
        print_text(stdout, "Replication %i, abandoned       \n", k);
    }
    if (interrupted) break;
    if (k < reps && store.ntrees >= store.maxtrees) {
      erase_progress(27, ERASE_STEP_BACK);
      report_error(Err::StoreFull, store.ntrees);
      break;
    }
  }

  random_seed(static_cast<uint32_t>(reseed));
  wagner_bound = 0;
  replication_no = 0;
  settings.rseed = saved_rseed;
  first_new_tree = saved_first_new;

  // Store the new trees again (so each goes through the store's
  // normalisation) and drop those identical to an earlier new one.
  const int count = store.ntrees - start;
  for (int k = 0; k < count; k++) {
    get_tree(start);
    delete_tree(start);
    put_tree(0);
  }
  for (int i = start + 1; i < store.ntrees;) {
    bool dup = false;
    for (int j = start; j < i && !dup; j++) dup = same_tree(j, i) != 0;
    if (dup)
      delete_tree(i);
    else
      i++;
  }
  note_trees_changed();

  if (best >= 0) {
    get_tree(start);
    const int found = store.ntrees - start;
    if (output_to_file())
      print_text(out.output, "Wagner tree(s), steps=%i, %i trees found\n", best + matrix.uninformative_steps, found);
    erase_progress(32, ERASE_STEP_BACK);
    print_text(stdout, "Wagner tree(s), steps=%i, %i trees found\n", best + matrix.uninformative_steps, found);
  }
  return 1;
}
