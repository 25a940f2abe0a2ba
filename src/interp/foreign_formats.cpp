// `import` and `export`: matrices and trees in NEXUS, PHYLIP, FASTA and
// Newick.  Reading goes through the NEXUS Class Library; what it gives is
// checked in full and kept in a draft before anything in memory changes, so
// that a file that cannot be taken leaves the matrix and the trees as they
// were.  The draft matrix is then loaded as xread/dread load theirs, and the
// trees are read by the tree reader from a text in taxon numbers, as tread
// reads them.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <ncl/ncl.h>
#include <ncl/nxsmultiformat.h>

#include "interp/handlers.h"
#include "interp/matrix_readers.h"
#include "interp/storage.h"
#include "io/output.h"
#include "io/reader.h"
#include "io/settings.h"
#include "matrix/matrix.h"
#include "support/consensus.h"
#include "support/diagrams.h"
#include "trees/tree_reader.h"
#include "trees/tree_store.h"

namespace {

enum class Format { Nexus, Phylip, Fasta, Newick, Unknown };

// A matrix and trees as read from a file, before anything is loaded.
struct Draft {
  bool has_matrix = false;
  bool dna = false;
  int ntax = 0, nchar = 0;
  std::vector<std::string> names;
  std::vector<StateSet> cells;  // ntax * nchar
  std::vector<int> weights;
  std::vector<uint16_t> flags;  // nonadditive / inactive
  // Trees as tread texts in taxon numbers of the loaded (or new) matrix.
  std::vector<std::string> trees;
  // Blocks of other programs, skipped (named in a note).
  std::vector<std::string> skipped;
};

// A problem found in the file: its line (0 when unknown) and text.
struct Problem {
  long line = 0;
  std::string text;
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The first line of the file text that holds `label` (1 when not found).
long line_of(const std::string& text, const std::string& label) {
  size_t at = text.find(label);
  if (at == std::string::npos) at = lower(text).find(lower(label));
  if (at == std::string::npos) return 1;
  long line = 1;
  for (size_t i = 0; i < at; ++i)
    if (text[i] == '\n') ++line;
  return line;
}

// Tells the format from the first characters of the file.
Format detect(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i >= text.size()) return Format::Unknown;
  if (lower(text.substr(i, 6)) == "#nexus") return Format::Nexus;
  if (text[i] == '>') return Format::Fasta;
  if (text[i] == '(' || text[i] == '[') return Format::Newick;
  if (std::isdigit(static_cast<unsigned char>(text[i]))) {
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) return Format::Phylip;
  }
  return Format::Unknown;
}

// A taxon name as tavo keeps it: blanks become underscores.
bool tavo_name(const std::string& label, std::string& name) {
  name = label;
  for (char& c : name)
    if (std::isspace(static_cast<unsigned char>(c))) c = '_';
  return !name.empty() && name.size() <= 32;
}

// Nucleotide bits as dread stores them, from NCL's DNA state order ACGT.
constexpr StateSet DNA_BITS[4] = {0x1, 0x4, 0x2, 0x8};

