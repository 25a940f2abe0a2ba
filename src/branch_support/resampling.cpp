// Resampling supports: sresample, exjak, mexjak and jbremer.
//
// The searches of a replicate are the commands themselves, run on a text of
// their own: the text ("  *5;;", "+;;;") is started as the reader's
// expansion text and the handler is called directly, so that it reads its
// option and numbers from there exactly as it would from the keyboard; what
// the handler leaves unread of the text is dropped afterwards.  This is why
// the commands refuse to run while their own command is read from the
// program's arguments or from an expansion text.
//
// Everything a command changes while it runs (the characters' weights and
// flags, rseed, suboptimal, maxtrees, mute, poly, the output channel, the
// trees set aside by jbremer) lives in one record per command and is given
// back by its destructor, so that an interruption, an error or a lack of
// memory leaves the settings as they were.
#include "branch_support/resampling.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "branch_support/bremer.h"
#include "io/command_variants.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "length/length.h"
#include "matrix/matrix.h"
#include "platform/alloc.h"
#include "platform/console.h"
#include "platform/saturate.h"
#include "search/multi_swap.h"
#include "search/search_commands.h"
#include "search/swap_driver.h"
#include "search/union_construct.h"
#include "search/wagner.h"
#include "support/consensus.h"
#include "support/constraints.h"
#include "support/diagrams.h"
#include "trees/tree_store.h"

JbremerSettings jbremer_settings = {0, 5, 5, 10};

void jbremer_start_values() { jbremer_settings = {0, 5, 5, 10}; }

namespace {

// Matrix-sized arrays, made with the matrix.
struct ResamplingArrays {
  int16_t* saved_weight = nullptr;  // per character: the weights before the command
  uint16_t* saved_flags = nullptr;  // per character: the flags before the command
  int16_t* rep_weight = nullptr;    // per character: the weights of a jbremer replicate
  int16_t* counting = nullptr;      // the counting characters, in order
  int16_t* branch = nullptr;        // per character: exjak's branch (0 doubled, 1 deleted, 2 kept)
  int16_t* groups = nullptr;        // jbremer: the reference groups (node numbers)
  long long* estimate = nullptr;    // per group: sum of the estimates
  long long* real = nullptr;        // per group: sum of the real values
  uint8_t* in_all = nullptr;        // per group: every tree in memory has it
  long long* best_with = nullptr;   // per group: shortest tree found with it
  long long* best_without = nullptr;  // per group: shortest tree found without it
};
ResamplingArrays arrays;

// What every command changes for its duration, given back on every way out.
struct SavedState {
  int suboptimal = settings.suboptimal;
  int maxtrees = store.maxtrees;
  int rseed = settings.rseed;
  int saved_mute = mute;
  FILE* output = out.output;
  uint32_t poly = status_flags & collapse_unsupported;
  int trees_collapsed = settings.trees_collapsed;
  uint8_t find = find_mode;
  bool characters = false;  // weights and flags were saved

