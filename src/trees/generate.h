// `generate`: characters simulated along the current tree, written as an
// `xread` command text that can be read back as a command file.
#pragma once
#include <cstdint>

// The longest simulation one command makes: as many characters as a
// matrix may have, so that the text reads back.
constexpr int GENERATE_MAX_CHARS = 32767;

// One character along the tree whose parents are `anc` (every node's parent
// numbered above it, the root `root`): the root gets state 0, and every
// other node, from root-1 down to 0, its parent's state, replaced with
// probability p% by a state drawn from 0..nstates-1 (which may be the same).
// states[x] receives the state of node x.  Draws from the program's
// generator as it stands.
void generate_character(const int16_t* anc, int root, int p, int nstates, uint8_t* states);

// Simulates n characters of `nstates` states with p% change along the
// current tree (draws as they stand) and writes the xread text, followed by
// the commands that make the characters nonadditive and close the command
// file, to the current output.  The matrix is not touched.  0 when memory
// ran out (reported), else 1.
int write_generated_matrix(int p, int n, int nstates);
