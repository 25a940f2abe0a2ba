// var and set: naming and listing the user variables, and giving them the
// value of one expression or of two combined by one operator.
#include <climits>
#include <cstring>

#include "io/output.h"
#include "io/reader.h"
#include "platform/alloc.h"
#include "script/expressions.h"
#include "script/script_commands.h"

namespace {

// Names, lists and assigns the numbered user variables. var either names them or prints them as
// numbers or sets, while set finds its target by number or name, reads one or two operands through
// read_value and stores the result last, so a failed set leaves the variable as it was. Both
// commands read names with read_name_from, so an overlong name is cut in the same way when it is
// given and when it is looked up.
constexpr int NAME_MAX_CHARS = 49;

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n'; }

// Reads a name: the characters up to a blank or ";", starting with
// `first` (already read).  Characters past NAME_MAX_CHARS are dropped.
// Returns the character that ended the name, or -1 when the input ended.
int read_name_from(int first, char* name) {
  // The first character is stored untested, so callers must rule out a blank or ";" beforehand.
  // Characters that no longer fit are still consumed, which keeps the tail of a long name from
  // being read as the next argument.
  int n = 0;
  int c = first;
  for (;;) {
    if (n < NAME_MAX_CHARS) name[n++] = static_cast<char>(c);
    if (!read_char()) {
      name[n] = 0;
      return -1;
    }
    c = current_char;
    if (is_blank(c) || c == ';') break;
  }
  name[n] = 0;
  return c;
}

void print_set_members(int32_t value) {
  for (int b = 0; b <= 30; ++b) {
    // Stops once the bit exceeds the value: 10 prints "1 3 " and ends at bit 4, since 16 > 10.
    // Zero and negative values stop at bit 0 and print nothing.
    if ((1LL << b) > static_cast<long long>(value)) break;
    if (value & (1 << b)) print_text(out.output, "%i ", b);
  }
}

void list_variable(int n, bool as_set) {
  const char* name = user_var_names[n];
  if (as_set) {
    if (name) print_text(out.output, "Variable %i (%s): {", n, name);
    else print_text(out.output, "Variable %i: {", n);
    print_set_members(user_vars[n]);
    print_text(out.output, "}\n");
    return;
  }
  if (name) print_text(out.output, "Variable %i (%s): %i\n", n, name, user_vars[n]);
  else print_text(out.output, "Variable %i: %i\n", n, user_vars[n]);
}

// var = N name [N name ...]: names variables, "+" for the one after the
// last named.
int name_variables() {
  ResetWatch watch;
  for (;;) {
    int n = read_number();
    if (watch.fired()) return 0;
    // Without a number, only "+" continues the list. Any other character goes back to the input
    // and ends the command successfully.
    if (n < 0) {
      const int c = next_nonblank();
      if (c < 0) return 0;
      if (c != '+') {
        give_back_char(c);
        return 1;
      }
      n = var_naming.last_named + 1;
    }
    if (n >= NUM_USER_VARS) {
      error_reset();
      print_text(stdout, "***Only %i user variables...\n", NUM_USER_VARS);
      return 0;
    }
    int c = next_nonblank();
    if (c < 0) return 0;
    if (c == ';') return 1;
    char name[NAME_MAX_CHARS + 1];
    const int ended = read_name_from(c, name);
    if (watch.fired()) return 0;
    const int other = find_user_var(name);
    // Giving a variable the name it already has is allowed, but a name held by another one is
    // refused, so that a lookup by name stays unambiguous.
    if (other >= 0 && other != n) {
      error_reset();
      print_text(stdout, "***Variable %i is already named '%s'...\n", other, name);
      return 0;
    }
    // The copy is made before the old name is released, so running out of memory leaves the old
    // name in place.
    char* copy = text_copy(name);
    if (!copy) {
      error_reset();
      print_text(stdout, "***Not enough memory to store name '%s' for varibale %i\n", name, n);
      return 0;
    }
    give_back(user_var_names[n]);
    user_var_names[n] = copy;
    if (inform) print_text(stdout, "Variable %i: %s\n", n, copy);
    var_naming.last_named = n;
    if (ended == ';') return 1;
  }
}

// One value of set: an optional "-", then an expression.  False after a
// failure (reported).
bool read_value(int set_var, int64_t& value) {
  ResetWatch watch;
  const int c = next_nonblank();
  if (c < 0) return false;
  // The sign is separate from the operator of set: in "5 - -2" the first "-" is the operator, the
  // second is taken here, and the result is 7.
  const bool negative = c == '-';
  if (!negative) give_back_char(c);
  else current_char = ' ';
  const int v = eval_term();
  if (watch.fired()) return false;
  if (!expr_ok) {
    error_reset();
    return false;
  }
  value = v;
  if (negative) {
    // The negated value would fit the 64 bits of value but not an int, so it is refused even where
    // a second operand could bring the result back into range.
    if (v == INT_MIN) {
      error_reset();
      print_text(stdout, "***Result out of range (set %i -%i)\n", set_var, v);
      return false;
    }
    value = -value;
  }
  return true;
}

}  // namespace

