// The current tree, the canonical stored form of trees, and the store of
// trees held in memory.
#include "trees/tree_store.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "platform/saturate.h"

Tree tree = {};
TreeStore store = {nullptr, 0, 0, 0, NO_MATRIX_CAPACITY, 20, 0, -1, 0};
CollapseMarks collapse_marks = {nullptr, nullptr, nullptr};
int tree_buffer_limit = -1;
size_t tree_store_budget = 0;

namespace {

// Work arrays of one entry per node (plus the spare), created with the matrix.
int16_t* work_parent = nullptr;  // parent of each node, from the children arrays
int16_t* work_number = nullptr;  // new number of each node
int16_t* work_first = nullptr;   // children in the new numbering
int16_t* work_second = nullptr;
int16_t* work_heap = nullptr;    // nodes whose children are all numbered
uint8_t* work_count = nullptr;   // children numbered so far
uint8_t* work_collapsed = nullptr;
uint16_t* work_stored = nullptr;

int buffer_entries() { return 2 * matrix.ntax + 2; }

// Most buffers the budget allows (each also takes a pointer and the heap's
// own bookkeeping).
int budget_buffers() {
  const size_t budget = tree_store_budget ? tree_store_budget : system_memory_limit() / 2;
  const size_t per_buffer = sizeof(uint16_t*) + sizeof(uint16_t) * buffer_entries() + 16;
  const size_t n = budget / per_buffer;
  return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
}

// One more buffer, or nullptr when memory ran out or `limit` buffers are
// held already.
uint16_t* obtain_buffer(int limit) {
  if (tree_buffer_limit >= 0 && store.nbuffers >= tree_buffer_limit) return nullptr;
  if (store.nbuffers >= limit) return nullptr;
  return zeroed<uint16_t>(buffer_entries());
}

// Releases the buffers from index `keep` on.
void release_buffers_from(int keep) {
  while (store.nbuffers > keep) {
    --store.nbuffers;
    give_back(store.trees[store.nbuffers]);
  }
}

// Binary min-heap of node numbers, used to number the ready node with the
// lowest old number first.
int heap_size = 0;

void heap_push(int v) {
  int i = heap_size++;
  while (i > 0) {
    int up = (i - 1) / 2;
    if (work_heap[up] <= v) break;
    work_heap[i] = work_heap[up];
    i = up;
  }
  work_heap[i] = static_cast<int16_t>(v);
}

int heap_pop() {
  int top = work_heap[0];
  int last = work_heap[--heap_size];
  int i = 0;
  for (;;) {
    int c = 2 * i + 1;
    if (c >= heap_size) break;
    if (c + 1 < heap_size && work_heap[c + 1] < work_heap[c]) ++c;
    if (work_heap[c] >= last) break;
    work_heap[i] = work_heap[c];
    i = c;
  }
  if (heap_size > 0) work_heap[i] = static_cast<int16_t>(last);
  return top;
}

// Rewrites the slot at index ntrees (a plain copy of the ancestor array of the
// current tree) into canonical form.  use_marks: collapse the nodes that the
// poly setting and the unsupported marks say.
void canonical_store(int use_marks) {
  const int ntax = matrix.ntax;
  const int nodes = 2 * ntax - 1;
  const int root = tree.root;
  const int canon_root = 2 * ntax - 2;
  uint16_t* slot = store.trees[store.ntrees];

  for (int i = 0; i < nodes; ++i) {
    work_number[i] = -1;
    work_collapsed[i] = 0;
  }
  if (use_marks) {
    for (int i = ntax; i < nodes; ++i) {
      if (i == root) continue;
      int p = slot[i] & STORED_NODE_MASK;
      if (p == root) continue;  // the node below the root is always kept
      if (collapse_marks.unsupported[i] && !collapse_marks.constrained[i]) work_collapsed[i] = 1;
    }
  }

  for (int t = 0; t < ntax; ++t) work_number[t] = static_cast<int16_t>(t);
  work_number[root] = static_cast<int16_t>(canon_root);
  int next_supported = ntax;
  int next_collapsed = 2 * ntax - 3;
  for (int t = 1; t < ntax; ++t) {
    int node = slot[t] & STORED_NODE_MASK;
    while (node != root && work_number[node] < 0) {
      if (work_collapsed[node])
        work_number[node] = static_cast<int16_t>(next_collapsed--);
      else
        work_number[node] = static_cast<int16_t>(next_supported++);
      node = slot[node] & STORED_NODE_MASK;
    }
  }

  work_stored[0] = static_cast<uint16_t>(canon_root);
  for (int i = 1; i < nodes; ++i) {
    if (i == root || work_number[i] < 0) continue;
    uint16_t v = static_cast<uint16_t>(work_number[slot[i] & STORED_NODE_MASK]);
    if (work_collapsed[i]) v |= COLLAPSED_BIT;
    work_stored[work_number[i]] = v;
  }
  work_stored[canon_root] = static_cast<uint16_t>(canon_root + 1);
  std::memcpy(slot, work_stored, sizeof(uint16_t) * nodes);
}

// Nearest ancestor of node i in stored tree t that is not collapsed.
int supported_ancestor(const uint16_t* t, int i, int root) {
  int p = t[i] & STORED_NODE_MASK;
  while (p != root && (t[p] & COLLAPSED_BIT)) p = t[p] & STORED_NODE_MASK;
  return p;
}

}  // namespace

