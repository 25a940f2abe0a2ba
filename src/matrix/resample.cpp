// `resample`: reads the mode and its numbers, prints which resampling is
// done, and changes the weights and the activity of the characters in place.
#include "matrix/resample.h"
#include "matrix/commands.h"

#include <cstdint>

#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "platform/console.h"

namespace {

bool is_white(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// w * by / per, kept within the 16-bit weight (stops at 32767).
int16_t scaled(int16_t w, long long by, long long per = 1) {
  const long long v = static_cast<long long>(w) * by / per;
  return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

// The options as typed (symmetric and up -1 while not given; down 1 unless
// a Y above 0 was given).
struct ResampleOptions {
  bool duplicate = false;  // '+' or '/'
  bool poisson = false;    // 'p'
  int symmetric = -1;      // '*' N
  int up = -1;             // '/' X
  int down = 1;            // '/' ... Y
};

// Reads the options after the command word.  0 after a refusal (reported).
int read_options(ResampleOptions& o) {
  for (;;) {
    while (is_white(current_char))
      if (!read_char()) return 1;
    const int c = current_char;
    if (c == '+') {
      o.duplicate = true;
      current_char = ' ';
      return 1;
    }
    if (c == 'p') {
      o.poisson = true;
      current_char = ' ';
      return 1;
    }
    if (c == '*') {
      const int n = read_number();
      if (n < 1 || n > 50) {
        error_reset();
        print_text(stdout, "***Must give p(chg), between 1 and 50\n");
        return 0;
      }
      o.symmetric = n;
    } else if (c == '/') {
      o.duplicate = true;
      const int x = read_number();
      if (x < 0) {
        error_reset();
        print_text(stdout, "***Use X Y, where X > Y");
        return 0;
      }
      // After a number that ended at another character than a blank (it
      // has been given back) no further number or option follows.
      const bool more = is_white(current_char);
      const int y = more ? read_number() : -1;
      if (y >= 0 && y >= x) {
        error_reset();
        print_text(stdout, "***Use X Y, where X > Y");
        return 0;
      }
      o.up = x;
      if (y > 0) o.down = y;
      if (!more) return 1;
    } else {
      unread_char(c);
      current_char = ' ';
      return 1;
    }
    // Further options only after a blank; anything else was given back by
    // read_number and ends the options.
    if (!is_white(current_char)) return 1;
  }
}

}  // namespace

int resample_characters(const ResampleRequest& rq) {
  int eliminated = 0;
  bool changed = false;
  for (int c = 0; c < matrix.nchar; ++c) {
    int16_t& w = chars.weight[c];
    const int16_t old_weight = w;
    bool drop = false;
    switch (rq.mode) {
      case RESAMPLE_POISSON: {
        const int r = random_draw() % 10000 + 1;
        int k = 0;
        while (k < 7 && POISSON_THRESHOLDS[k] <= r) ++k;
        w = scaled(w, k);
        break;
      }
      case RESAMPLE_SYMMETRIC:
        if (random_draw() % 100 < 2 * rq.percent) {
          if (random_draw() % 100 < 50) drop = true;
          else w = scaled(w, 2);
        }
        break;
      case RESAMPLE_ELIMINATE:
      case RESAMPLE_DUPLICATE:
        w = scaled(w, rq.down);
        if (random_draw() % 100 + 1 <= rq.percent) {
          if (rq.mode == RESAMPLE_DUPLICATE) w = scaled(w, rq.up, rq.down);
          else drop = true;
        }
        break;
    }
    if (drop) {
      ++eliminated;
      if (!(chars.flags[c] & inactive)) changed = true;
      chars.flags[c] |= inactive;
    }
    if (w != old_weight) changed = true;
  }
  // Which branches the characters support, and so the collapsed form of
  // the trees in memory, may change with the weights and the activity.
  if (changed) note_matrix_changed();
  settings.trees_collapsed = 0;
  compute_char_stats();
  return eliminated;
}

int cmd_resample() {
  random_seed(settings.rseed ? static_cast<uint32_t>(settings.rseed) : static_cast<uint32_t>(clock_seconds()));
  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  set_prompt("Percentage: ");
  ResampleOptions o;
  if (!read_options(o)) return 0;

  ResampleRequest rq{RESAMPLE_ELIMINATE, 0, 1, 1};
  if (o.symmetric < 0 && !o.poisson) {
    const int p = read_number();
    if (p < 1 || p > 99) {
      // Nothing done and nothing said; no number is left to be read as
      // the next command.
      if (current_char != ';') skip_to_semicolon();
      return 0;
    }
    rq.percent = p;
  }

  // The mode applied is the one the line names: a symmetric request wins
  // over a Poisson one given with it.
  if (o.symmetric >= 0) {
    rq.mode = RESAMPLE_SYMMETRIC;
    rq.percent = o.symmetric;
    print_text(stdout, "Resampling with p(up)=p(down)%i\n", o.symmetric);
  } else if (o.poisson) {
    rq.mode = RESAMPLE_POISSON;
    print_text(stdout, "Resampling with Poisson (=bootstrapping)");
  } else if (!o.duplicate) {
    print_text(stdout, "Eliminating characters (at random) with p(e)=%i%%\n", rq.percent);
  } else if (o.up <= 0) {
    rq.mode = RESAMPLE_DUPLICATE;
    rq.up = 2;
    print_text(stdout, "Duplicating characters (at random) with p(dup)=%i%%\n", rq.percent);
  } else {
    rq.mode = RESAMPLE_DUPLICATE;
    rq.up = o.up;
    rq.down = o.down;
    for (int c = matrix.nchar - 1; c >= 0; --c) {
      if (static_cast<long long>(chars.weight[c]) * rq.down > 100) {
        error_reset();
        print_text(stdout, "Cannot re-weight character %i (%ix%i>100)\n", c, chars.weight[c], rq.down);
        return 0;
      }
    }
    print_text(stdout, "Up-weighting characters in ratio %i:%i\n", rq.up, rq.down);
  }
  resample_characters(rq);
  return 1;
}
