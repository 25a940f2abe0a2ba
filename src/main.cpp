#include "interp/command_loop.h"

int main(int argc, char** argv) { run_program(argc, argv); }
