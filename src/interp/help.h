// The help command: the built-in summaries (options, command list, scripting
// summary) and the sections of the documentation file rukt.doc.
#pragma once
#include <string>
#include <vector>

// The places the documentation file is looked for, in order: the current
// directory, then beside the program (its own directory, the build tree's
// docs/ and the installed share/doc/tavo/docs/).
std::vector<std::string> documentation_places();

int cmd_help();
