// The tree report driver: option forms, the choice of trees, headings and
// paging of tplot, sv/ksv, fit, length, steps, cmp, change, apo and mono.
#include "support/report_driver.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "io/session.h"
#include "support/commands.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "support/apo_lists.h"
#include "support/char_reports.h"
#include "matrix/matrix.h"
#include "platform/console.h"
#include "support/consensus.h"
#include "support/constraints.h"
#include "support/diagrams.h"
#include "trees/tree_file.h"
#include "trees/tree_store.h"

namespace {

void suppress_timing() {
  if (settings.timing) settings.timing = 2;
}

bool have_current_tree() { return (status_flags & has_current_tree) != 0; }

// Waits for a key before a tree when paging is on; false for 'x' or Ctrl-C.
bool pause_before_tree() {
  print_text(stdout, "press key...\b\b\b\b\b\b\b\b\b\b\b\b\b");
  int k = key_press();
  print_text(stdout, "            \b\b\b\b\b\b\b\b\b\b\b\b\b");
  return k != 'x' && k != 'X' && !key_was_interrupt();
}

// The character argument of change: a number, a name, or nothing.  Returns
// false after an error.
bool read_change_argument(int* argument) {
  int n = read_number();
  if (n >= 0) {
    if (n >= matrix.nchar) {
      report_error(Err::WrongCharacter);
      print_text(stdout, "%i\n", n);
      return false;
    }
    *argument = n;
    return true;
  }
  if (current_char == ';') {
    *argument = CHANGE_ALL;
    return true;
  }
  if (!matrix.names_defined) {
    report_error(Err::NoCharacterNames);
    return false;
  }
  // The name: up to 24 characters up to the next blank, '_' standing for a
  // blank; a ';' ends it and is left for the end of the command.
  if (!read_char()) return false;
  if (current_char == '$' && !read_char()) return false;
  int len = 0;
  while (len < 24 && current_char != ' ' && current_char != '\t' && current_char != '\n' &&
         current_char != ';') {
    word[len++] = static_cast<char>(current_char == '_' ? ' ' : current_char);
    if (!read_char()) return false;
  }
  word[len] = 0;
  *argument = CHANGE_BY_NAME;
  return true;
}

}  // namespace

bool report_one_tree(int kind, int argument) {
  switch (kind) {
    case REPORT_PLOT:
      plot_tree(tree.root, LABEL_NONE, COLLAPSE_FROM_POLY);
      return true;
    case REPORT_SAVE: return write_tree(MARKS_FROM_POLY) == 1;
    case REPORT_FIT: report_fit(); return true;
    case REPORT_LENGTH: report_length(); return true;
    case REPORT_COMPARE: compare_with_ref(); return true;
    case REPORT_APO: list_apomorphies(-1, 1, 0); return true;
    case REPORT_CHANGE: report_changes(argument); return true;
    case REPORT_STEPS: report_steps(); return true;
    case REPORT_MONO: return report_monophyly();
    default: return true;
  }
}

