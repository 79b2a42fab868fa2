// What the operations share about one member.
#pragma once

#include <string>

#include "../library/library.h"

// Whether the run's file names select a member of this display name (all
// members when none were given); marks the name that did.
bool name_selected(const char* display_name);
inline bool name_selected(const std::string& display_name) {
    return name_selected(display_name.c_str());
}
// Counts each file name that selected no member.
void report_unmatched();

// A damaged library ends inside a member: say so, and count it.
void report_cut_short(const std::string& display_name);
