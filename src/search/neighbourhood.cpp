// Neighbourhoods of the multiple swappers: the `nighbor` command and the
// node distance table of the current tree.
#include <cstring>

#include "io/output.h"
#include "io/reader.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "search/multi_swap.h"
#include "trees/tree_store.h"

MultiSwapSettings multi_settings = {0, 0, 0};
NodeDistance node_distance = {nullptr, 0};

int make_node_distance() {
  const int size = 2 * matrix.ntax;
  if (node_distance.table && node_distance.size == size) return 1;
  give_back(node_distance.table);
  node_distance.size = 0;
  if (size <= 0) return 0;
  node_distance.table = zeroed<int16_t>(static_cast<size_t>(size) * static_cast<size_t>(size));
  if (!node_distance.table) return 0;
  node_distance.size = size;
  return 1;
}

void fill_node_distance() {
  // A walk from every node over the branches of the tree: the distance in
  // branches minus one, 0 for the node itself.
  const int nodes = 2 * matrix.ntax - 1;
  const int size = node_distance.size;
  const int16_t* anc = tree.anc;
  const int16_t* d1 = tree.desc_first;
  const int16_t* d2 = tree.desc_second;
  const int ntax = matrix.ntax;
  const int root = tree.root;
  // Each row is its own set of visited marks (-1: not reached yet); the
  // queue of the walk is the spare last row of the table.
  int16_t* queue = node_distance.table + static_cast<size_t>(nodes) * size;
  for (int from = 0; from < nodes; from++) {
    int16_t* row = node_distance.table + static_cast<size_t>(from) * size;
    for (int v = 0; v < nodes; v++) row[v] = -1;
    int head = 0, tail = 0;
    row[from] = 0;
    queue[tail++] = static_cast<int16_t>(from);
    while (head < tail) {
      const int v = queue[head++];
      // Branches from v: its ancestor and its descendants.
      int next[3];
      int nn = 0;
      if (v != root) next[nn++] = anc[v];
      if (v >= ntax) {
        next[nn++] = d1[v];
        next[nn++] = d2[v];
      }
      for (int j = 0; j < nn; j++) {
        const int w = next[j];
        if (w < 0 || w >= nodes || row[w] >= 0) continue;
        // Branches on the path minus one; neighbours of `from` are at 0.
        row[w] = static_cast<int16_t>(v == from ? 0 : row[v] + 1);
        queue[tail++] = static_cast<int16_t>(w);
      }
    }
  }
}

int cmd_nighbor() {
  set_prompt("Neighborhood: ");
  read_option();
  const int opt = option_char;
  const long long limit = 2LL * matrix.ntax;
  if (opt == '-') {
    multi_settings.neighbourhood = 0;
    multi_settings.clip_neighbourhood = 0;
    print_text(stdout, "No neighborhood defined (swapping freely)\n");
    return 1;
  }
  if (opt && opt != '*') return report_error(Err::WrongArgument);
  if (opt == '*') current_char = ' ';
  const int n = read_number();
  int16_t& target = opt == '*' ? multi_settings.clip_neighbourhood : multi_settings.neighbourhood;
  if (n >= 0) target = (n <= 1 || n > limit) ? 0 : static_cast<int16_t>(n);
  if (!multi_settings.neighbourhood && !multi_settings.clip_neighbourhood) {
    print_text(stdout, "No neighborhood defined (swapping freely)\n");
    return 1;
  }
  if (!make_node_distance()) {
    error_reset();
    print_text(stdout, "***Not enough memory to define neighborhood...\n");
    return 0;
  }
  if (multi_settings.neighbourhood) print_text(stdout, "Neighborhood=%i\n", multi_settings.neighbourhood);
  if (multi_settings.clip_neighbourhood)
    print_text(stdout, "Clip neighborhood=%i\n", multi_settings.clip_neighbourhood);
  return 1;
}
