// The names that a mox run is typed (mox_names.cpp): a name with no stored
// form ends the run, and one that selected no member is counted as an
// error with mox's words. stored_form (library.h) is the neutral rule.
#pragma once

#include <cstddef>
#include <string>

#include "../run/run.h"
#include "selection.h"

// Drive or path prefix (kept as typed) followed by the 11 stored characters;
// ends the run on an invalid name.
std::string cvt_to_fcb(const std::string& text);
// The same in two parts: the length of the prefix, and the 11 characters
// in `stored`.
std::size_t cvt_to_fcb(const std::string& text, char stored[11]);
// Counts each name that selected no member.
void report_unmatched(const Selection& selection, ErrorCount& errors);