bool take_matrix(NxsCharactersBlock* cb, const std::string& text, Draft& d, Problem& p) {
  const int ntax = static_cast<int>(cb->GetNTaxWithData());
  const int nchar = static_cast<int>(cb->GetNCharTotal());
  const auto type = cb->GetDataType();
  if (type == NxsCharactersBlock::continuous) {
    p = {line_of(text, "CONTINUOUS"), "continuous characters are not supported"};
    return false;
  }
  const bool dna = type == NxsCharactersBlock::dna || type == NxsCharactersBlock::rna ||
                   type == NxsCharactersBlock::nucleotide;
  if (!dna && type != NxsCharactersBlock::standard) {
    p = {1, "only standard (0-9) and nucleotide data are supported"};
    return false;
  }
  if (ntax < 4) {
    p = {1, "fewer than 4 taxa"};
    return false;
  }
  if (ntax > MAX_TAXA || nchar > MAX_CHARS || nchar < 1) {
    p = {1, "too many (or no) taxa or characters"};
    return false;
  }
  // Standard symbols must be the digits in order: state k is symbol k.
  const char* symbols = cb->GetSymbols();
  const int nsym = symbols ? static_cast<int>(std::strlen(symbols)) : 0;
  if (!dna) {
    if (nsym > 10) {
      p = {line_of(text, "ymbols"), "more than 10 states (symbols \"" + std::string(symbols) + "\")"};
      return false;
    }
    for (int k = 0; k < nsym; ++k)
      if (symbols[k] != '0' + k) {
        p = {line_of(text, "ymbols"), std::string("state symbols other than 0-9 in order (\"") + symbols + "\")"};
        return false;
      }
  }
  d.has_matrix = true;
  d.dna = dna;
  d.ntax = ntax;
  d.nchar = nchar;
  d.names.resize(static_cast<size_t>(ntax));
  d.cells.assign(static_cast<size_t>(ntax) * static_cast<size_t>(nchar), 0);
  for (int i = 0; i < ntax; ++i) {
    std::string label = cb->GetTaxonLabel(static_cast<unsigned>(i));
    if (!tavo_name(label, d.names[static_cast<size_t>(i)])) {
      p = {line_of(text, label), "taxon name '" + label + "' longer than 32 characters"};
      return false;
    }
    for (int j = 0; j < nchar; ++j) {
      const unsigned ui = static_cast<unsigned>(i), uj = static_cast<unsigned>(j);
      StateSet s = 0;
      if (cb->IsMissingState(ui, uj) || cb->IsGapState(ui, uj)) {
        s = MISSING;  // gaps read as missing, as "-" does in xread
      } else {
        const unsigned n = cb->GetNumStates(ui, uj);
        for (unsigned k = 0; k < n; ++k) {
          const int st = cb->GetInternalRepresentation(ui, uj, k);
          if (st < 0) continue;
          if (dna) {
            if (st < 4) s |= DNA_BITS[st];
          } else if (st < 10) {
            s |= static_cast<StateSet>(1u << st);
          }
        }
        if (!s) s = MISSING;
      }
      d.cells[static_cast<size_t>(i) * static_cast<size_t>(nchar) + static_cast<size_t>(j)] = s;
    }
  }
  // Weights, character types and exclusions.
  d.weights.assign(static_cast<size_t>(nchar), 1);
  d.flags.assign(static_cast<size_t>(nchar), dna ? nonadditive : 0);
  const NxsTransformationManager& tm = cb->GetNxsTransformationManagerRef();
  std::vector<int> w = tm.GetDefaultIntWeights();
  if (w.empty()) {
    std::vector<double> dw = tm.GetDefaultDoubleWeights();
    for (double x : dw) w.push_back(x >= 0 && x <= 100 ? static_cast<int>(x + 0.5) : x < 0 ? -1 : 101);
  }
  for (size_t j = 0; j < w.size() && j < d.weights.size(); ++j) {
    if (w[j] < 0 || w[j] > 100) {
      p = {line_of(text, "WTSET"), "weight " + std::to_string(w[j]) + " of character " + std::to_string(j + 1) +
                                       " outside 0-100"};
      return false;
    }
    d.weights[j] = w[j];
  }
  {
    // The default type set, as NCL writes it back ("TypeSet * name = ord: 1-3 ...").
    std::ostringstream types;
    tm.WriteTypeSet(types);
    std::string ts = lower(types.str());
    std::string def = lower(tm.GetDefaultTypeName());
    if (def.empty()) def = "unord";
    for (auto& f : d.flags) f = def == "ord" ? 0 : nonadditive;
    size_t eq = ts.find('=');
    if (eq != std::string::npos) {
      std::string body = ts.substr(eq + 1);
      for (char& c : body)
        if (c == ':' || c == ',' || c == ';') c = ' ';
      std::istringstream in(body);
      std::string tok, current;
      // A range waits for a possible "\ STEP" after it before it is applied.
      long from = 0, to = -1;
      auto apply = [&](long step) {
        for (long j = from; j <= to && j >= 1 && j <= nchar; j += step)
          d.flags[static_cast<size_t>(j - 1)] = current == "ord" ? 0 : nonadditive;
        to = -1;
      };
      while (in >> tok) {
        if (tok == "\\") {
          std::string st;
          in >> st;
          // A step past the character count only keeps the range's first.
          apply(std::clamp(std::strtol(st.c_str(), nullptr, 10), 1L, static_cast<long>(nchar) + 1));
          continue;
        }
        apply(1);
        if (!std::isdigit(static_cast<unsigned char>(tok[0]))) {
          current = tok;
          if (current != "ord" && current != "unord") {
            p = {line_of(text, "TYPESET"), "character type '" + current + "' is not supported (only ord, unord)"};
            return false;
          }
          continue;
        }
        size_t dash = tok.find('-');
        from = std::strtol(tok.c_str(), nullptr, 10);
        to = dash == std::string::npos ? from : std::strtol(tok.c_str() + dash + 1, nullptr, 10);
      }
      apply(1);
    } else if (def != "ord" && def != "unord") {
      p = {1, "character type '" + def + "' is not supported (only ord, unord)"};
      return false;
    }
  }
  for (int j = 0; j < nchar; ++j)
    if (cb->IsExcluded(static_cast<unsigned>(j))) d.flags[static_cast<size_t>(j)] |= inactive;
  return true;
}