  void save_characters() {
    const size_t n = static_cast<size_t>(matrix.nchar);
    std::memcpy(arrays.saved_weight, chars.weight, sizeof(int16_t) * n);
    std::memcpy(arrays.saved_flags, chars.flags, sizeof(uint16_t) * n);
    characters = true;
  }
  void restore_characters() const {
    const size_t n = static_cast<size_t>(matrix.nchar);
    std::memcpy(chars.weight, arrays.saved_weight, sizeof(int16_t) * n);
    std::memcpy(chars.flags, arrays.saved_flags, sizeof(uint16_t) * n);
  }
  ~SavedState() {
    settings.suboptimal = suboptimal;
    store.maxtrees = maxtrees < store.capacity ? maxtrees : store.capacity;
    if (store.maxtrees < store.ntrees) store.maxtrees = store.ntrees;
    settings.rseed = rseed;
    mute = saved_mute;
    out.output = output;
    find_mode = find;
    if ((status_flags & collapse_unsupported) != poly) {
      status_flags = (status_flags & ~collapse_unsupported) | poly;
      settings.trees_collapsed = 0;
    } else if (trees_collapsed == 0) {
      settings.trees_collapsed = 0;
    }
    if (characters) {
      restore_characters();
      compute_char_stats();
      note_matrix_changed();
    }
  }
};

// Output muting does not apply to the tree file.
struct Unmuted {
  int saved = mute;
  Unmuted() { mute = 0; }
  ~Unmuted() { mute = saved; }
};

bool interrupted() { return settings.break_mode == 2; }

void seed_from_rseed() {
  random_seed(settings.rseed ? static_cast<uint32_t>(settings.rseed) : static_cast<uint32_t>(clock_seconds()));
}

// No trees and no current tree: a replicate starts from nothing.
void clear_trees() {
  set_tree_count(0);
  status_flags &= ~has_current_tree;
}

// Runs a command handler on `text` as its arguments.  The handler's result.
int run_on_text(int (*handler)(int), int variant, const std::string& text) {
  start_expansion(text.c_str());
  current_char = ' ';
  const int ok = handler(variant);
  stop_expansion();
  current_char = ';';
  return ok;
}

int run_mult(const std::string& args) { return run_on_text(cmd_mult, MULT_REPLICATIONS, args); }

int kollswap_handler(int) { return cmd_kollswap(); }

// The consensus of a replicate estimated by the union-construct search
// (kollswap without an option: the trees in memory swapped, the groups
// some equally short rearrangement destroys collapsed, the result written
// to the tree file as inters writes it).
bool write_replicate_estimate() {
  if (store.ntrees == 0) return false;
  return run_on_text(kollswap_handler, 0, ";") != 0;
}

// The strict consensus of the trees in memory to the tree file, as inters
// writes it.  False when nothing could be written.
bool write_replicate_consensus() {
  if (store.ntrees == 0) return false;
  if (!(status_flags & has_current_tree)) get_tree(0);
  const int saved_report = settings.report;
  settings.report = 0;
  drop_consensus_cache();
  strict_consensus(CONSENSUS_FLAGS_ONLY);
  settings.report = saved_report;
  return write_consensus_tree() == 1;
}

// Reads "]" (after blanks).  False when something else comes.
bool closing_bracket() {
  do {
    if (!read_char()) return false;
  } while (current_char == ' ' || current_char == '\t' || current_char == '\n');
  return current_char == ']';
}

// The rest of the command, up to ";", keeping its first 15 characters.
// False when the input ended.
bool read_mult_arguments(std::string& args) {
  for (;;) {
    if (!read_char()) return false;
    if (current_char == ';') return true;
    if (args.size() < 15) args.push_back(static_cast<char>(current_char));
  }
}

int refuse(const char* text) {
  error_reset();
  print_text(stdout, "%s", text);
  return 0;
}

// ---------------------------------------------------------------- sresample

// Per replicate: changed and doubled characters, 32 to a word.
struct ReplicateRecords {
  uint32_t* bits = nullptr;
  size_t words = 0;  // per bit set
  ~ReplicateRecords() { give_back(bits); }
  uint32_t* changed(long long r) { return bits + static_cast<size_t>(r) * 2 * words; }
  uint32_t* doubled(long long r) { return changed(r) + words; }
};

bool same_record(ReplicateRecords& rec, long long a, long long b) {
  return std::memcmp(rec.changed(a), rec.changed(b), sizeof(uint32_t) * 2 * rec.words) == 0;
}

bool bit(const uint32_t* set, int c) { return (set[c >> 5] >> (c & 31)) & 1u; }

}  // namespace