int cmd_var() {
  set_prompt("var >");
  read_option();
  const int option = option_char;
  if (option == '=') return name_variables();
  ResetWatch watch;
  const int n = read_number();
  if (watch.fired()) return 0;
  const bool as_set = option == '/';
  // A missing number arrives as a negative n and, like one that is too large, lists all the
  // variables.
  if (n >= 0 && n < NUM_USER_VARS) {
    list_variable(n, as_set);
  } else {
    for (int i = 0; i < NUM_USER_VARS; ++i) list_variable(i, as_set);
  }
  return 1;
}

int cmd_set() {
  set_prompt("set >");
  ResetWatch watch;
  int n = read_number();
  if (watch.fired()) return 0;
  // No number means that the target is given by name. A ";" in place of the name or right after it
  // leaves no value to assign, which is a syntax error.
  if (n < 0) {
    const int c = next_nonblank();
    if (c < 0) return 0;
    char name[NAME_MAX_CHARS + 1] = "";
    const int ended = c == ';' ? ';' : read_name_from(c, name);
    if (watch.fired()) return 0;
    if (ended == ';') {
      error_reset();
      print_text(stdout, "***Error in syntaxis for 'set'\n");
      return 0;
    }
    n = find_user_var(name);
    if (n < 0) {
      error_reset();
      print_text(stdout, "***No variable named '%s'...\n", name);
      return 0;
    }
  }
  if (n >= NUM_USER_VARS) {
    error_reset();
    print_text(stdout, "***Only user variables are 0-%i...\n", NUM_USER_VARS - 1);
    return 0;
  }
  int64_t a = 0;
  if (!read_value(n, a)) return 0;
  // The operator, after a "]" and blanks.
  int c;
  do {
    if (!read_char()) return 0;
    c = current_char;
  } while (is_blank(c) || c == ']');
  int64_t result = a;
  // The test for zero is needed because strchr also finds the terminating null of its string,
  // which would make a null character pass as an operator.
  if (c && std::strchr("+-*/|&", c)) {
    int64_t b = 0;
    if (!read_value(n, b)) return 0;
    bool defined = true;
    // Both operands lie within the range of int, so even the largest product, 2^62, fits in 64
    // bits and the range can be checked afterwards.
    switch (c) {
      case '+': result = a + b; break;
      case '-': result = a - b; break;
      case '*': result = a * b; break;
      case '/':
        if (b == 0) {
          error_reset();
          print_text(stdout, "***Can't divide by 0 (set %i %lli/%lli)\n", n, static_cast<long long>(a),
                     static_cast<long long>(b));
          return 0;
        }
        // Division truncates toward zero: -7/2 gives -3. INT_MIN/-1 gives 2147483648, which the
        // range check below rejects.
        result = a / b;
        break;
      // On values used as state sets this is the union, 5 | 2 = 7 joining {0 2} and {1}; "&" gives
      // the intersection.
      case '|': result = a | b; break;
      case '&': result = a & b; break;
    }
    if (result < INT_MIN || result > INT_MAX) defined = false;
    if (!defined) {
      error_reset();
      print_text(stdout, "***Result out of range (set %i %lli%c%lli)\n", n, static_cast<long long>(a), c,
                 static_cast<long long>(b));
      return 0;
    }
  } else {
    // With no operator the result is the first value alone, and the character read is left for
    // whatever reads next.
    give_back_char(c);
  }
  const int32_t value = static_cast<int32_t>(result);
  if (inform) {
    if (user_var_names[n]) print_text(stdout, "VARIABLE %i (%s) = %i\n", n, user_var_names[n], value);
    else print_text(stdout, "VARIABLE %i = %i\n", n, value);
  }
  user_vars[n] = value;
  return 1;
}
