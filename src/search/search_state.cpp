#include "search/search_state.h"

int resume_tree = -1;
int in_search = 0;
int& searching = in_search;