int cmd_sresample() {
  if (!(status_flags & matrix_loaded)) return refuse("***Must read data first\n");
  if (!(status_flags & tree_file_open)) return refuse("***Need to open tsave file\n");
  if (reading_command_line()) return refuse("***command cannot be processed from command line\n");
  const int nchar = matrix.nchar;
  for (int c = 0; c < nchar; ++c)
    if (chars.weight[c] > 50) {
      error_reset();
      print_text(stdout, "***To run, no character can have a weight over 50 (weight of %i = %i)\n", c,
                 chars.weight[c]);
      return 0;
    }

  set_prompt("sresample >");
  bool repetition = false, union_construct = false;
  int p = -1;
  read_option();
  while (option_char) {
    const int opt = option_char;
    if (opt == '-') {
      repetition = false;
    } else if (opt == '+') {
      repetition = true;
    } else if (opt == '/') {
      union_construct = true;
    } else if (opt == '[') {
      p = read_number();
      if (p < 1 || p > 50) return refuse("***Sampling probability must be 1-50\n");
      if (!closing_bracket()) return refuse("***Use sresample [p(chg)]  nreps  mult.reps");
      print_text(stdout, "Sampling with p(up)=p(dn)=%i%%\n", p);
    } else {
      return report_error(Err::WrongArgument);
    }
    current_char = ' ';
    read_option();
  }
  if (repetition && p < 0) return refuse("***To sample with reposition must specify sampling p(up)=p(dn)\n");
  const int reps = read_number();
  if (reps < 1) return refuse("***Must give number of repls.\n");
  std::string args = "  ";
  if (!read_mult_arguments(args)) return 0;

  ReplicateRecords rec;
  rec.words = (static_cast<size_t>(nchar) + 31) / 32;
  const size_t per = 2 * rec.words;
  if (static_cast<size_t>(reps) > SIZE_MAX / sizeof(uint32_t) / per) return refuse("***No memory to perform operation\n");
  rec.bits = zeroed<uint32_t>(static_cast<size_t>(reps) * per);
  if (!rec.bits) return refuse("***No memory to perform operation\n");

  SavedState saved;
  saved.save_characters();
  seed_from_rseed();

  if (!repetition) {
    long long power = 1;
    int n = 0;
    while (n < nchar && power < reps) {
      power *= 3;
      ++n;
    }
    if (power < reps) {
      error_reset();
      print_text(stdout,
                 "\n%i repls. for %i chars. is more than\nthe possible combinations for an exact "
                 "calculation (%i)\ncannot do it!\n",
                 reps, nchar, static_cast<int>(power));
      return 0;
    }
  }

  // Picking the replicates; replicate 0 is the data as they are.
  int shown = -1;
  for (long long r = 1; r < reps; ++r) {
    for (;;) {
      uint32_t* ch = rec.changed(r);
      uint32_t* db = rec.doubled(r);
      std::memset(ch, 0, sizeof(uint32_t) * per);
      for (int c = 0; c < nchar; ++c) {
        const bool changed = p < 0 ? random_draw() % 10000 >= 3333 : random_draw() % 100 >= 100 - 2 * p;
        if (!changed) continue;
        ch[c >> 5] |= 1u << (c & 31);
        if (random_draw() % 100 > 49) db[c >> 5] |= 1u << (c & 31);
      }
      bool repeated = false;
      if (!repetition)
        for (long long q = 0; q < r && !repeated; ++q) repeated = same_record(rec, q, r);
      if (!repeated) break;
      const int key = poll_break_key();
      if (key == '.' || key == 27) {
        settings.break_mode = 2;
        print_text(stdout, "\r%43s\r", "");
        return 1;
      }
    }
    const int percent = static_cast<int>(r * 100 / reps);
    if (percent != shown) {
      print_text(stdout, "\rPicking repls. %3i%% ", percent);
      shown = percent;
    }
  }
  print_text(stdout, "\r%43s\rAnalyzing ... ", "");

  for (long long r = 0; r < reps; ++r) {
    saved.restore_characters();
    int changed = 0;
    for (int c = 0; c < nchar; ++c) {
      if (!bit(rec.changed(r), c)) continue;
      ++changed;
      if (bit(rec.doubled(r), c)) chars.weight[c] = static_cast<int16_t>(chars.weight[c] * 2);
      else chars.flags[c] = static_cast<uint16_t>(chars.flags[c] | inactive);
    }
    settings.rseed = random_draw();
    while (settings.rseed == 0) settings.rseed = random_draw();
    compute_char_stats();
    note_matrix_changed();
    clear_trees();
    if (!run_mult(args)) return 0;
    if (interrupted()) break;
    if (union_construct) {
      write_replicate_estimate();
      if (interrupted()) break;
    } else {
      write_replicate_consensus();
    }
    {
      Unmuted unmuted;
      print_text(out.tree_file, "/%i %i ", changed, nchar - changed);
    }
    if (settings.report && mute) {
      Unmuted unmuted;
      print_text(stdout, "%3i%%\b\b\b\b", static_cast<int>((r + 1) * 100 / reps));
    }
  }
  if (repetition) {
    Unmuted unmuted;
    print_text(out.tree_file, ";\nsample %i;\n", p);
  }
  print_text(stdout, "\r%31s\r", "");
  return 1;
}

// ------------------------------------------------------------ exjak, mexjak

