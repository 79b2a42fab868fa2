// Wildcard expansion: a pattern in the file-name list is replaced by the
// names that it matches, on the disk for Add and in the library otherwise.
#pragma once

#include <string>

// Expands the pattern held in file_names[slot]; returns the slot of the last
// match placed (slot - 1 when nothing matched).
int wildexp(int slot, char function);
int match_fcb(const std::string& pattern, const std::string& name);
