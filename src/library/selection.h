// The member names that a run was given: made once from the command line,
// then only looked up (and marked where a member answered).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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
    // The names by hash (see file_name_hash), made once the list is
    // complete: each place the index of a name plus one, 0 where none is;
    // a power of two long.
    std::vector<uint32_t> place;
    // The first name that a later one repeats, -1 for none.
    int first_repeated = -1;
};

// The hash of a name in the table of names, and of Add's slot names. Names
// are compared as C strings: a display name holds what a stored name held
// up to its first NUL.
inline uint64_t file_name_hash(const char* s) {
    // Eight bytes a step: every typed name is hashed, and the name of every
    // member that a run looks up.
    std::size_t n = std::strlen(s);
    uint64_t h = 14695981039346656037u ^ n;
    for (; n >= 8; s += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, s, 8);
        h = (h ^ word) * 1099511628211u;
        h ^= h >> 31;
    }
    uint64_t tail = 0;
    for (std::size_t i = 0; i < n; ++i) tail |= uint64_t(uint8_t(s[i])) << (8 * i);
    h = (h ^ tail) * 1099511628211u;
    return h ^ (h >> 29);
}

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
// Adds a member name as typed, a pattern kept as one: false when it names
// no member (no stored form, a directory part, a NUL byte).
bool add_member_name(Selection& selection, const std::string& typed);
// Whether name i, or an equal name before it that stands for it in the
// table, was met.
bool name_found(const Selection& selection, std::size_t i);
// Counts each name that selected no member.
void report_unmatched(const Selection& selection, Console& console);