void report_store_limit() {
  print_text(stdout, "Memory limit reached: space for %i trees\n", store.capacity);
}

int allocate_tree_node_arrays() {
  const int n = 2 * matrix.ntax + 2;
  int16_t** arrays[] = {&tree.anc,     &tree.desc_first, &tree.desc_second, &tree.saved_first,
                        &tree.saved_second, &work_parent, &work_number,     &work_first,
                        &work_second,  &work_heap};
  for (int16_t** a : arrays) {
    *a = zeroed<int16_t>(n);
    if (!*a) return 0;
  }
  work_count = zeroed<uint8_t>(n);
  work_collapsed = zeroed<uint8_t>(n);
  work_stored = zeroed<uint16_t>(n);
  if (!work_count || !work_collapsed || !work_stored) return 0;
  tree.root = 2 * matrix.ntax - 2;
  tree.saved = 0;
  return 1;
}

int allocate_store_buffers() {
  // The store: 1001 buffers by default, or room for the trees asked for by
  // hold before the matrix was read, plus the reserve slot.
  const int asked = store.maxtrees;  // set by hold before the matrix was read
  const int limit = budget_buffers();
  int wanted = asked == 0 ? 1001 : sat_add(asked, 1);
  if (wanted > limit) wanted = limit;  // the budget's share is all the store gets
  store.trees = zeroed<uint16_t*>(wanted > 0 ? wanted : 1);
  if (!store.trees) return 0;
  store.nbuffers = 0;
  while (store.nbuffers < wanted) {
    uint16_t* b = obtain_buffer(limit);
    if (!b) {
      // Leave some memory for the rest of the program.
      release_buffers_from(store.nbuffers > 2 ? store.nbuffers - 2 : 0);
      break;
    }
    store.trees[store.nbuffers++] = b;
  }
  if (store.nbuffers < 1) return 0;
  store.capacity = store.nbuffers - 1;
  store.maxtrees = store.capacity < 50 ? store.capacity : 50;
  if (store.max_start_trees > store.capacity) store.max_start_trees = store.capacity;
  store.ntrees = 0;
  status_flags &= ~has_current_tree;
  note_trees_changed();
  if (asked > 0 && store.capacity < asked) report_store_limit();
  return 1;
}

int allocate_tree_arrays() { return allocate_tree_node_arrays() && allocate_store_buffers() ? 1 : 0; }

void release_store_buffers() {
  if (store.trees) {
    release_buffers_from(0);
    give_back(store.trees);
  }
  store.nbuffers = 0;
  store.ntrees = 0;
  store.maxtrees = 0;
  store.capacity = NO_MATRIX_CAPACITY;
  status_flags &= ~has_current_tree;
  note_trees_changed();
}

void release_tree_node_arrays() {
  int16_t** arrays[] = {&tree.anc,     &tree.desc_first, &tree.desc_second, &tree.saved_first,
                        &tree.saved_second, &work_parent, &work_number,     &work_first,
                        &work_second,  &work_heap};
  for (int16_t** a : arrays) give_back(*a);
  give_back(work_count);
  give_back(work_collapsed);
  give_back(work_stored);
  work_count = nullptr;
  work_collapsed = nullptr;
  work_stored = nullptr;
  tree.saved = 0;
  status_flags &= ~has_current_tree;
}

