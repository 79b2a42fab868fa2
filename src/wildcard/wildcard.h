// Patterns ('?' for any one character, '*' for the rest of the name or the
// extension), matched against the disk for Add and in the library otherwise.
#pragma once

#include <string>
#include <vector>

struct DirectoryImage;
struct DirectoryEntry;
struct Selection;

// The stored forms (prefix in front) that a stored pattern matches. Says so
// when nothing matches; ends the run when more than `room` match.
// The files of the pattern's directory, never the file that `library`
// names: the names of files that Add is to read.
std::vector<std::string> wildexp_files(const std::string& pattern, const std::string& library,
                                       int room);
// The members of a directory.
std::vector<std::string> wildexp_members(const std::string& pattern, const DirectoryImage& image,
                                         int room);
bool match_fcb(const std::string& pattern, const std::string& name);
// Whether the selection picks the member of entry `e` (every member when it
// holds no names): a name by the display form that both give, a pattern by
// its stored form. Marks every name that picked it.
bool member_selected(Selection& selection, const DirectoryEntry& e);
// The same by either of a member's names: the entry's, or `decoded`, the
// name that a compressed member's header gives (ignored when it is "" or no
// CP/M name).
bool member_selected(Selection& selection, const DirectoryEntry& e, const std::string& decoded);
// The stored form of a decoded name: false where it has none, or one that
// does not show as the name again, or holds a wildcard.
bool decoded_stored_form(const std::string& decoded, char stored[11]);
// Whether name `i` of the selection, a name or a pattern, picks a member of
// the stored form `stored` (11 bytes, as a directory entry holds it).
bool picks_stored_form(const Selection& selection, std::size_t i, const char* stored);