// Writes the group below `node` as a tread text in taxon numbers, with
// `map` giving the taxon of each NCL taxon index; on a taxon without one,
// false with its index in `bad`.
bool tree_text(const NxsSimpleNode* node, const std::vector<int>& map, std::string& out, unsigned& bad) {
  if (node->IsTip()) {
    unsigned t = node->GetTaxonIndex();
    if (t >= map.size() || map[t] < 0) {
      bad = t;
      return false;
    }
    out += std::to_string(map[t]);
    out += ' ';
    return true;
  }
  out += '(';
  for (const NxsSimpleNode* c = node->GetFirstChild(); c; c = c->GetNextSib())
    if (!tree_text(c, map, out, bad)) return false;
  out += ')';
  return true;
}

// The taxon a name stands for among the draft's or the loaded matrix's
// names (compared without case), or -1.
int find_taxon(const Draft& d, const std::string& name) {
  const std::string low = lower(name);
  if (d.has_matrix) {
    for (int i = 0; i < d.ntax; ++i)
      if (lower(d.names[static_cast<size_t>(i)]) == low) return i;
    return -1;
  }
  for (int i = 0; i < matrix.ntax; ++i)
    if (lower(matrix.taxon_names[i]) == low) return i;
  return -1;
}

bool take_trees(NxsTreesBlock* trb, const std::string& text, Draft& d, Problem& p) {
  const NxsTaxaBlockAPI* tb = trb->GetTaxaBlockPtr(nullptr);
  const unsigned nt = tb ? tb->GetNumTaxonLabels() : 0;
  std::vector<int> map(nt, -1);
  for (unsigned t = 0; t < nt; ++t) {
    std::string name;
    if (tavo_name(tb->GetTaxonLabel(t), name)) map[t] = find_taxon(d, name);
  }
  trb->ProcessAllTrees();
  const unsigned ntrees = trb->GetNumTrees();
  for (unsigned k = 0; k < ntrees; ++k) {
    const NxsFullTreeDescription& ftd = trb->GetFullTreeDescription(k);
    NxsSimpleTree st(ftd, 1, 1.0);
    const NxsSimpleNode* root = st.GetRootConst();
    if (!root) continue;
    std::string out;
    unsigned bad = 0;
    if (!tree_text(root, map, out, bad)) {
      std::string label = bad < nt ? std::string(tb->GetTaxonLabel(bad)) : std::to_string(bad + 1);
      p = {line_of(text, label), "taxon '" + label + "' in tree " + std::to_string(k + 1) +
                                     (d.has_matrix ? " is not in the matrix" : " matches no taxon of the loaded matrix")};
      return false;
    }
    out += ';';
    d.trees.push_back(std::move(out));
  }
  return true;
}

// PHYLIP with states 0-9 (NCL reads nucleotide PHYLIP only): sequential
// (each name followed by all its states, over any number of lines) or
// interleaved (the first block holds the names, later blocks continue the
// rows in the same order).  States: 0-9, "?" and "-" (missing).
bool phylip_symbol(char c, StateSet& s) {
  if (c >= '0' && c <= '9') s = static_cast<StateSet>(1u << (c - '0'));
  else if (c == '?' || c == '-') s = MISSING;
  else return false;
  return true;
}

// Whether the first taxon line of a PHYLIP text has a digit, "?" or "-"
// as the first state after its name.
bool discrete_phylip(const std::string& text) {
  std::istringstream in(text);
  std::string l;
  bool header = false;
  while (std::getline(in, l)) {
    std::istringstream w(l);
    std::string name, rest;
    if (!(w >> name)) continue;
    if (!header) {
      header = true;
      continue;
    }
    if (!(w >> rest)) return false;
    return std::isdigit(static_cast<unsigned char>(rest[0])) || rest[0] == '?' || rest[0] == '-';
  }
  return false;
}