int cmd_exjak(int variant) {
  const bool multiple = variant == EXJAK_MULTIPLE;
  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  if (multiple && constraint_groups() == 0) return report_error(Err::NoConstraints);
  if (!multiple && !(status_flags & tree_file_open)) return refuse("***Need to open tsave file to run exjak\n");
  if (reading_command_line()) return refuse("***exjak/mexjak cannot be processed from command line\n");
  set_prompt(multiple ? "mexjak >" : "exjak >");
  const int p = read_number();
  if (p < 1 || p > 50) return refuse("***Must give a percentage 1-50\n");
  int mult_reps = -1;
  current_char = ' ';
  read_option();
  if (option_char == '-') {
    mult_reps = read_number();
    if (mult_reps < 1) return refuse("***Give number of replications...\n");
  } else if (option_char) {
    return report_error(Err::WrongArgument);
  }
  std::string search_text;
  if (mult_reps > 0) search_text = "  *" + std::to_string(mult_reps) + ";;;";

  const int nchar = matrix.nchar;
  print_result("Doing jack up/dn, with p(chg)=%i\n", p);
  SavedState saved;
  saved.save_characters();
  out.output = stdout;
  if (multiple) {
    status_flags &= ~collapse_unsupported;
    settings.trees_collapsed = 0;
  }
  const float change = static_cast<float>(p) * 0.01f;
  const float keep = 1.0f - 2.0f * static_cast<float>(p) * 0.01f;
  // Odometer over the active characters: the first character changes
  // slowest; each takes its branches in the order doubled, deleted, kept.
  for (int c = 0; c < nchar; ++c) arrays.branch[c] = 0;
  double supported = 0, contradicted = 0, undecided = 0, total = 0;
  long long combination = 0;
  bool done = false;
  while (!done) {
    saved.restore_characters();
    float probability = 1.0f;
    for (int c = 0; c < nchar; ++c) {
      if (arrays.saved_flags[c] & inactive) continue;
      switch (arrays.branch[c]) {
        case 0:
          chars.weight[c] = static_cast<int16_t>(chars.weight[c] * 2);
          probability *= change;
          break;
        case 1:
          chars.flags[c] = static_cast<uint16_t>(chars.flags[c] | inactive);
          probability *= change;
          break;
        default:
          probability *= keep;
          break;
      }
    }
    compute_char_stats();
    note_matrix_changed();
    ++combination;
    if (settings.report) print_text(stdout, "\rRepl. %3lli", combination);
    clear_trees();
    if (mult_reps > 0) {
      if (!run_mult(search_text)) return 0;
    } else {
      if (!run_on_text(cmd_empezar, WAGNER_EMPEZAR, ";")) return 0;
      if (interrupted()) break;
      run_on_text(multi_swap, SWAPPER_MSWAP, "+;;;");
      if (store.ntrees == 0) return 0;  // the swapper refused (its message is shown)
    }
    if (interrupted()) break;
    if (!multiple) {
      write_replicate_consensus();
      Unmuted unmuted;
      print_text(out.tree_file, " /%.12f ", static_cast<double>(probability));
    } else {
      if (store.ntrees >= store.maxtrees) {
        print_text(stdout, "\aNeed to increase max trees\n");
        key_press();
      }
      if (settings.report) print_text(stdout, "Checking monophyly...");
      int with = 0;
      for (int i = 0; i < store.ntrees; ++i) {
        get_tree(i);
        if (check_monophyly(0)) ++with;
      }
      if (with == store.ntrees) supported += probability;
      else if (with == 0) contradicted += probability;
      else undecided += probability;
      total += probability;
      if (settings.report) print_text(stdout, "\rDone...                      \n");
    }
    // The next combination.
    int c = nchar - 1;
    for (; c >= 0; --c) {
      if (arrays.saved_flags[c] & inactive) continue;
      if (arrays.branch[c] < 2) {
        ++arrays.branch[c];
        break;
      }
      arrays.branch[c] = 0;
    }
    if (c < 0) done = true;
  }
  if (multiple && total > 0) {
    out.output = saved.output;
    const int ntax = matrix.ntax;
    print_result("\nGroup ");
    for (int t = 1; t < ntax; ++t)
      if (taxon_constrained(t)) print_result("%s ", matrix.taxon_names[t]);
    print_result("\n  Supported: %.4f\n  Contradicted: %.4f\n  Indifferent: %.4f\n", supported / total,
                 contradicted / total, undecided / total);
  }
  return 1;
}

// ------------------------------------------------------------------ jbremer

