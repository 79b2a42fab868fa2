// moxx: the choice of members by the names that a run was given.
#pragma once

#include <mox/select.h>

#include "shared.h"

// Whether the run's names choose the member in `slot` (every member when
// there are none): by its name in the directory or, but under --raw, by the
// name that its header gives. Marks the names that chose it.
bool member_chosen(const MoxxState& run, mox::Names& names, LoadedLibrary& lib, std::size_t slot);
// Reports each name that chose no member in the library, with what would
// have chosen one, and notes the problem in the run's status.
void report_not_chosen(MoxxState& run, LoadedLibrary& lib, const mox::Names& names);