bool read_discrete_phylip(const std::string& text, bool interleaved, Draft& d, Problem& p) {
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
      for (char& c : l)
        if (c == '\r' || c == '\t') c = ' ';
      lines.push_back(l);
    }
  }
  size_t li = 0;
  while (li < lines.size() && lines[li].find_first_not_of(' ') == std::string::npos) ++li;
  long ntax = 0, nchar = 0;
  char* after = nullptr;
  if (li < lines.size()) {
    // strtol holds values past the long range at its bounds.
    ntax = std::strtol(lines[li].c_str(), &after, 10);
    nchar = after == lines[li].c_str() ? 0 : std::strtol(after, &after, 10);
  }
  if (li >= lines.size() || nchar == 0) {
    p = {static_cast<long>(li + 1), "the first line must give the numbers of taxa and characters"};
    return false;
  }
  if (ntax < 4 || ntax > MAX_TAXA || nchar < 1 || nchar > MAX_CHARS) {
    p = {static_cast<long>(li + 1), "fewer than 4 taxa, no characters, or more than the program takes"};
    return false;
  }
  ++li;
  d = Draft{};
  d.has_matrix = true;
  d.ntax = static_cast<int>(ntax);
  d.nchar = static_cast<int>(nchar);
  d.names.resize(static_cast<size_t>(ntax));
  d.cells.assign(static_cast<size_t>(ntax * nchar), MISSING);
  std::vector<long> filled(static_cast<size_t>(ntax), 0);
  // Adds the states of `from` on line `line` to row t; false on a bad symbol.
  auto add = [&](long t, const std::string& from, size_t pos, size_t line) {
    for (; pos < from.size(); ++pos) {
      if (from[pos] == ' ') continue;
      StateSet s;
      if (!phylip_symbol(from[pos], s)) {
        p = {static_cast<long>(line + 1), std::string("'") + from[pos] + "' is not a state (0-9, ?, -)"};
        return false;
      }
      if (filled[static_cast<size_t>(t)] >= nchar) {
        p = {static_cast<long>(line + 1), "more than " + std::to_string(nchar) + " states for taxon " +
                                              d.names[static_cast<size_t>(t)]};
        return false;
      }
      d.cells[static_cast<size_t>(t * nchar + filled[static_cast<size_t>(t)]++)] = s;
    }
    return true;
  };
  auto name_of = [&](long t, const std::string& l, size_t& pos, size_t line) {
    size_t a = l.find_first_not_of(' ');
    size_t b = l.find(' ', a);
    if (b == std::string::npos) b = l.size();
    if (!tavo_name(l.substr(a, b - a), d.names[static_cast<size_t>(t)])) {
      p = {static_cast<long>(line + 1), "taxon name longer than 32 characters"};
      return false;
    }
    pos = b;
    return true;
  };
  long t = 0;
  for (; li < lines.size(); ++li) {
    const std::string& l = lines[li];
    if (l.find_first_not_of(' ') == std::string::npos) continue;
    size_t pos = 0;
    if (interleaved) {
      long row = t % ntax;
      if (t < ntax && !name_of(row, l, pos, li)) return false;
      if (!add(row, l, pos, li)) return false;
      ++t;
    } else {
      if (t >= ntax) {
        p = {static_cast<long>(li + 1), "text after the last taxon"};
        return false;
      }
      if (filled[static_cast<size_t>(t)] == 0 && d.names[static_cast<size_t>(t)].empty() && !name_of(t, l, pos, li))
        return false;
      if (!add(t, l, pos, li)) return false;
      if (filled[static_cast<size_t>(t)] == nchar) ++t;
    }
  }
  for (long k = 0; k < ntax; ++k)
    if (filled[static_cast<size_t>(k)] != nchar) {
      p = {static_cast<long>(lines.size()), "taxon " + (d.names[static_cast<size_t>(k)].empty() ? std::to_string(k + 1)
                                                                                                : d.names[static_cast<size_t>(k)]) +
                                                 " has " + std::to_string(filled[static_cast<size_t>(k)]) + " states, not " +
                                                 std::to_string(nchar)};
      return false;
    }
  d.weights.assign(static_cast<size_t>(nchar), 1);
  d.flags.assign(static_cast<size_t>(nchar), nonadditive);
  return true;
}