namespace {

constexpr long long NO_LENGTH = LLONG_MAX;

// The per-command buffers of jbremer, sized by the trees in memory.
struct JbremerBuffers {
  int16_t* steps = nullptr;        // per tree, per counting character: steps
  long long* length = nullptr;     // per tree: length under the replicate's weights
  uint8_t* has = nullptr;          // per tree, per group: the tree has the group
  uint16_t* set_aside = nullptr;   // error estimate: the trees in memory
  ~JbremerBuffers() {
    give_back(steps);
    give_back(length);
    give_back(has);
    give_back(set_aside);
  }
};

struct JbremerRun {
  bool reference_given = false;
  int reference = 0;      // the tree whose groups are valued
  bool check = false;     // `=`: the error estimate
  int p = 0;
  int reps = 0;
  int done = 0;           // replicates done
  int ntrees = 0;
  int ncount = 0;         // counting characters
  int ngroups = 0;        // reference groups
  int stride = 1;         // entries per tree in JbremerBuffers::has
};

void print_help() {
  print_text(stdout,
             "\n"
             "    Jbremer - estimate resampled bremer supports (or group freqs.)\n"
             "\n"
             "    Actions:\n"
             "      jbremer P R ;      estimate for p(up)=p(dn)=P and R repls.\n"
             "      jbremer=P R ;      estimate error (settings with jbremer/)\n"
             "\n"
             "    Settings:\n"
             "      jbremer-;          do only group frequencies\n"
             "      jbremer+;          do bremer supports (default)\n"
             "      jbremer/J K L ;    when estimating error, for estimation of \"real\"\n"
             "                         supports use M replications of mult*, a maximum \n"
             "                         suboptimal of S, and increase max. trees in L*T\n"
             "                         (where T=taxa) at every step\n"
             "\n");
}

int jbremer_checking() {
  const int m = read_number();
  if (m >= 0) jbremer_settings.mult_reps = m;
  const int s = read_number();
  if (s >= 0) jbremer_settings.max_suboptimal = s;
  const int l = read_number();
  if (l >= 0) jbremer_settings.tree_increase = l;
  print_text(stdout,
             "Checking:\n   mult. reps.             %i\n   max. suboptimal         %i\n   delta max.tree %2ixNT    %i\n",
             jbremer_settings.mult_reps, jbremer_settings.max_suboptimal, jbremer_settings.tree_increase,
             sat_mul(jbremer_settings.tree_increase, matrix.ntax));
  return 1;
}

// Stores the current tree, collapsed by its unsupported branches, in the
// reserve slot and reads it there for the group lookup.
const uint16_t* read_current_collapsed() {
  mark_unsupported();
  uint16_t* slot = store.trees[store.ntrees];
  const int nodes = 2 * matrix.ntax - 1;
  for (int i = 0; i < nodes; ++i) slot[i] = static_cast<uint16_t>(tree.anc[i]);
  const uint32_t poly = status_flags & collapse_unsupported;
  status_flags |= collapse_unsupported;
  store_collapsed(StoreMarks::Ready);
  status_flags = (status_flags & ~collapse_unsupported) | poly;
  read_compared_tree(slot);
  return slot;
}

// The reference groups: the nodes of the current tree (the reference)
// that are neither collapsed in it (t, read by read_current_collapsed) nor
// the root or the node below it.  Fills arrays.groups and collapsed_flags
// (for the diagram); returns their number.
int reference_groups(const uint16_t* t) {
  const int ntax = matrix.ntax;
  const int root = tree.root;
  const int below = tree.desc_first[root] == 0 ? tree.desc_second[root] : tree.desc_first[root];
  read_reference_groups();
  int n = 0;
  for (int v = 0; v <= root; ++v) collapsed_flags[v] = 0;
  for (int v = ntax; v < root; ++v) {
    if (v == below) continue;
    if (compared_tree_has_group(t, v, true)) arrays.groups[n++] = static_cast<int16_t>(v);
    else collapsed_flags[v] = 1;
  }
  return n;
}

bool break_pressed() {
  const int key = poll_break_key();
  return key == 27 || key == '.';
}

uint8_t* has_row(const JbremerRun& run, JbremerBuffers& buf, int t) {
  return buf.has + static_cast<size_t>(t) * static_cast<size_t>(run.stride);
}

// Which reference groups tree i has (as each tree is prepared).
void record_groups(const JbremerRun& run, JbremerBuffers& buf, int i) {
  get_tree(i);
  const uint16_t* t = read_current_collapsed();
  uint8_t* has = has_row(run, buf, i);
  for (int g = 0; g < run.ngroups; ++g) has[g] = compared_tree_has_group(t, arrays.groups[g], true) ? 1 : 0;
}

// The preparation: steps and length of every tree, the reference groups
// and which of them every tree has.  False when it was abandoned.
bool prepare(JbremerRun& run, JbremerBuffers& buf) {
  const int ntrees = run.ntrees;
  print_text(stdout, "Preparing ...     ");
  int shown = -1;
  for (int i = 0; i < ntrees; ++i) {
    get_tree(i);
    tree_length();
    int16_t* row = buf.steps + static_cast<size_t>(i) * static_cast<size_t>(run.ncount);
    long long len = 0;
    for (int k = 0; k < run.ncount; ++k) {
      const int c = arrays.counting[k];
      row[k] = chars.tree_steps[c];
      len += static_cast<long long>(chars.weight[c]) * row[k];
    }
    buf.length[i] = len;
    const int percent = static_cast<int>(static_cast<long long>(i) * 100 / ntrees);
    if (percent != shown) {
      print_text(stdout, "\b\b\b\b%3i%%", percent);
      shown = percent;
    }
    if (settings.break_mode && break_pressed()) return false;
  }
  // Without a tree given, the reference is the strict consensus of the
  // shortest trees: the groups of the first shortest tree that every
  // shortest tree has.
  if (!run.reference_given) {
    int best = 0;
    for (int i = 1; i < ntrees; ++i)
      if (buf.length[i] < buf.length[best]) best = i;
    run.reference = best;
  }
  get_tree(run.reference);
  run.ngroups = reference_groups(read_current_collapsed());
  run.stride = run.ngroups > 0 ? run.ngroups : 1;
  for (int i = 0; i < ntrees; ++i) record_groups(run, buf, i);
  get_tree(run.reference);
  if (!run.reference_given) {
    const long long shortest = buf.length[run.reference];
    int kept = 0;
    for (int g = 0; g < run.ngroups; ++g) {
      bool everywhere = true;
      for (int i = 0; i < ntrees && everywhere; ++i)
        if (buf.length[i] == shortest && !has_row(run, buf, i)[g]) everywhere = false;
      if (!everywhere) {
        collapsed_flags[arrays.groups[g]] = 1;
        continue;
      }
      for (int i = 0; i < ntrees; ++i) has_row(run, buf, i)[kept] = has_row(run, buf, i)[g];
      arrays.groups[kept++] = arrays.groups[g];
    }
    run.ngroups = kept;
  }
  for (int g = 0; g < run.ngroups; ++g) {
    bool all = true;
    for (int i = 0; i < ntrees && all; ++i)
      if (!has_row(run, buf, i)[g]) all = false;
    arrays.in_all[g] = all ? 1 : 0;
    arrays.estimate[g] = arrays.real[g] = 0;
  }
  return true;
}

// The weights of one replicate, drawn from the saved weights.
void draw_weights(int p) {
  const int nchar = matrix.nchar;
  for (int c = 0; c < nchar; ++c) {
    int w = arrays.saved_weight[c];
    if (random_draw() % 100 < 2 * p) w = random_draw() % 100 < 50 ? 0 : w * 2;
    arrays.rep_weight[c] = static_cast<int16_t>(w);
  }
}

// Step 5 for one replicate: the estimate from the trees' steps.
void estimate_replicate(const JbremerRun& run, JbremerBuffers& buf) {
  for (int i = 0; i < run.ntrees; ++i) {
    const int16_t* row = buf.steps + static_cast<size_t>(i) * static_cast<size_t>(run.ncount);
    long long len = 0;
    for (int k = 0; k < run.ncount; ++k) len += static_cast<long long>(arrays.rep_weight[arrays.counting[k]]) * row[k];
    buf.length[i] = len;
  }
  for (int g = 0; g < run.ngroups; ++g) {
    if (arrays.in_all[g]) continue;
    long long with = NO_LENGTH, without = NO_LENGTH;
    for (int i = 0; i < run.ntrees; ++i) {
      long long& best = has_row(run, buf, i)[g] ? with : without;
      if (buf.length[i] < best) best = buf.length[i];
    }
    if (jbremer_settings.frequencies) {
      if (with < without) ++arrays.estimate[g];
    } else if (with != NO_LENGTH && without != NO_LENGTH) {
      arrays.estimate[g] += without - with;
    }
  }
}

// Step 6 for one replicate: real searches under the replicate's weights,
// and the real value of every group from the trees they find.  The trees in
// memory are set aside in buf.set_aside and put back.  False when the
// search refused to run (its message is shown): nothing is counted.
bool real_replicate(const JbremerRun& run, JbremerBuffers& buf, const SavedState& saved) {
  const int ntax = matrix.ntax;
  const size_t row = 2 * static_cast<size_t>(ntax);
  for (int i = 0; i < run.ntrees; ++i) std::memcpy(buf.set_aside + i * row, store.trees[i], sizeof(uint16_t) * row);
  std::memcpy(chars.weight, arrays.rep_weight, sizeof(int16_t) * static_cast<size_t>(matrix.nchar));
  compute_char_stats();
  const int saved_mute = mute;
  mute = 1;
  clear_trees();
  settings.suboptimal = 0;
  int allowance = 0;
  const int earlier_max = saved.maxtrees < store.capacity ? saved.maxtrees : store.capacity;
  const bool searched = run_mult("  *" + std::to_string(jbremer_settings.mult_reps) + ";;") != 0;
  if (searched && !interrupted() && !jbremer_settings.frequencies) {
    for (int k = 1; k <= jbremer_settings.max_suboptimal && store.ntrees > 0; ++k) {
      settings.suboptimal = k;
      long long m = static_cast<long long>(jbremer_settings.tree_increase) * ntax + store.ntrees;
      if (m > earlier_max) m = earlier_max;
      store.maxtrees = static_cast<int>(m);
      find_mode = 1;
      first_new_tree = 0;
      tbr_swapper(0);
      find_mode = 0;
      allowance = k;
      if (interrupted() || m >= earlier_max) break;
    }
  }
  // The real values from the trees found: per group the shortest tree
  // with it (W) and without it (O).
  for (int g = 0; g < run.ngroups; ++g) arrays.best_with[g] = arrays.best_without[g] = NO_LENGTH;
  for (int i = 0; searched && i < store.ntrees; ++i) {
    get_tree(i);
    const long long len = tree_length();
    const uint16_t* t = store.trees[i];
    read_compared_tree(t);
    for (int g = 0; g < run.ngroups; ++g) {
      if (arrays.in_all[g]) continue;
      long long& best = compared_tree_has_group(t, arrays.groups[g], true) ? arrays.best_with[g] : arrays.best_without[g];
      if (len < best) best = len;
    }
  }
  for (int g = 0; searched && g < run.ngroups; ++g) {
    if (arrays.in_all[g]) continue;
    const long long with = arrays.best_with[g], without = arrays.best_without[g];
    if (jbremer_settings.frequencies) {
      if (with < without) ++arrays.real[g];
    } else if (without == NO_LENGTH) {
      arrays.real[g] += allowance;
    } else if (with == NO_LENGTH) {
      arrays.real[g] -= allowance;
    } else {
      arrays.real[g] += without - with;
    }
  }
  // The trees in memory back as they were.
  for (int i = 0; i < run.ntrees; ++i) std::memcpy(store.trees[i], buf.set_aside + i * row, sizeof(uint16_t) * row);
  set_tree_count(run.ntrees);
  status_flags &= ~has_current_tree;
  store.maxtrees = saved.maxtrees < store.capacity ? saved.maxtrees : store.capacity;
  if (store.maxtrees < store.ntrees) store.maxtrees = store.ntrees;
  mute = saved_mute;
  find_mode = 0;
  settings.trees_collapsed = 0;
  std::memcpy(chars.weight, arrays.saved_weight, sizeof(int16_t) * static_cast<size_t>(matrix.nchar));
  compute_char_stats();
  return searched;
}

int16_t shown_value(long long v) {
  if (v < 0) return 0;
  if (v > 32766) return 32766;
  return static_cast<int16_t>(v);
}

void show_results(const JbremerRun& run, double seconds) {
  print_text(stdout, "\rDone! (%.1f secs)\n", seconds);
  FILE* o = out.output;
  const bool freq = jbremer_settings.frequencies != 0;
  if (run.check) print_text(o, freq ? "\nAverage error in estimated freqs." : "\nAverage error in resampled bremer supports");
  else print_text(o, freq ? "\nEstimated Group Frequencies" : "\nResampled bremer supports");
  print_text(o, "\n%i replications (%i trees, p(up)=p(dn)=%i)\n", run.done, run.ntrees, run.p);
  if (run.reference_given) print_text(o, "For groups in tree %i\n", run.reference);
  const int nodes = 2 * matrix.ntax;
  for (int n = 0; n < nodes; ++n) support_values[n] = 0;
  for (int g = 0; g < run.ngroups; ++g) {
    int16_t value = SUPPORT_UNKNOWN;
    if (!arrays.in_all[g]) {
      long long sum = arrays.estimate[g];
      if (run.check) sum -= arrays.real[g];
      value = run.done > 0 ? shown_value(sum * 100 / run.done) : 0;
    }
    support_values[arrays.groups[g]] = value;
  }
  plot_tree(tree.root, LABEL_SUPPORT, COLLAPSE_AS_GIVEN);
  for (int n = 0; n < nodes; ++n) support_values[n] = collapsed_flags[n] = 0;
}

}  // namespace

