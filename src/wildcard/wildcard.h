// The expansion of patterns ('?' for any one character, '*' for the rest of
// the name or the extension) against the disk for Add and the library's
// members otherwise; the matching itself is the library's (selection.h).
#pragma once

#include <string>
#include <vector>

#include "../library/selection.h" // match_fcb, which the expansion uses

// The stored forms (prefix in front) that a stored pattern matches. Says so
// when nothing matches; ends the run when more than `room` match.
// The files of the pattern's directory, never the file that `library`
// names: the names of files that Add is to read.
std::vector<std::string> wildexp_files(const std::string& pattern, const std::string& library,
                                       int room);
// The members of a directory.
std::vector<std::string> wildexp_members(const std::string& pattern, const DirectoryImage& image,
                                         int room);