void release_tree_arrays() {
  release_store_buffers();
  release_tree_node_arrays();
}

void renumber_tree() {
  const int ntax = matrix.ntax;
  const int nodes = 2 * ntax - 1;
  const int old_root = tree.root;
  for (int i = ntax; i < nodes; ++i) {
    work_parent[tree.desc_first[i]] = static_cast<int16_t>(i);
    work_parent[tree.desc_second[i]] = static_cast<int16_t>(i);
    work_count[i] = 0;
  }
  heap_size = 0;
  for (int t = 0; t < ntax; ++t) {
    work_number[t] = static_cast<int16_t>(t);
    int p = work_parent[t];
    if (++work_count[p] == 2) heap_push(p);
  }
  int k = ntax;
  while (heap_size > 0) {
    int v = heap_pop();
    work_number[v] = static_cast<int16_t>(k++);
    if (v == old_root) continue;
    int p = work_parent[v];
    if (++work_count[p] == 2) heap_push(p);
  }
  for (int i = ntax; i < nodes; ++i) {
    int n = work_number[i];
    work_first[n] = work_number[tree.desc_first[i]];
    work_second[n] = work_number[tree.desc_second[i]];
  }
  for (int n = ntax; n < nodes; ++n) {
    tree.desc_first[n] = work_first[n];
    tree.desc_second[n] = work_second[n];
    tree.anc[work_first[n]] = static_cast<int16_t>(n);
    tree.anc[work_second[n]] = static_cast<int16_t>(n);
  }
  tree.root = nodes - 1;
  tree.anc[tree.root] = static_cast<int16_t>(tree.root + 1);
}

void store_collapsed(StoreMarks marks) {
  int use_marks = (status_flags & collapse_unsupported) != 0;
  if (!collapse_marks.mark) use_marks = 0;  // no length engine, no marks
  if (use_marks && marks == StoreMarks::Make) collapse_marks.mark();
  if (!store.searching && !(status_flags & constraints_in_force) && collapse_marks.constrained)
    std::memset(collapse_marks.constrained, 0, 2 * matrix.ntax - 1);
  canonical_store(use_marks);
}

void park_current_tree() {
  const int nodes = 2 * matrix.ntax - 1;
  uint16_t* slot = store.trees[store.ntrees];
  for (int i = 0; i < nodes; ++i) slot[i] = static_cast<uint16_t>(tree.anc[i]);
  canonical_store(0);
}

int put_tree(int announce, StoreMarks marks) {
  if (announce) {
    if (store.ntrees == store.maxtrees) return report_error(Err::StoreFull, store.ntrees);
    if (!(status_flags & has_current_tree)) return report_error(Err::NoCurrentTree);
    if (reading_keyboard()) print_text(stdout, "Stored as tree %i\n", store.ntrees);
  }
  const int nodes = 2 * matrix.ntax - 1;
  uint16_t* slot = store.trees[store.ntrees];
  for (int i = 0; i < nodes; ++i) slot[i] = static_cast<uint16_t>(tree.anc[i]);
  store_collapsed(marks);
  ++store.ntrees;
  note_trees_changed();
  return 1;
}

int get_tree(int n) {
  if (n < 0) {
    if (store.ntrees == 0) return report_error(Err::NoTrees);
    char text[40];
    std::snprintf(text, sizeof text, "get (0-%i): ", store.ntrees - 1);
    set_prompt(text);
    skip_blanks();
    if (!std::isdigit(current_char)) return 1;
    unread_char(current_char);
    n = read_number();
    if (n < 0 || n >= store.ntrees) return report_error(Err::OnlyTrees, store.ntrees);
    note_trees_changed();
    if (reading_keyboard()) print_text(stdout, "Getting tree %i...\n", n);
  }
  const int ntax = matrix.ntax;
  const int root = 2 * ntax - 2;
  const uint16_t* t = store.trees[n];
  for (int i = 0; i < root; ++i) tree.anc[i] = static_cast<int16_t>(t[i] & STORED_NODE_MASK);
  tree.root = root;
  tree.anc[root] = static_cast<int16_t>(root + 1);
  for (int i = ntax; i <= root; ++i) tree.desc_first[i] = -1;
  for (int i = 0; i < root; ++i) {
    int p = tree.anc[i];
    if (tree.desc_first[p] < 0)
      tree.desc_first[p] = static_cast<int16_t>(i);
    else
      tree.desc_second[p] = static_cast<int16_t>(i);
  }
  renumber_tree();
  status_flags |= has_current_tree;
  return 1;
}

