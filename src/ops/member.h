// What the operations share about one member.
#pragma once

#include <string>

#include "../library/library.h"
#include "../run/run.h"

// A damaged library ends inside a member: say so, and count it.
void report_cut_short(ErrorCount& errors, const std::string& display_name);
