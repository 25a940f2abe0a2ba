// Character and state names: the `cnames` entries that define them (read
// into a draft first, so that a malformed text leaves the names as they
// were), showing and searching them, the checks a named matrix must pass,
// and the name definitions written back as a `cnames` command.
#pragma once
#include <cstdint>
#include <cstdio>

// Names read from `cnames` entries, not yet given to the matrix.  texts[c]
// is the new text of character c (null: unnamed) when given[c] is set.
struct NameDraft {
  int nchar = 0;
  char** texts = nullptr;
  uint8_t* given = nullptr;
  int last = -1;  // the last character assigned by number or '+'
};

// Makes an empty draft for nchar characters; 0 (reported) when memory ran out.
int start_name_draft(NameDraft& d, int nchar);
// Gives back the draft and every text still in it.
void drop_name_draft(NameDraft& d);
// Reads entries ("{N words;", "{+ words;", "{=name words;") up to the first
// other non-white character, which is left unread.  `=` looks names up in
// the draft first, then in the loaded matrix when `existing` is set.  1, or
// 0 after an error was reported (the draft then holds what was read).
int read_name_entries(NameDraft& d, bool existing);
// Gives the draft's texts to the matrix (replacing the old names of those
// characters) and empties the draft; names_defined is set.
void commit_name_draft(NameDraft& d);

// Length of a character's name proper (the text before the first ';').
int char_name_length(const char* text);
// The names text of character c, or null when it is unnamed.
const char* char_names(int c);
// Number of state names in a names text.
int state_name_count(const char* text);
// Compares a typed word with a name of `len` characters: case is ignored,
// '?' in the word matches any character and '_' a blank.  With `whole`
// the word must cover the whole name, otherwise it may be a beginning.
bool name_word_matches(const char* typed, const char* name, int len, bool whole);

// The checks before every nread and named-matrix write: every (active, when
// active_only) character named, with names for its states, no forbidden
// characters, no duplicate names.  Every failure is reported; 1 when all pass.
int check_names(bool active_only);

// Writes `len` characters of a names text with ';' as a blank and blanks as
// '_' (the form that reads back as a cnames entry).
void write_names_text(FILE* o, const char* text, int len);
// The cnames definitions of all or of the active characters.
void write_cnames(bool active_only);