int cmd_jbremer() {
  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  seed_from_rseed();
  // Nothing before the ";": the help text.  Otherwise the first character
  // read is the option (or the first digit) that read_option takes.
  set_prompt("jbremer >");
  skip_blanks();
  if (current_char == ';') {
    print_help();
    return 1;
  }
  JbremerRun run;
  bool setting = false;  // a mode was set
  read_option();
  while (option_char) {
    const int opt = option_char;
    if (opt == '-' || opt == '+') {
      jbremer_settings.frequencies = opt == '-' ? 1 : 0;
      setting = true;
      print_text(stdout, opt == '-' ? "Estimating only group freqs. during repls.\n"
                                    : "Estimating bremer support during repls.\n");
    } else if (opt == '/') {
      return jbremer_checking();
    } else if (opt == '[') {
      const int n = read_number();
      if (!closing_bracket()) return refuse("***Use jbremer [ tree number ] p reps.\n");
      if (n < 0 || n >= store.ntrees) {
        error_reset();
        print_text(stdout, "***No tree nr. %i\n", n);
        return 0;
      }
      run.reference_given = true;
      run.reference = n;
    } else if (opt == '=') {
      run.check = true;
    } else {
      return report_error(Err::WrongArgument);
    }
    current_char = ' ';
    read_option();
  }
  // A setting alone ends the command.
  skip_blanks();
  const bool ended = current_char == ';';
  if (ended && setting && !run.check && !run.reference_given) return 1;
  if (store.ntrees == 0) return report_error(Err::NoTrees);
  if (!ended) unread_char(current_char);
  run.p = ended ? -1 : read_number();
  if (run.p < 1 || run.p > 50) return refuse("***The probability p(up)=p(dn) must be 1 <= p <= 50\n");
  run.reps = read_number();
  if (run.reps < 1) return refuse("***Must give number of repls.\n");
  run.ntrees = store.ntrees;
  if (run.check && (matrix.ntax > JBREMER_CHECK_TAXA || run.ntrees > JBREMER_CHECK_TREES || run.reps > JBREMER_CHECK_REPS)) {
    error_reset();
    print_text(stdout, "***Can't check more than %i taxa, %i trees, or %i reps.\n", JBREMER_CHECK_TAXA,
               JBREMER_CHECK_TREES, JBREMER_CHECK_REPS);
    return 0;
  }
  if (run.check && reading_command_line()) return refuse("***command cannot be processed from command line\n");

  const int nchar = matrix.nchar;
  for (int c = 0; c < nchar; ++c)
    if (is_counting(c)) arrays.counting[run.ncount++] = static_cast<int16_t>(c);
  JbremerBuffers buf;
  const size_t trees = static_cast<size_t>(run.ntrees);
  const size_t nodes = 2 * static_cast<size_t>(matrix.ntax);
  buf.steps = zeroed<int16_t>(trees * static_cast<size_t>(run.ncount > 0 ? run.ncount : 1));
  buf.length = zeroed<long long>(trees);
  buf.has = zeroed<uint8_t>(trees * nodes);
  if (run.check) buf.set_aside = zeroed<uint16_t>(trees * nodes);
  if (!buf.steps || !buf.length || !buf.has || (run.check && !buf.set_aside))
    return refuse("***Can't allocate required memory\n");

  SavedState saved;
  saved.save_characters();
  const int64_t start = clock_ms();
  if (!prepare(run, buf)) {
    print_text(stdout, "\n");
    return 0;
  }
  print_text(stdout, "\rPreparation: %.1f secs\n", static_cast<double>(clock_ms() - start) * 0.001);

  const int64_t begun = clock_ms();
  int64_t last_shown = begun;
  for (int r = 0; r < run.reps; ++r) {
    if (clock_ms() - last_shown >= 1000) {
      last_shown = clock_ms();
      print_text(stdout, "\r%i%% done...", static_cast<int>(static_cast<long long>(r) * 100 / run.reps));
    }
    if (settings.break_mode && break_pressed()) {
      print_text(stdout, "\rCalculations interrupted!\n");
      break;
    }
    draw_weights(run.p);
    estimate_replicate(run, buf);
    if (run.check) {
      if (!real_replicate(run, buf, saved)) return 0;
      if (interrupted()) {
        print_text(stdout, "\rCalculations interrupted!\n");
        // The replicate's real values are incomplete: it is not counted.
        break;
      }
    }
    ++run.done;
  }
  get_tree(run.reference);
  show_results(run, static_cast<double>(clock_ms() - begun) * 0.001);
  return 1;
}

