// `generate`: simulates characters along the current tree and writes them
// as a matrix text to the current output.  The states are built in a block
// of their own for the length of the command, so that neither the entries
// nor the node rows of the loaded matrix change, and so that more
// characters than the loaded matrix has can be generated.
#include "trees/generate.h"
#include "trees/commands.h"

#include <cstddef>
#include <cstdint>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "platform/console.h"
#include "trees/tree_store.h"

namespace {
int ignore_rest() {
  if (current_char != ';') skip_to_semicolon();
  return 0;
}
}  // namespace

void generate_character(const int16_t* anc, int root, int p, int nstates, uint8_t* states) {
  states[root] = 0;
  for (int x = root - 1; x >= 0; --x) {
    states[x] = states[anc[x]];
    if (random_draw() % 100 < p) states[x] = static_cast<uint8_t>(random_draw() % nstates);
  }
}

int write_generated_matrix(int p, int n, int nstates) {
  const int ntax = matrix.ntax;
  const size_t cells = static_cast<size_t>(n) * static_cast<size_t>(ntax);
  // The states of every node for the character being made, then the
  // taxa's digits, one row of n per taxon.
  uint8_t* column = zeroed<uint8_t>(static_cast<size_t>(tree.root) + 1);
  char* rows = zeroed<char>(cells);
  if (!column || !rows) {
    give_back(column);
    give_back(rows);
    error_reset();
    print_text(stdout, "***Not enough memory to generate %i characters\n", n);
    return 0;
  }
  for (int c = 0; c < n; ++c) {
    generate_character(tree.anc, tree.root, p, nstates, column);
    for (int t = 0; t < ntax; ++t) rows[static_cast<size_t>(t) * static_cast<size_t>(n) + static_cast<size_t>(c)] = static_cast<char>('0' + column[t]);
  }
  FILE* o = out.output;
  print_text(o, "\nxread \n'%i-state data generated with p of change = %i%%'\n%i %i", nstates, p, n, ntax);
  for (int t = 0; t < ntax; ++t)
    print_text(o, "\n%-10s  %.*s", matrix.taxon_names[t], n, rows + static_cast<size_t>(t) * static_cast<size_t>(n));
  print_text(o, "\n;\ncc-.;\nproc/;\n");
  give_back(column);
  give_back(rows);
  return 1;
}

int cmd_generate() {
  random_seed(static_cast<uint32_t>(clock_seconds()));
  set_prompt("p/nchar/nstates >");
  if (!(status_flags & has_current_tree)) {
    error_reset();
    print_text(stdout, "***Generate needs a current tree...\n");
    return 0;
  }
  // The returns without an error report leave no number of the command
  // to be read as the next command.
  const int p = read_number();
  if (p < 1) return ignore_rest();
  if (p > 100) {
    print_text(stdout, "***Max. p of change is 100...\n");
    return ignore_rest();
  }
  const int n = read_number();
  if (n < 0) return ignore_rest();
  int nstates = read_number();
  if (nstates < 2) nstates = 2;
  if (nstates > 10) {
    error_reset();
    print_text(stdout, "***Max. number of states is 10\n");
    return 0;
  }
  if (n > GENERATE_MAX_CHARS) {
    error_reset();
    print_text(stdout, "***Max. number of characters is %i\n", GENERATE_MAX_CHARS);
    return 0;
  }
  return write_generated_matrix(p, n, nstates);
}
