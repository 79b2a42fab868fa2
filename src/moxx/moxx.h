// moxx: what its commands share (shared.h, over the public library), and
// what the commands that still reach into the library model below it use:
// the choice of members by name, and the names of the files that extract
// and convert make. A command that only reads a library includes shared.h
// alone.
#pragma once

#include "../api/api.h"
#include "../library/library.h"
#include "../library/selection.h"
#include "shared.h"

// The model under a loaded library, for the choice of members by name.
inline const ::Library& model_of(const LoadedLibrary& lib) {
    return mox::state_of(lib.library).library;
}
// The entries, entry 0 first.
inline const std::vector<DirectoryEntry>& entries_of(const LoadedLibrary& lib) {
    return model_of(lib).directory.entry;
}

// Whether the run's names choose the member in `slot` (every member when
// there are none): by its name in the directory or, but under --raw, by the
// name that its header gives. Marks the names that chose it.
bool member_chosen(const MoxxState& run, Selection& names, LoadedLibrary& lib, std::size_t slot);
// Reports each name that chose no member in the library, with what would
// have chosen one, and notes the problem in the run's status.
void report_not_chosen(MoxxState& run, LoadedLibrary& lib, const Selection& names);
