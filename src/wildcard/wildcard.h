// Patterns ('?' for any one character, '*' for the rest of the name or the
// extension), matched against the disk for Add and in the library otherwise.
#pragma once

#include <string>
#include <vector>

// The stored forms (prefix in front) that a stored pattern matches: files
// of the pattern's directory for Add, members of `library` otherwise. Says
// so when nothing matches; ends the run when more than `room` match.
std::vector<std::string> wildexp(const std::string& pattern, char function,
                                 const std::string& library, int room);
bool match_fcb(const std::string& pattern, const std::string& name);
