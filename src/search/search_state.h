// State shared by the searches and the tree store.
#pragma once

// Tree number at which an interrupted search would resume, or -1.
extern int resume_tree;
// Set while a search is in its swapping phase (constraint marks are kept).
extern int in_search;
