// The command front end: the run from its arguments to its exit status.
#pragma once

#include <string>

#include "../library/library.h"
#include "../library/selection.h"
#include "../run/run.h"

// The help text; ends the run like fatal.
[[noreturn]] void usage();

int find_substring(const std::string& text, const std::string& part);

// What the names behind the library name are names of, and so where their
// patterns are matched.
enum class NameSource {
    files,   // Add: files to read
    members, // every other function: members of the library
};
// The selection of the arguments behind the library name. Patterns of
// members load `library` (open, directory read) for their matches.
Selection make_selection(int argc, char** argv, NameSource source, Library& library);

// One whole run on the given arguments (argv[0] is the program); returns
// the exit status.
int mox_main(int argc, char** argv);