int allocate_resampling_arrays() {
  release_resampling_arrays();
  const size_t nchar = static_cast<size_t>(matrix.nchar > 0 ? matrix.nchar : 0);
  const size_t nodes = 2 * static_cast<size_t>(matrix.ntax) + 2;
  arrays.saved_weight = zeroed<int16_t>(nchar);
  arrays.saved_flags = zeroed<uint16_t>(nchar);
  arrays.rep_weight = zeroed<int16_t>(nchar);
  arrays.counting = zeroed<int16_t>(nchar);
  arrays.branch = zeroed<int16_t>(nchar);
  arrays.groups = zeroed<int16_t>(nodes);
  arrays.estimate = zeroed<long long>(nodes);
  arrays.real = zeroed<long long>(nodes);
  arrays.in_all = zeroed<uint8_t>(nodes);
  arrays.best_with = zeroed<long long>(nodes);
  arrays.best_without = zeroed<long long>(nodes);
  if (!arrays.saved_weight || !arrays.saved_flags || !arrays.rep_weight || !arrays.counting || !arrays.branch ||
      !arrays.groups || !arrays.estimate || !arrays.real || !arrays.in_all || !arrays.best_with ||
      !arrays.best_without) {
    release_resampling_arrays();
    return 0;
  }
  return 1;
}

void release_resampling_arrays() {
  give_back(arrays.saved_weight);
  give_back(arrays.saved_flags);
  give_back(arrays.rep_weight);
  give_back(arrays.counting);
  give_back(arrays.branch);
  give_back(arrays.groups);
  give_back(arrays.estimate);
  give_back(arrays.real);
  give_back(arrays.in_all);
  give_back(arrays.best_with);
  give_back(arrays.best_without);
}
