/*
 * Binds global references to tree store fields, so no copies need syncing.
 */
#include "search/search_state.h"

#include "trees/tree_store.h"

int& resume_tree = store.resume_tree;
int& in_search = store.searching;
int& searching = store.searching;