// Newick trees, read here (faster than through the library, and with
// the line of every problem): groups in parentheses separated by commas,
// labels bare or in single quotes ('' for a quote), internal labels,
// ":length" and [comments] skipped, each tree ended by ";".  Taxa are
// matched by name to the loaded matrix.
bool read_newick(const std::string& text, Draft& d, Problem& p) {
  std::map<std::string, int> taxa;
  for (int i = 0; i < matrix.ntax; ++i) taxa.emplace(lower(matrix.taxon_names[i]), i);
  size_t i = 0;
  long line = 1;
  const size_t n = text.size();
  auto fail = [&](const std::string& what) {
    p = {line, what};
    return false;
  };
  // Skips blanks and comments; false when a comment is not closed.
  auto skip = [&]() {
    while (i < n) {
      char c = text[i];
      if (c == '\n') {
        ++line;
        ++i;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (c == '[') {
        const long opened = line;
        while (i < n && text[i] != ']') {
          if (text[i] == '\n') ++line;
          ++i;
        }
        if (i >= n) {
          line = opened;  // the problem is reported where the comment begins
          return false;
        }
        ++i;
      } else {
        break;
      }
    }
    return true;
  };
  auto label = [&](std::string& out) {
    out.clear();
    if (i < n && text[i] == '\'') {
      const long opened = line;
      ++i;
      for (;;) {
        if (i >= n) {
          line = opened;
          return false;
        }
        if (text[i] == '\'') {
          if (i + 1 < n && text[i + 1] == '\'') {
            out += '\'';
            i += 2;
            continue;
          }
          ++i;
          return true;
        }
        if (text[i] == '\n') ++line;
        out += text[i++];
      }
    }
    while (i < n && !std::isspace(static_cast<unsigned char>(text[i])) && !std::strchr("()[]':;,", text[i])) out += text[i++];
    return true;
  };
  auto length = [&]() {
    if (!skip()) return false;
    if (i < n && text[i] == ':') {
      ++i;
      if (!skip()) return false;
      while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || std::strchr(".+-", text[i]))) ++i;
    }
    return skip();
  };
  std::vector<char> seen(static_cast<size_t>(matrix.ntax));
  int tree_number = 0;
  for (;;) {
    if (!skip()) return fail("a comment is not closed");
    if (i >= n) break;
    ++tree_number;
    std::fill(seen.begin(), seen.end(), 0);
    std::string out, name;
    int depth = 0;
    bool done = false;
    while (!done) {
      if (!skip()) return fail("a comment is not closed");
      if (i >= n) return fail("the file ends inside tree " + std::to_string(tree_number));
      char c = text[i];
      if (c == '(') {
        ++depth;
        out += '(';
        ++i;
        continue;
      }
      if (c == ')') {
        if (depth == 0) return fail("a ')' without its '(' in tree " + std::to_string(tree_number));
        --depth;
        out += ')';
        ++i;
        if (!skip() || !label(name)) return fail("a quote is not closed");
        if (!length()) return fail("a comment is not closed");
        continue;
      }
      if (c == ',') {
        if (depth == 0) return fail("a ',' outside the parentheses of tree " + std::to_string(tree_number));
        ++i;
        continue;
      }
      if (c == ';') {
        if (depth != 0) return fail("unbalanced parentheses in tree " + std::to_string(tree_number));
        ++i;
        done = true;
        continue;
      }
      if (!label(name)) return fail("a quote is not closed");
      if (name.empty()) return fail(std::string("'") + c + "' where a taxon name was expected");
      std::string key;
      tavo_name(name, key);
      auto it = taxa.find(lower(key));
      if (it == taxa.end())
        return fail("taxon '" + name + "' in tree " + std::to_string(tree_number) + " matches no taxon of the loaded matrix");
      if (seen[static_cast<size_t>(it->second)]) return fail("taxon '" + name + "' repeated in tree " + std::to_string(tree_number));
      seen[static_cast<size_t>(it->second)] = 1;
      out += std::to_string(it->second);
      out += ' ';
      if (!length()) return fail("a comment is not closed");
    }
    out += ';';
    d.trees.push_back(std::move(out));
  }
  if (d.trees.empty()) return fail("no trees found");
  return true;
}

// Reads the file in the given format into the draft; false with the
// problem when the file cannot be taken.
bool read_into(const char* name, const std::string& text, MultiFormatReader::DataFormatType f, Draft& d, Problem& p) {
  MultiFormatReader reader(-1, NxsReader::IGNORE_WARNINGS);
  reader.SetWarningOutputLevel(NxsReader::SUPPRESS_WARNINGS_LEVEL);
  // The blocks the reader makes are ours to free, whatever way we leave.
  struct FreeBlocks {
    MultiFormatReader& r;
    ~FreeBlocks() { r.DeleteBlocksFromFactories(); }
  } free_blocks{reader};
  try {
    reader.ReadFilepath(name, f);
  } catch (const NxsException& e) {
    p = {e.line, e.msg};
    return false;
  }
  const unsigned ntb = reader.GetNumTaxaBlocks();
  unsigned nchars = 0;
  for (unsigned b = 0; b < ntb; ++b) {
    NxsTaxaBlock* tb = reader.GetTaxaBlock(b);
    nchars += reader.GetNumCharactersBlocks(tb);
    if (reader.GetNumUnalignedBlocks(tb)) {
      p = {line_of(text, "UNALIGNED"), "UNALIGNED blocks are not supported"};
      return false;
    }
    if (reader.GetNumDistancesBlocks(tb)) {
      p = {line_of(text, "DISTANCES"), "DISTANCES blocks are not supported"};
      return false;
    }
  }
  if (nchars > 1) {
    p = {1, "more than one CHARACTERS/DATA block"};
    return false;
  }
  for (unsigned b = 0; b < ntb; ++b) {
    NxsTaxaBlock* tb = reader.GetTaxaBlock(b);
    if (reader.GetNumCharactersBlocks(tb) && !take_matrix(reader.GetCharactersBlock(tb, 0), text, d, p)) return false;
  }
  for (unsigned b = 0; b < ntb; ++b) {
    NxsTaxaBlock* tb = reader.GetTaxaBlock(b);
    const unsigned n = reader.GetNumTreesBlocks(tb);
    for (unsigned k = 0; k < n; ++k)
      if (!take_trees(reader.GetTreesBlock(tb, k), text, d, p)) return false;
  }
  for (unsigned k = 0; k < reader.GetNumUnknownBlocks(); ++k)
    d.skipped.push_back(reader.GetUnknownBlock(k)->GetID());
  if (!d.has_matrix && d.trees.empty()) {
    p = {1, "no matrix and no trees found"};
    return false;
  }
  return true;
}

