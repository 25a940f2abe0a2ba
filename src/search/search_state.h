// State shared by the searches and the tree store.
#pragma once

// Tree number at which an interrupted search would resume, or -1.
extern int resume_tree;
// Set while a search is in its swapping phase (1 while a swapper runs);
// store_collapsed then keeps the constraint marks.  `searching` is the same
// flag under the name the swappers use.
extern int in_search;
extern int& searching;
