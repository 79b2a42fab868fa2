// The six functions of the command line, each on the library and the names
// that the command line made, counting the errors that they report.
#pragma once

#include "../library/library.h"
#include "../library/selection.h"
#include "../run/run.h"

// What a function did: the errors that it counted (the messages are out)
// and whether it wrote the library or replaced it.
struct Outcome {
    int errors = 0;
    bool wrote_library = false;
};

// A listing shows every member; each name given is reported unmatched.
Outcome list_library(Library& library, const Selection& selection, ErrorCount& errors);
// The functions that select members by name take the selection to mark
// the names that a member answered, which report_unmatched then reads.
// Extracts into files, or with `print` shows the members on the console.
Outcome extract_members(Library& library, Selection& selection, ErrorCount& errors, bool print);
Outcome delete_members(Library& library, Selection& selection, ErrorCount& errors);
// Add reads the named files, which need no mark: every name is a file
// that is added or counted as an error.
Outcome add_members(Library& library, const Selection& selection, ErrorCount& errors);
// Reorganize takes no names.
Outcome reorganize_library(Library& library, const Selection& selection, ErrorCount& errors);