void report_trees(int kind, const char* command) {
  // 1. cmp needs a reference tree before anything is read.
  if (kind == REPORT_COMPARE && !(status_flags & ref_defined)) {
    report_error(Err::NoReferenceTree);
    return;
  }
  // 2. Prompt and option.
  char text[64];
  std::snprintf(text, sizeof text, "%s >", command);
  set_prompt(text);
  // sv and ksv may take a tree file's name after the option.
  if (kind == REPORT_SAVE) {
    if (!read_file_option()) return;
  } else {
    read_option();
  }
  int opt = option_char;
  int argument = 0;

  // 3. sv[ and sv]: taxa by name or by number from now on.
  if (kind == REPORT_SAVE && (opt == '[' || opt == ']')) {
    set_save_names(opt == '[' ? 1 : 0);
    return;
  }

  // 4. change with * / = [ ]
  if (kind == REPORT_CHANGE && opt && std::strchr("*/=[]", opt)) {
    int form = opt;
    if (opt == '*') {
      if (store.ntrees == 0) {
        report_error(Err::NoTrees);
        return;
      }
      if (!read_char()) return;
      skip_blanks();
      form = current_char;
    } else if (!have_current_tree()) {
      report_error(Err::NoCurrentTree);
      return;
    }
    if (form == '/' || form == '=') {
      option_char = form;
      change_command(opt == '*' ? 1 : 0);
      return;
    }
    if (form == '[' || form == ']') {
      show_states(form == ']' ? 1 : 0);
      return;
    }
    // Only after '*': the character is given back to the argument reader.
    unread_char(current_char);
    current_char = ' ';
  }

  // 5. $ starts a character name.
  if (opt == '$') {
    opt = option_char = 0;
    if (!matrix.names_defined) {
      report_error(Err::NoCharacterNames);
      return;
    }
    unread_char('$');
    current_char = ' ';
  }

  // 6. sv= and sv+ only open the tree file.
  if (kind == REPORT_SAVE && (opt == '=' || opt == '+')) {
    open_tree_file(opt);
    return;
  }

  // 7. apo forms across trees, and a clade number after apo.
  bool clade = false;
  if (kind == REPORT_APO) {
    if (opt == '=') {
      compare_apomorphies();
      return;
    }
    if (opt == '/' || opt == '-') {
      common_apomorphies();
      return;
    }
    if (opt == 0) {
      if (!read_char()) return;
      clade = std::isdigit(current_char) != 0;
      unread_char(current_char);
      current_char = ' ';
    }
  }

  // 8. The character argument of change.
  if (kind == REPORT_CHANGE && !read_change_argument(&argument)) return;

  // 9. Every tree in memory.
  if (opt == '*') {
    bool had_current = have_current_tree();
    if (had_current) park_current_tree();
    if (store.ntrees == 0) {
      report_error(Err::NoTrees);
      return;
    }
    const bool paging = out.output == stdout && settings.pause_mode && kind != REPORT_SAVE;
    for (int i = 0; i < store.ntrees; ++i) {
      get_tree(i);
      if (paging && !pause_before_tree()) break;
      if (kind != REPORT_SAVE) print_text(out.output, "Tree %i, ", i);
      if (!report_one_tree(kind, argument)) {
        suppress_timing();
        break;
      }
      if (kind == REPORT_SAVE && i == 0)
        print_text(stdout, "saving %i memory trees...\n", store.ntrees);
    }
    if (had_current) get_tree(store.ntrees);
    else note_trees_changed();
    return;
  }

  // 10. apo+ and apo[ draw character support.
  if (kind == REPORT_APO && (opt == '+' || opt == '[')) {
    if (opt == '+') plot_changes();
    else plot_common_changes();
    return;
  }

  // 11. Option '/', or a clade number after apo.
  if (opt == '/' || clade) {
    if (kind == REPORT_SAVE) {
      if (!close_tree_file()) suppress_timing();
      return;
    }
    if (clade) {
      if (!have_current_tree()) {
        report_error(Err::NoCurrentTree);
        return;
      }
      set_prompt("Clade number:");
      skip_blanks();
      if (!std::isdigit(current_char)) return;
      unread_char(current_char);
      current_char = ' ';
      int n = read_number();
      if (n >= 2 * matrix.ntax - 2) {
        report_error(Err::LargestNode, matrix.ntax);
        return;
      }
      // The node below the root shares its branch with the outgroup.
      if (n == 2 * matrix.ntax - 3) n = 0;
      list_apomorphies(n, 1, 0);
    }
    return;
  }

  // 12. The current tree.
  if (opt == 0 && !have_current_tree()) {
    report_error(Err::NoCurrentTree);
    return;
  }
  if (opt != 0) return;
  if (kind != REPORT_SAVE) print_text(out.output, "Current, ");
  bool ok = report_one_tree(kind, argument);
  if (kind == REPORT_SAVE) {
    if (ok) print_text(stdout, "saving current tree...\n");
    else suppress_timing();
  }
}

int tree_report(int kind) {
  static const char* const names[] = {"tplot", "sv", "fit", "length", "", "cmp", "apo", "change", "mono", "steps"};
  report_trees(kind, names[kind]);
  return 1;
}

int save_trees(int variant) {
  const uint32_t saved = status_flags & collapse_unsupported;
  if (variant == SAVE_COLLAPSED) status_flags |= collapse_unsupported;
  else status_flags &= ~collapse_unsupported;
  report_trees(REPORT_SAVE, variant == SAVE_COLLAPSED ? "ksv" : "sv");
  status_flags = (status_flags & ~collapse_unsupported) | saved;
  return 1;
}
