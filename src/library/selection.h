// The member names that a run was given: made once from the command line,
// then only looked up (and marked where a member answered).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../platform/text.h"
#include "library.h"

// Places of the table of names: twice the most names that a run of mox
// takes, so that a name is found in a place or two. A longer list (moxx
// takes any number) gets a table twice its length.
constexpr std::size_t FILE_NAME_PLACES = 2 * MAX_SLOTS;

// One name of the run: a typed name, or one match of a typed pattern.
struct SelectedName {
    std::string display; // display form, the typed prefix in front
    std::size_t prefix;  // length of that prefix (a directory, a drive)
    char stored[11];     // the stored form behind the prefix
    // As typed, letter case kept, where it named a file itself; empty for
    // a match of a pattern. Of several files that differ only in case, Add
    // reads the one spelled so.
    std::string typed;
    bool found = false; // a member of this name was met
};

struct Selection {
    std::vector<SelectedName> names;
    // The names by file_name_hash (display names compare as C strings: one
    // holds what a stored name held up to its first NUL), made once the list
    // is complete: each place the index of a name plus one, 0 where none is;
    // a power of two long.
    std::vector<uint32_t> place;
    // The first name that a later one repeats, -1 for none.
    int first_repeated = -1;
};

// Makes the table for the list as it stands, and finds its first repeat.
void index_names(Selection& selection);
// The index of the first name in list order that equals `display`, -1 for
// none: looked up by hash, not compared with every name.
int name_index(const Selection& selection, const char* display);

// Whether the names select a member of this display name (all members when
// there are none); marks the name that did.
bool name_selected(Selection& selection, const char* display);
// A name that stands for every member its stored form matches ('?' where it
// takes any character). mox replaces a typed pattern by its matches; moxx
// keeps it as typed and matches it in each library.
inline bool is_pattern(const SelectedName& name) {
    return std::memchr(name.stored, '?', sizeof name.stored) != nullptr;
}
// Adds a name that is made already: its display form with the prefix in
// front, that prefix's length, the stored form behind it, and the argument
// as typed ("" for a match of a pattern).
void add_name(Selection& selection, std::string display, std::size_t prefix, const char* stored,
              std::string typed);
// Adds a member name as typed, a pattern kept as one: false when it names
// no member (no stored form, a directory part, a NUL byte).
bool add_member_name(Selection& selection, const std::string& typed);
// Whether name i, or an equal name before it that stands for it in the
// table, was met.
bool name_found(const Selection& selection, std::size_t i);

// Whether the stored form `name` matches the stored `pattern` ('?' takes
// any one character). Both are compared as C strings.
bool match_fcb(const std::string& pattern, const std::string& name);
// Whether the selection picks the member of entry `e` (every member when it
// holds no names): a name by the display form that both give, a pattern by
// its stored form. Marks every name that picked it.
bool member_selected(Selection& selection, const DirectoryEntry& e);
// The same by either of a member's names: the entry's, or `decoded`, the
// name that a compressed member's header gives (ignored when it is "" or no
// CP/M name).
bool member_selected(Selection& selection, const DirectoryEntry& e, const std::string& decoded);
// The same by a member's stored form (11 bytes, as a directory entry holds
// it) and its decoded name.
bool stored_selected(Selection& selection, const char* stored, const std::string& decoded);
// The stored form of a decoded name: false where it has none, or one that
// does not show as the name again, or holds a wildcard.
bool decoded_stored_form(const std::string& decoded, char stored[11]);
// Whether name `i` of the selection, a name or a pattern, picks a member of
// the stored form `stored` (11 bytes, as a directory entry holds it).
bool picks_stored_form(const Selection& selection, std::size_t i, const char* stored);
