// The current tree and the trees held in memory.
#pragma once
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
};

struct TreeStore {
  uint16_t** trees;   // tree buffers of 2*ntax entries; index ntrees is the reserve slot
  int nbuffers;       // buffers obtained
  int ntrees;
  int maxtrees;
  int capacity;       // 100000 while no matrix is loaded
  int max_start_trees;
};

extern Tree tree;
extern TreeStore store;

constexpr uint16_t COLLAPSED_BIT = 0x8000;
constexpr uint16_t STORED_NODE_MASK = 0x3FFF;

void renumber_tree();
void store_collapsed();
int put_tree(int announce);
int get_tree(int n);
int delete_tree(int n);
int same_tree(int a, int b);
void save_tree();
void restore_tree();
int resize_store(int n);

// Created and released with the matrix (called by allocate_data/release_data).
int allocate_tree_arrays();
void release_tree_arrays();

int cmd_hold();  // hold and keep
int cmd_put();
int cmd_get();
int cmd_del();