int refuse(const char* file, const Problem& p) {
  error_reset();
  std::string msg = p.text;
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  for (char& c : msg)
    if (c == '\n') c = ' ';
  print_text(stdout, "***import: %s, line %li: %s\n", file, p.line > 0 ? p.line : 1L, msg.c_str());
  return 0;
}

// Loads the draft matrix as xread/dread load theirs.
void load_matrix(const Draft& d) {
  matrix.ntax = d.ntax;
  matrix.nchar = d.nchar;
  allocate_data();
  for (int i = 0; i < d.ntax; ++i) {
    std::snprintf(matrix.taxon_names[i], sizeof matrix.taxon_names[i], "%s", d.names[static_cast<size_t>(i)].c_str());
    StateSet* row = matrix.node_rows[i];
    for (int j = 0; j < d.nchar; ++j)
      row[j] = d.cells[static_cast<size_t>(i) * static_cast<size_t>(d.nchar) + static_cast<size_t>(j)];
  }
  status_flags |= matrix_loaded;
  for (int j = 0; j < d.nchar; ++j) {
    chars.weight[j] = static_cast<int16_t>(d.weights[static_cast<size_t>(j)]);
    chars.flags[j] = d.flags[static_cast<size_t>(j)];
    chars.tree_steps[j] = 1;
    chars.polymorphic[j] = 0;
  }
  matrix.dna_mode = d.dna ? 1 : 0;
  compute_char_stats();
  load_default_comb();
  note_matrix_changed();
}

// Stores the draft trees through the tree reader, as tread does.
int load_trees(const Draft& d) {
  const int n = matrix.ntax;
  const int saved_char = current_char;
  uint32_t collapse = status_flags & collapse_unsupported;
  status_flags &= ~collapse_unsupported;
  int count = 0;
  for (const std::string& t : d.trees) {
    if (store.ntrees >= store.maxtrees) {
      report_error(Err::StoreFull, store.ntrees);
      break;
    }
    start_expansion(t.c_str());
    current_char = ' ';
    int ok = read_tree(0);
    stop_expansion();
    if (!ok) break;
    tree.anc[tree.root] = static_cast<int16_t>(2 * n - 1);
    put_tree(0);
    ++count;
    settings.trees_collapsed = 0;
  }
  status_flags = (status_flags & ~collapse_unsupported) | collapse;
  tree.root = 2 * n - 2;
  current_char = saved_char;
  return count;
}

}  // namespace

