#include "member.h"

#include <cstring>

bool name_selected(const std::string& display_name) {
    if (run.file_names.empty()) return true;
    for (FileName& f : run.file_names)
        // Compared as C strings: a display name holds what a stored name
        // held up to its first NUL.
        if (std::strcmp(display_name.c_str(), f.name.c_str()) == 0) {
            f.found = true;
            return true;
        }
    return false;
}

void report_unmatched() {
    for (const FileName& f : run.file_names)
        if (!f.found) count_error("%s : not in library.\n", f.name.c_str());
}

void report_cut_short(const std::string& display_name) {
    count_error("%s : cut short - the library ends inside this member\n", display_name.c_str());
}
