// Settings, the status word, the random generator and the switch commands.
#include "io/settings.h"

#include <unistd.h>

#include "io/output.h"
#include "io/reader.h"
#include "platform/console.h"
#include "platform/saturate.h"

// Holds the program's switches, the status word and a small random generator, which the command
// handlers here change. A handler sets the prompt, reads an option or a number through the input
// reader, updates a field of settings or a bit of status_flags, and in many cases prints the value
// now in force. With an unrecognised option, many handlers therefore just report.
// settings_start_values has to run before the handlers, or it would undo what they set.
uint32_t status_flags = 0;
Settings settings;

namespace {
// Starts equal to the start value of progseed, which settings_start_values sets without calling
// random_seed; change the two together.
uint32_t rng_state = 1;
}

void random_seed(uint32_t seed) { rng_state = seed; }

// A linear congruential step that wraps modulo 2^32. The low bits of such a state repeat quickly,
// so bits 16 to 30 are returned: state 1 becomes 1103527590, which gives 16838.
int random_draw() {
  rng_state = rng_state * 1103515245u + 12345u;
  return static_cast<int>((rng_state >> 16) & 0x7FFF);
}

uint32_t random_state() { return rng_state; }

void settings_start_values() {
  settings.suboptimal = 0;
  settings.duplicate = 2;
  settings.discard = 1;
  settings.pause_mode = 0;
  settings.trees_collapsed = 0;
  settings.ambiguous = 0;
  settings.txascii = 0;
  settings.timing = 0;
  settings.timer_seconds = clock_seconds();
  settings.timer_ms = clock_ms();
  settings.report = 0;
  settings.rseed = 1;
  settings.progseed = 1;
  settings.break_mode = 1;
  settings.naked = 0;
  settings.qcollapse = 0;
  // Assigns the whole word, so every other bit is cleared. Done later, this would lose
  // tree_file_open, and end_program would then skip the closing lines of the tree file.
  status_flags = collapse_unsupported;
}

int cmd_suboptimal() {
  set_prompt("step difference:");
  int n = read_number();
  // A negative result leaves the setting as it was, and the line below reports it.
  if (n >= 0) settings.suboptimal = n;
  print_text(stdout, "Keeping trees up to %i steps longer...\n", settings.suboptimal);
  return 1;
}

int cmd_duplicate() {
  set_prompt("duplicate >");
  read_option();
  if (option_char == '-') settings.duplicate = 1;
  else if (option_char == '=') settings.duplicate = 0;
  else if (option_char == '*') settings.duplicate = 2;
  if (settings.duplicate == 2) print_text(stdout, "Checking all trees during replications\n");
  else if (settings.duplicate == 1) print_text(stdout, "Checking only additional trees during replications\n");
  else print_text(stdout, "Not checking additional trees\n");
  return 1;
}

int cmd_discard() {
  set_prompt("discard >");
  read_option();
  // The sense is inverted: "-" turns discarding off and stores 1, "=" stores 0.
  if (option_char == '-') settings.discard = 1;
  else if (option_char == '=') settings.discard = 0;
  if (settings.discard == 0) print_text(stdout, "Discarding previous trees\n");
  else print_text(stdout, "Not discarding previous trees\n");
  return 1;
}

int cmd_pause() {
  set_prompt("pause >");
  read_option();
  if (option_char == '=') {
    settings.pause_mode = 1;
    return 1;
  }
  if (option_char == '-') {
    settings.pause_mode = 0;
    return 1;
  }
  if (option_char == '*') {
    settings.pause_mode = 2;
    return 1;
  }
  // An option other than the three above ends the command without a wait; with no option, a number
  // may follow.
  if (option_char != 0) return 1;
  int n = read_number();
  if (n > 0) {
    print_text(stdout, "Wait %i seconds...\n", n);
    // Polls about every 20 ms so that an interrupt is noticed soon. With n = 3 and start = 100,
    // the loop ends once the clock reads 103.
    int64_t start = clock_seconds();
    // Ctrl-C, SIGTERM and SIGHUP end the wait.
    while (clock_seconds() - start < n && !interrupt_pending() && !end_requested()) usleep(20000);
  } else {
    print_text(stdout, "\n\nPress key to continue...\n");
    key_press();
  }
  return 1;
}

int cmd_poly() {
  set_prompt("poly >");
  read_option();
  if (option_char == '-') {
    status_flags &= ~collapse_unsupported;
    // The mark stands for trees collapsed under the present settings, so it cannot outlive
    // collapsing being switched off.
    settings.trees_collapsed = 0;
  } else if (option_char == '=') {
    status_flags |= collapse_unsupported;
  }
  if (status_flags & collapse_unsupported) print_text(stdout, "Collapsing unsupported nodes...\n");
  else print_text(stdout, "Treating trees as dichotomous...\n");
  return 1;
}