namespace {

int import_file() {
  set_prompt("import file: ");
  char name[FILE_NAME_MAX + 1];
  int got = read_file_name(name);
  if (got < 0) return 0;
  if (got == 0) {
    error_reset();
    print_text(stdout, "***Give filename...\n");
    return 0;
  }
  skip_to_semicolon();
  std::ifstream in(name, std::ios::binary);
  std::string text;
  if (in) {
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  if (!in) {
    error_reset();
    print_text(stdout, "***import: can't open %s\n", name);
    return 0;
  }
  Draft d;
  Problem p;
  bool ok = false;
  switch (detect(text)) {
    case Format::Nexus:
      ok = read_into(name, text, MultiFormatReader::NEXUS_FORMAT, d, p);
      break;
    case Format::Fasta:
      ok = read_into(name, text, MultiFormatReader::FASTA_DNA_FORMAT, d, p);
      break;
    case Format::Newick:
      if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
      ok = read_newick(text, d, p);
      break;
    case Format::Phylip: {
      // Sequential first, then interleaved; nucleotides first, then 0-9.
      // Digits after the name on the first taxon line: states 0-9, read
      // here; else nucleotides, read by NCL.
      if (discrete_phylip(text)) {
        Problem seq;
        ok = read_discrete_phylip(text, false, d, seq);
        if (!ok) ok = read_discrete_phylip(text, true, d, p);
        if (!ok) p = seq;
        break;
      }
      const MultiFormatReader::DataFormatType tries[] = {MultiFormatReader::RELAXED_PHYLIP_DNA_FORMAT,
                                                         MultiFormatReader::INTERLEAVED_RELAXED_PHYLIP_DNA_FORMAT};
      Problem first;
      for (size_t k = 0; k < 2 && !ok; ++k) {
        d = Draft{};
        ok = read_into(name, text, tries[k], d, p);
        if (k == 0) first = p;
      }
      if (!ok) p = first;
      break;
    }
    case Format::Unknown:
      p = {1, "not a NEXUS, PHYLIP, FASTA or Newick file"};
      break;
  }
  if (!ok) return refuse(name, p);
  if (!d.has_matrix && !(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  for (const std::string& b : d.skipped) print_text(stdout, "   (block %s skipped: not read by this program)\n", b.c_str());
  if (d.has_matrix) {
    if ((status_flags & matrix_loaded) && !discard_question()) return 0;
    load_matrix(d);
    print_text(stdout, "%s: %i taxa, %i characters imported\n", name, d.ntax, d.nchar);
  }
  if (!d.trees.empty()) {
    int count = load_trees(d);
    print_text(stdout, "%i trees read\n", count);
  }
  return 1;
}


// A taxon name by the Newick rules: bare when it holds none of the
// punctuation, blanks or underscores (an unquoted underscore reads as a
// blank), else in single quotes with inner quotes doubled.
std::string newick_name(const char* name) {
  bool bare = *name != 0;
  for (const char* c = name; *c; ++c)
    if (std::isspace(static_cast<unsigned char>(*c)) || std::strchr("()[]{}/\\,;:=*'\"`<>_+-", *c)) bare = false;
  if (bare) return name;
  std::string q = "'";
  for (const char* c = name; *c; ++c) {
    if (*c == '\'') q += '\'';
    q += *c;
  }
  return q + "'";
}

// The current tree below `v` in Newick; `numbers` writes taxa by their
// TRANSLATE number (taxon + 1) instead of their names; groups flagged in
// `collapsed` (may be null) give their members to their parent.
void newick_group(std::string& out, int v, bool numbers, const int16_t* collapsed) {
  if (v < matrix.ntax) {
    out += numbers ? std::to_string(v + 1) : newick_name(matrix.taxon_names[v]);
    return;
  }
  const bool paren = !(collapsed && collapsed[v] && v != tree.root);
  if (paren) out += '(';
  int a = tree.desc_first[v], b = tree.desc_second[v];
  if (a > b) std::swap(a, b);
  newick_group(out, a, numbers, collapsed);
  out += ',';
  newick_group(out, b, numbers, collapsed);
  if (paren) out += ')';
}

std::string newick_tree(bool numbers, const int16_t* collapsed) {
  std::string out;
  newick_group(out, tree.root, numbers, collapsed);
  return out + ";";
}

// The trees to export: the stored trees, or the strict consensus (the
// current tree with its unsupported groups flagged).  The current tree is
// kept as it was.
bool collect_trees(bool consensus, bool numbers, std::vector<std::string>& out) {
  const uint32_t had_current = status_flags & has_current_tree;
  park_current_tree();
  bool ok = true;
  if (consensus) {
    // The first tree in memory is the reference, so that no group of a
    // current tree from elsewhere is asked for.
    if (store.ntrees > 0) get_tree(0);
    if (!strict_consensus(CONSENSUS_FLAGS_ONLY) && store.ntrees != 1) {
      ok = false;
    } else {
      if (store.ntrees == 1) {
        get_tree(0);
        out.push_back(newick_tree(numbers, nullptr));
      } else {
        out.push_back(newick_tree(numbers, collapsed_flags));
      }
    }
  } else {
    for (int i = 0; i < store.ntrees; ++i) {
      get_tree(i);
      out.push_back(newick_tree(numbers, nullptr));
    }
  }
  get_tree(store.ntrees);
  status_flags = (status_flags & ~has_current_tree) | had_current;
  return ok;
}

std::string nexus_name(const char* name) { return newick_name(name); }

void write_nexus_matrix(FILE* f) {
  const int ntax = matrix.ntax, nchar = matrix.nchar;
  print_text(f, "BEGIN CHARACTERS;\n  DIMENSIONS NCHAR=%i;\n", nchar);
  if (matrix.dna_mode) print_text(f, "  FORMAT DATATYPE=DNA MISSING=? GAP=-;\n");
  else print_text(f, "  FORMAT DATATYPE=STANDARD SYMBOLS=\"0123456789\" MISSING=?;\n");
  print_text(f, "  MATRIX\n");
  static const char dna_letter[16] = {'?', 'A', 'G', 'R', 'C', 'M', 'S', 'V', 'T', 'W', 'K', 'D', 'Y', 'H', 'B', 'N'};
  for (int i = 0; i < ntax; ++i) {
    std::string line = "    " + nexus_name(matrix.taxon_names[i]) + " ";
    const StateSet* row = matrix.node_rows[i];
    for (int j = 0; j < nchar; ++j) {
      StateSet s = row[j];
      if (matrix.dna_mode) {
        if (s == MISSING || (s & 0xF) == 0) line += '?';
        else if (s & 0x10) line += '-';
        else line += dna_letter[s & 0xF];
        continue;
      }
      if (s == MISSING) {
        line += '?';
        continue;
      }
      int count = 0;
      for (int k = 0; k < 10; ++k)
        if (s & (1u << k)) ++count;
      if (count > 1) line += '{';
      for (int k = 0; k < 10; ++k)
        if (s & (1u << k)) line += static_cast<char>('0' + k);
      if (count > 1) line += '}';
    }
    print_text(f, "%s\n", line.c_str());
  }
  print_text(f, "  ;\nEND;\n\nBEGIN ASSUMPTIONS;\n");
  // Weights, types and exclusions, each as one list of characters.
  std::string wt = "  WTSET * tavo (VECTOR) =";
  for (int j = 0; j < nchar; ++j) wt += " " + std::to_string(chars.weight[j]);
  print_text(f, "%s;\n", wt.c_str());
  {
    std::string ord, unord;
    for (int j = 0; j < nchar; ++j) ((chars.flags[j] & nonadditive) ? unord : ord) += " " + std::to_string(j + 1);
    std::string ts = "  TYPESET * tavo =";
    if (!ord.empty()) ts += " ord:" + ord + (unord.empty() ? "" : ",");
    if (!unord.empty()) ts += " unord:" + unord;
    print_text(f, "%s;\n", ts.c_str());
  }
  std::string ex;
  for (int j = 0; j < nchar; ++j)
    if (chars.flags[j] & inactive) ex += " " + std::to_string(j + 1);
  if (!ex.empty()) print_text(f, "  EXSET * tavo =%s;\n", ex.c_str());
  print_text(f, "END;\n\n");
}


int export_file() {
  if (!(status_flags & matrix_loaded)) return report_error(Err::MustReadData);
  set_prompt("export file: ");
  char name[FILE_NAME_MAX + 1];
  int got = read_file_name(name);
  if (got < 0) return 0;
  if (got == 0) {
    error_reset();
    print_text(stdout, "***Give filename...\n");
    return 0;
  }
  // The words after the name: newick, nexus, matrix, consensus.
  std::string ext = lower(name);
  bool nexus = ext.size() > 4 && (ext.substr(ext.size() - 4) == ".nex" ||
                                  (ext.size() > 6 && ext.substr(ext.size() - 6) == ".nexus"));
  bool with_matrix = false, consensus = false;
  while (current_char != ';') {
    at_command_start = 0;
    if (!read_word()) break;
    std::string w = word;
    if (w == "newick") nexus = false;
    else if (w == "nexus") nexus = true;
    else if (w == "matrix") with_matrix = nexus = true;
    else if (w == "consensus") consensus = true;
    else {
      skip_to_semicolon();
      error_reset();
      print_text(stdout, "***export: %s ? (newick, nexus, matrix, consensus)\n", w.c_str());
      return 0;
    }
  }
  if (!check_file_free(name) || !check_not_written(name)) return 0;
  if (!with_matrix && store.ntrees == 0) return report_error(Err::NoTrees);
  std::vector<std::string> trees;
  if ((store.ntrees > 0 || consensus) && !collect_trees(consensus, nexus, trees)) return 0;
  FILE* f = std::fopen(name, "w");
  if (!f) {
    error_reset();
    print_text(stdout, "***Can't create file %s\n", name);
    return 0;
  }
  if (nexus) {
    print_text(f, "#NEXUS\n\nBEGIN TAXA;\n  DIMENSIONS NTAX=%i;\n  TAXLABELS\n", matrix.ntax);
    for (int i = 0; i < matrix.ntax; ++i) print_text(f, "    %s\n", nexus_name(matrix.taxon_names[i]).c_str());
    print_text(f, "  ;\nEND;\n\n");
    if (with_matrix) write_nexus_matrix(f);
    if (!trees.empty()) {
      print_text(f, "BEGIN TREES;\n  TRANSLATE\n");
      for (int i = 0; i < matrix.ntax; ++i)
        print_text(f, "    %i %s%s\n", i + 1, nexus_name(matrix.taxon_names[i]).c_str(), i + 1 < matrix.ntax ? "," : "");
      print_text(f, "  ;\n");
      for (size_t k = 0; k < trees.size(); ++k)
        print_text(f, "  TREE %s%zu = [&U] %s\n", consensus ? "strict" : "tavo_", k + 1, trees[k].c_str());
      print_text(f, "END;\n");
    }
  } else {
    for (const std::string& t : trees) print_text(f, "%s\n", t.c_str());
  }
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed) {
    error_reset();
    print_text(stdout, "***Error writing %s\n", name);
    return 0;
  }
  print_text(stdout, "%zu tree%s%s written to %s (%s)\n", trees.size(), trees.size() == 1 ? "" : "s",
             with_matrix ? " and the matrix" : "", name, nexus ? "NEXUS" : "Newick");
  return 1;
}

}  // namespace

// The handlers: a file too big for the memory left is refused like any
// other (the draft is thrown away, nothing in memory has changed).
int cmd_import() {
  try {
    return import_file();
  } catch (const std::bad_alloc&) {
    error_reset();
    print_text(stdout, "***import: not enough memory to read the file\n");
    return 0;
  }
}

int cmd_export() {
  try {
    return export_file();
  } catch (const std::bad_alloc&) {
    error_reset();
    print_text(stdout, "***export: not enough memory to write the file\n");
    return 0;
  }
}
