// State of the searches that outlives one command.
#pragma once

// Tree number at which an interrupted search would resume, or -1 (kept by
// the tree store, which forgets it when the trees it counts change).
extern int& resume_tree;
// Set while a search is in its swapping phase (1 while a swapper runs);
// store_collapsed then keeps the constraint marks (the flag is
// store.searching).  `searching` is the same flag under the name the
// swappers use.
extern int& in_search;
extern int& searching;