int cmd_ambiguous() {
  set_prompt("ambiguous >");
  read_option();
  int before = settings.ambiguous;
  if (option_char == '=') settings.ambiguous = 1;
  else if (option_char == '-') settings.ambiguous = 0;
  // Repeating the setting already in force changes nothing here, so results computed under it stay
  // valid.
  if (settings.ambiguous != before) {
    // Trees collapsed (and a consensus computed) under the old setting no
    // longer hold.
    settings.trees_collapsed = 0;
    ++settings.support_changes;
  }
  if (settings.ambiguous == 1) print_text(stdout, "Considering ambiguous change as support...\n");
  else print_text(stdout, "Ignoring potential support...\n");
  return 1;
}

int cmd_txascii() {
  set_prompt("txascii >");
  read_option();
  if (option_char == '-') settings.txascii = 1;
  else if (option_char == 0) settings.txascii = 0;
  else return report_error(Err::WrongArgument);
  return 1;
}

int cmd_watch() {
  set_prompt("watch >");
  read_option();
  if (option_char == '-') {
    settings.timing = 0;
  } else if (option_char == 0) {
    // Timing starts as 2, not 1, so that this command gets no timing line itself.
    settings.timing = 2;
  } else if (option_char == '=') {
    // Muting is lifted for this answer and put back afterwards.
    int m = mute;
    mute = 0;
    int64_t s = clock_seconds() - settings.timer_seconds;
    // Calendar seconds pick the format; below 100 the figure comes from the millisecond timer, so
    // 12345 ms prints as 12.3.
    if (s < 100)
      print_text(out.output, "%.1f seconds ellapsed...\n", (clock_ms() - settings.timer_ms) * 0.001);
    else
      print_text(out.output, "%.0f seconds ellapsed...\n", static_cast<double>(s));
    mute = m;
  } else if (option_char == '*') {
    settings.timer_seconds = clock_seconds();
    settings.timer_ms = clock_ms();
    print_text(out.output, "Setting timer to zero...\n");
  }
  return 1;
}

int cmd_report() {
  set_prompt("report >");
  read_option();
  settings.report = option_char == '-' ? 0 : 1;
  return 1;
}

int cmd_rseed() {
  set_prompt("rseed >");
  int n = read_number();
  if (n >= 0) {
    settings.rseed = n;
  } else if (current_char == '+') {
    read_char();
    current_char = ' ';
    // Seed 0 stands for the time, so a plus there gives the fixed seed 1.
    settings.rseed = sat_add(settings.rseed, 1);  // the largest seed stays
  }
  if (settings.rseed == 0) print_text(stdout, "Random seed = time\n");
  else print_text(stdout, "Random seed is %i\n", settings.rseed);
  return 1;
}

int cmd_progseed() {
  set_prompt("seed:");
  int n = read_number();
  if (n > 0) {
    settings.progseed = n;
  } else if (n == 0) {
    settings.progseed = static_cast<int>(clock_seconds());
  } else {
    print_text(stdout, "Program seed is %i\n", settings.progseed);
    settings.progseed = static_cast<int>(clock_seconds());
  }
  // Reached on every path, so giving the same positive seed again restarts the same sequence.
  random_seed(static_cast<uint32_t>(settings.progseed));
  return 1;
}

int cmd_break() {
  set_prompt("break >");
  read_option();
  if (option_char == '=') settings.break_mode = 1;
  else if (option_char == '-') settings.break_mode = 0;
  // Tests for 0 alone, so the interrupted state 2 also reports that searches can be aborted.
  if (settings.break_mode == 0) print_text(stdout, "Searches can't be aborted ...\n");
  else print_text(stdout, "Searches can be aborted ...\n");
  return 1;
}

int cmd_naked() {
  set_prompt("naked >");
  read_option();
  if (option_char == '=') settings.naked = 1;
  else if (option_char == '-') settings.naked = 0;
  return 1;
}

int cmd_qcollapse() {
  set_prompt("qcollapse >");
  read_option();
  if (option_char == '+') settings.qcollapse = 0;
  else if (option_char == '=') settings.qcollapse = 1;
  else if (option_char == '-') settings.qcollapse = 2;
  if (settings.qcollapse == 0) print_text(stdout, "Comparing trees using fastest shortcut...\n");
  else if (settings.qcollapse == 1) print_text(stdout, "Comparing trees using shortcut...\n");
  else print_text(stdout, "Comparing trees strictly...\n");
  return 1;
}

