// The current tree and the trees held in memory.
#pragma once
#include <cstddef>
#include <cstdint>

// The current (working) tree.  Arrays hold one entry per node plus a spare.
struct Tree {
  int16_t* anc;
  int16_t* desc_first;
  int16_t* desc_second;
  int root;
  int16_t* saved_first;   // copy made by save_tree
  int16_t* saved_second;
  int saved;              // the copy holds a tree
  int saved_root;         // root of the saved copy
};

struct TreeStore {
  uint16_t** trees;   // tree buffers of 2*ntax entries; index ntrees is the reserve slot
  int nbuffers;       // buffers obtained
  int ntrees;
  int maxtrees;
  int capacity;       // 100000 while no matrix is loaded
  int max_start_trees;
  // Change counter: moves on every change of the stored trees or the
  // current tree.  Results computed from the trees (the consensus cache)
  // remember its value and hold while it is unchanged.
  uint32_t changes;
  // Tree number at which an interrupted search would resume, or -1.  Kept
  // here because deleting a tree at or before it, or holding fewer trees,
  // makes it meaningless (search_state.h names it resume_tree).
  int resume_tree;
  // Set while a search is in its swapping phase: storing then keeps the
  // constraint marks (search_state.h names it in_search and searching).
  int searching;
};

// The collapse marks of the current tree, which the store collapses by when
// poly is on and the tree file writes.  The length engine computes them: it
// hands its arrays and its marking routine over when its arrays are made
// and takes them back when they are released (all null without it).
struct CollapseMarks {
  int16_t* unsupported;   // per node: 1 the branch below it has no support
  uint8_t* constrained;   // per node: 1 a monophyly constraint keeps it
  void (*mark)();         // fills `unsupported` for the current tree
};
extern CollapseMarks collapse_marks;

extern Tree tree;
extern TreeStore store;

// Notes a change of the stored trees or of the current tree.  The store's
// own routines (put_tree, delete_tree, the clade moves, ...) do it; code that
// edits the trees' arrays directly calls it.
inline void note_trees_changed() { ++store.changes; }
// Sets the number of stored trees (dropping those past n, or counting one
// just written into the buffer at index ntrees) and notes the change.
inline void set_tree_count(int n) {
  store.ntrees = n;
  ++store.changes;
}

constexpr uint16_t COLLAPSED_BIT = 0x8000;
constexpr uint16_t STORED_NODE_MASK = 0x3FFF;
// Capacity of the store while no matrix is loaded (only a ceiling).
constexpr int NO_MATRIX_CAPACITY = 100000;


// For tests: when not negative, no more than this many tree buffers can be
// held at once (obtaining one more fails as if memory had run out).
extern int tree_buffer_limit;
// Most bytes the store's buffers and pointer array may take; 0 (the start
// value) takes half of what the system can give (system_memory_limit), so
// that the rest of the program keeps room to work however much `hold` asks
// for.  Going past the budget counts as memory running out; it also keeps a
// system that promises memory it cannot deliver from ending the program
// when millions of trees are asked for.  Tests set a budget of their own.
extern size_t tree_store_budget;

void renumber_tree();
// Whether the collapse marks of a tree about to be stored are still to be
// made, or were already filled by the caller (branch_unsupported for that
// tree), so that the store uses them as they are.
enum class StoreMarks { Make, Ready };
// Stores the tree whose parents are in the next slot, collapsed by the
// marks when collapsing is on.
void store_collapsed(StoreMarks marks = StoreMarks::Make);
int put_tree(int announce, StoreMarks marks = StoreMarks::Make);
int get_tree(int n);
int delete_tree(int n);
int same_tree(int a, int b);
void save_tree();
void restore_tree();
int resize_store(int n);
// Tells that memory (or the store's budget) ran out before the trees asked
// for: "Memory limit reached: space for %i trees" with the capacity.
void report_store_limit();

// Parks the current tree in the reserve slot (index ntrees, not counted), in
// canonical form without collapsing; get_tree(store.ntrees) brings it back.
void park_current_tree();

// Created and released with the matrix: two entries of the storage table
// (interp/storage.h), the per-node arrays with the other matrix-sized arrays
// and the store's buffers last, so that a large store cannot leave the rest
// without memory.  When the store gets fewer trees than hold asked for before
// the matrix was read, it says so.  allocate_tree_arrays and
// release_tree_arrays do both steps.
int allocate_tree_node_arrays();
void release_tree_node_arrays();
int allocate_store_buffers();
void release_store_buffers();
int allocate_tree_arrays();
void release_tree_arrays();

int cmd_hold(int variant);  // hold and keep: HoldVariant (io/command_variants.h)
int cmd_put();
int cmd_get();
int cmd_del();
