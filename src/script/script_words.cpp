// The script words as the command loop meets them.
#include "script/script_words.h"

#include <cstring>

bool is_script_word(const char* w) {
  static const char* const words[] = {"if",     "ifnot", "var",    "set",        "loop",
                                      "endloop", "continue", "setloop", "end", "inform",
                                      "changetree", "else"};
  for (const char* s : words)
    if (std::strcmp(w, s) == 0) return true;
  return false;
}
