// The commands hold, keep, put, get and del.
#include <cctype>
#include <cstdio>

#include "io/command_variants.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "trees/tree_store.h"

namespace {

// After skip_blanks: reads a number when the character in hand is a digit;
// -1 otherwise.
int number_in_hand() {
  if (!std::isdigit(current_char)) return -1;
  // The digit goes back to the input so that read_number sees the whole number, first digit
  // included.
  unread_char(current_char);
  return read_number();
}

int keep_trees() {
  set_prompt("trees to keep: ");
  skip_blanks();
  int n = number_in_hand();
  // A count above the number stored is clipped to it, so keep can only shorten the store; without
  // a number (-1) nothing is dropped.
  if (n >= 0) {
    set_tree_count(n < store.ntrees ? n : store.ntrees);
  }
  print_text(stdout, "%i trees in memory\n", store.ntrees);
  return 1;
}

}  // namespace

int cmd_hold(int variant) {
  if (variant == HOLD_KEEP_FIRST) return keep_trees();
  set_prompt("Max. trees: ");
  skip_blanks();
  int mode = 0;
  if (current_char == '/' || current_char == '+') {
    mode = current_char;
    if (!read_char()) return 0;
    skip_blanks();
  }
  if (current_char == '*') {
    store.maxtrees = store.capacity;
  } else {
    int n = number_in_hand();
    if (n >= 0) {
      if (mode == '/') {
        store.max_start_trees = n < store.capacity ? n : store.capacity;
      } else {
        // The number counts from the trees already held: with 10 stored, "+5" gives a limit of 15.
        // Testing against the difference first avoids signed overflow and caps the sum at
        // 0x7FFFFFFF.
        if (mode == '+') n = n > 0x7FFFFFFF - store.ntrees ? 0x7FFFFFFF : store.ntrees + n;
        // The store is resized only once a matrix is loaded; before that the limit is just clipped
        // to the present capacity.
        if (status_flags & matrix_loaded) {
          resize_store(n);
          // Memory (or the store's share of it) ran out before n trees.
          if (store.capacity < n) report_store_limit();
        } else
          store.maxtrees = n < store.capacity ? n : store.capacity;
        // Trees beyond a lowered limit are dropped: with 50 stored, a limit of 20 leaves 20.
        if (store.ntrees > store.maxtrees) {
          set_tree_count(store.maxtrees);
        }
      }
    }
  }
  if (mode == '/')
    print_text(stdout, "Max. starting trees=%i\n", store.max_start_trees);
  else if (mode == '+')
    print_text(stdout, "Max. trees=%i (space for %i extra trees)\n", store.maxtrees,
               store.maxtrees - store.ntrees);
  else
    print_text(stdout, "Max. trees=%i\n", store.maxtrees);
  // A resume position above the new limit is cancelled; -1 means none.
  if (store.maxtrees < store.resume_tree) store.resume_tree = -1;
  return 1;
}

int cmd_put() { return put_tree(1); }
int cmd_get() { return get_tree(-1); }
int cmd_del() { return delete_tree(-1); }