int delete_tree(int n) {
  if (n < 0) {
    set_prompt("Tree to delete: ");
    skip_blanks();
    if (!std::isdigit(current_char)) return 1;
    unread_char(current_char);
    n = read_number();
    if (n < 0 || n >= store.ntrees) return report_error(Err::OnlyTrees, store.ntrees);
    if (reading_keyboard()) print_text(stdout, "Deleting tree %i...\n", n);
  }
  note_trees_changed();
  // The buffer of the deleted tree moves to the end, so that no tree is copied.
  uint16_t* gone = store.trees[n];
  for (int i = n; i < store.ntrees - 1; ++i) store.trees[i] = store.trees[i + 1];
  store.trees[store.ntrees - 1] = gone;
  --store.ntrees;
  if (n <= store.resume_tree) store.resume_tree = -1;
  return 1;
}

int same_tree(int a, int b) {
  const int root = 2 * matrix.ntax - 2;
  const uint16_t* ta = store.trees[a];
  const uint16_t* tb = store.trees[b];
  if (!(status_flags & collapse_unsupported)) {
    return std::memcmp(ta, tb, sizeof(uint16_t) * root) == 0 ? 1 : 0;
  }
  for (int i = 0; i < root; ++i) {
    bool ca = (ta[i] & COLLAPSED_BIT) != 0;
    bool cb = (tb[i] & COLLAPSED_BIT) != 0;
    if (ca != cb) return 0;
    if (ca) continue;
    if (supported_ancestor(ta, i, root) != supported_ancestor(tb, i, root)) return 0;
  }
  return 1;
}

void save_tree() {
  if (!(status_flags & has_current_tree)) return;
  const int nodes = 2 * matrix.ntax - 1;
  for (int i = matrix.ntax; i < nodes; ++i) {
    tree.saved_first[i] = tree.desc_first[i];
    tree.saved_second[i] = tree.desc_second[i];
  }
  tree.saved_root = tree.root;
  tree.saved = 1;
}

void restore_tree() {
  if (!tree.saved) return;
  const int nodes = 2 * matrix.ntax - 1;
  for (int i = matrix.ntax; i < nodes; ++i) {
    tree.desc_first[i] = tree.saved_first[i];
    tree.desc_second[i] = tree.saved_second[i];
    tree.anc[tree.desc_first[i]] = static_cast<int16_t>(i);
    tree.anc[tree.desc_second[i]] = static_cast<int16_t>(i);
  }
  tree.root = tree.saved_root;
  tree.anc[tree.root] = static_cast<int16_t>(tree.root + 1);
  status_flags |= has_current_tree;
}

int resize_store(int n) {
  if (n < 0) n = 0;
  if (n > 0x7FFFFFFD) n = 0x7FFFFFFD;
  if (n == store.capacity) {
    store.maxtrees = n;
    return 1;
  }
  if (n < store.capacity) {
    release_buffers_from(n + 2);
    resize_array(store.trees, static_cast<size_t>(n) + 2);
    store.capacity = n;
  } else {
    // Past the budget the array is only made as long as the buffers it can get.
    // The buffers already held always keep their places.
    const int limit = budget_buffers();
    size_t length = n + 2 > limit ? static_cast<size_t>(limit) : static_cast<size_t>(n) + 2;
    if (length < static_cast<size_t>(store.nbuffers)) length = static_cast<size_t>(store.nbuffers);
    if (resize_array(store.trees, length)) {
      while (static_cast<size_t>(store.nbuffers) < length) {
        uint16_t* b = obtain_buffer(limit);
        if (!b) break;
        store.trees[store.nbuffers++] = b;
      }
    }
    if (store.nbuffers == n + 2)
      store.capacity = n;
    else
      store.capacity = store.nbuffers >= 2 ? store.nbuffers - 2 : 0;
  }
  store.maxtrees = store.capacity;
  if (store.max_start_trees > store.capacity) store.max_start_trees = store.capacity;
  return 1;
}
