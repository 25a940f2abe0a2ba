// Character settings: `ccode` and `ncode` set weights, activity and
// additivity, or list the settings as text that reads back as commands.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "io/session.h"
#include "matrix/commands.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/matrix.h"

namespace {

bool is_white(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Repeats until read_char reports a character, then takes it from current_char.
int next_char() {
  while (!read_char()) {
  }
  return current_char;
}

// The blank keeps current_char from still showing a character that is waiting to be read again.
void push_back(int c) {
  unread_char(c);
  current_char = ' ';
}

enum Activity { ACT_OFF, ACT_ACTIVE, ACT_INACTIVE };
enum Additivity { ADD_OFF, ADD_ADDITIVE, ADD_NONADDITIVE };

// The modes switched on so far in one command. A mode that is off leaves that setting of a
// character as it was. Weight needs -1 for off because 0 is a weight that can be set.
struct Modes {
  int weight = -1;  // -1: weight mode off
  Activity activity = ACT_OFF;
  Additivity additivity = ADD_OFF;
  bool any() const { return weight >= 0 || activity != ACT_OFF || additivity != ADD_OFF; }
};

// Set by apply and cleared at the start of each command; it decides whether cmd_ccode recomputes
// the statistics or prints the listing.
bool changed = false;

void apply(const Modes& m, int c) {
  if (m.weight >= 0) {
    chars.weight[c] = static_cast<int16_t>(m.weight);
    changed = true;
  }
  if (m.activity != ACT_OFF) {
    if (m.activity == ACT_INACTIVE) chars.flags[c] |= inactive;
    else chars.flags[c] &= static_cast<uint16_t>(~inactive);
    changed = true;
    note_matrix_changed();  // branches supported under poly may change
  }
  if (m.additivity != ADD_OFF) {
    if (m.additivity == ADD_NONADDITIVE) chars.flags[c] |= nonadditive;
    else chars.flags[c] &= static_cast<uint16_t>(~nonadditive);
    changed = true;
    // The steps in ref_steps depend on additivity, so the reference no longer holds. A new weight
    // keeps it: the counts are unweighted, and compute_char_stats multiplies them by the new
    // weight.
    status_flags &= ~ref_defined;
    note_matrix_changed();  // branches supported under poly may change
  }
}

// A character number; 0 (reported) when it is not a character.
int check_char(int n) {
  if (n < 0 || n >= matrix.nchar) {
    report_error(Err::WrongCharacter);
    print_text(stdout, "%i\n", n);
    return 0;
  }
  return 1;
}

// The character's name: the text before the first ";" of its names.
int name_length(const char* text) {
  const char* semi = std::strchr(text, ';');
  return semi ? static_cast<int>(semi - text) : static_cast<int>(std::strlen(text));
}

// Compares without regard to case, and a ? in the item stands for any one character. Without
// whole, the item need only be a beginning of the name: "wi?g" matches "Wing length" in ccode but
// not in ncode.
bool name_matches(const char* item, const char* name, int len, bool whole) {
  int k = 0;
  for (; item[k]; ++k) {
    if (k >= len) return false;
    int a = std::tolower(static_cast<unsigned char>(item[k]));
    int b = std::tolower(static_cast<unsigned char>(name[k]));
    if (a != '?' && a != b) return false;
  }
  return !whole || k == len;
}

// A name item whose first character is c.  0 after an error.
int name_item(int c, const Modes& m, bool ncode) {
  if (!matrix.names_defined) return report_error(Err::NoCharacterNames);
  if (c == '$') c = next_char();
  char typed[50];
  char item[50];
  int n = 0;
  while (!is_white(c) && c != '$' && c != ';') {
    // Characters past the 49th are read and dropped, so they cannot turn up as a further item.
    // typed keeps the underscores for the error message, while item gets blanks, as the names are
    // stored.
    if (n < 49) {
      typed[n] = static_cast<char>(c);
      item[n] = c == '_' ? ' ' : static_cast<char>(c);
      ++n;
    }
    c = next_char();
  }
  typed[n] = item[n] = 0;
  // A $ may close this name or open the next, so it goes back to read_items. In "$wing$ 5" the
  // second $ comes in here again, meets the blank and ends as an empty item, which the next line
  // accepts.
  if (c == '$' || c == ';') push_back(c);
  if (n == 0 || !m.any()) return 1;

  int found = 0;
  for (int ch = 0; ch < matrix.nchar; ++ch) {
    if (!chars.named[ch] || !chars.names[ch]) continue;
    const char* name = chars.names[ch];
    if (!name_matches(item, name, name_length(name), ncode)) continue;
    // ccode reports the characters found and, after the loop, the modes applied to them; ncode
    // stays silent on success.
    if (!ncode) print_text(stdout, found ? ", %i" : "chars. %i", ch);
    ++found;
    apply(m, ch);
  }
  if (!found) {
    print_text(stdout, "\n\n***found string: '%s'\n", typed);
    error_reset();
    print_text(stdout, "***No name matches string...\n");
    return 0;
  }
  if (!ncode) {
    print_text(stdout, ":");
    if (m.weight >= 0) print_text(stdout, " weighted,");
    if (m.activity == ACT_ACTIVE) print_text(stdout, " active,");
    if (m.activity == ACT_INACTIVE) print_text(stdout, " inactive,");
    if (m.additivity == ADD_ADDITIVE) print_text(stdout, " additive,");
    if (m.additivity == ADD_NONADDITIVE) print_text(stdout, " nonadditive,");
    print_text(stdout, "\n");
  }
  return 1;
}

// Reads what follows the "." of a range: the number of its last character,
// or nothing for the last character of the matrix.  0 after an error.
int read_range_end(int* last) {
  int d = next_char();
  if (!std::isdigit(d)) {
    // The last number must follow the dot directly: "3. 7" means 3 up to the end of the matrix,
    // and then character 7 as an item of its own.
    push_back(d);
    *last = matrix.nchar - 1;
    return 1;
  }
  unread_char(d);
  *last = read_number();
  return check_char(*last);
}

// Reads the items up to ";"; 0 after an error.
int read_items(bool ncode) {
  // Modes last from item to item until changed or cleared by *. With "/5 - 3.6 ] 8", characters 3
  // to 6 get weight 5 and become nonadditive, and 8 gets the same and also becomes inactive.
  Modes m;
  for (;;) {
    int c = next_char();
    if (is_white(c) || c == '=') continue;
    switch (c) {
      case ';':
        push_back(c);
        return 1;
      case '+': m.additivity = ADD_ADDITIVE; break;
      case '-': m.additivity = ADD_NONADDITIVE; break;
      case '[': m.activity = ACT_ACTIVE; break;
      case ']': m.activity = ACT_INACTIVE; break;
      case '*': m = Modes(); break;
      case '/': {
        int d = next_char();
        if (std::isdigit(d)) {
          unread_char(d);
          int w = read_number();
          if (w > 100) return report_error(Err::WeightAbove100);
          if (w < 0) {
            error_reset();
            print_text(stdout, "***Weights must lie between 0 and 100\n");
            return 0;
          }
          m.weight = w;
        } else {
          // A slash without a digit right after it means weight 1, so "/ 5" sets weight 1 and then
          // takes 5 as a character number.
          m.weight = 1;
          push_back(d);
        }
        break;
      }
      case '.': {
        int last;
        if (!read_range_end(&last)) return 0;
        // A dot with no number before it starts at character 0: ".7" covers 0 to 7, and a lone dot
        // covers the whole matrix.
        for (int ch = 0; ch <= last; ++ch) apply(m, ch);
        break;
      }
      default:
        if (std::isdigit(c)) {
          unread_char(c);
          int first = read_number();
          if (!check_char(first)) return 0;
          int last = first;
          if (current_char == '.') {
            next_char();  // the "." given back by read_number
            if (!read_range_end(&last)) return 0;
          }
          // A range may be given backwards; "9.4" is treated as "4.9".
          if (last < first) {
            int t = first;
            first = last;
            last = t;
          }
          for (int ch = first; ch <= last; ++ch) apply(m, ch);
        } else if (!name_item(c, m, ncode)) {
          return 0;
        }
        break;
    }
  }
}

}  // namespace

void ccode_listing(int ncode_form, int active_only) {
  FILE* o = out.output;
  if (o != stdout) print_text(o, ncode_form ? "\nncode\n" : "\nccode\n");
  print_text(o, "   ");
  // Counts the characters listed, not those of the matrix. If only character 1 is inactive, an
  // active-only listing numbers characters 0, 2 and 3 as 0, 1 and 2.
  int p = 0;
  for (int c = 0; c < matrix.nchar; ++c) {
    const uint16_t f = chars.flags[c];
    if (active_only && (f & inactive)) continue;
    const int w = chars.weight[c];
    int blanks = (c < 10) + (c < 100) + (w < 10) + (w < 100);
    for (int b = 0; b < blanks; ++b) print_char(' ', o);
    // Weight, additivity and activity are written out for each character, because modes carry over
    // when the text is read back.
    print_text(o, "/%i%c%c", w, (f & nonadditive) ? '-' : '+', (f & inactive) ? ']' : '[');
    if (!ncode_form) {
      print_text(o, "%i   ", p);
      if ((p + 1) % 6 == 0) print_text(o, "\n   ");
    } else {
      if (matrix.names_defined && chars.named[c] && chars.names[c]) {
        const char* name = chars.names[c];
        int len = name_length(name);
        print_text(o, "   ");
        // A blank would end the name on reading; name_item turns the underscore back into a blank.
        for (int k = 0; k < len; ++k) print_char(name[k] == ' ' ? '_' : name[k], o);
      } else {
        print_text(o, "   %i", p);
      }
      print_text(o, "\n   ");
    }
    ++p;
  }
  print_text(o, ";\n\np/;\n\n");
}

int cmd_ccode(int variant) {
  // The matrix writers add CODE_ACTIVE_ONLY (menosccode / menosncode) to
  // list the active characters only.
  const bool active_only = (variant & CODE_ACTIVE_ONLY) != 0;
  const bool ncode = (variant & CODE_WHOLE_NAMES) != 0;
  set_prompt(ncode ? "ncode >" : "ccode >");
  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  changed = false;
  // Items without any mode on change nothing, so "ccode 3;" prints the listing just as "ccode;"
  // does.
  int ok = read_items(ncode);
  // Settings changed before an error stay changed; the statistics follow
  // them at once.
  if (changed) compute_char_stats();
  else if (ok) ccode_listing(ncode, active_only);
  return ok;
}
