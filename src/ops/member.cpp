#include "member.h"

bool name_selected(const char* display_name) {
    if (run.file_names.empty()) return true;
    // The first of equal names in list order stands for them all.
    int i = file_name_index(display_name);
    if (i < 0) return false;
    run.file_names[std::size_t(i)].found = true;
    return true;
}

void report_unmatched() {
    for (const FileName& f : run.file_names)
        if (!f.found) count_error("%s : not in library.\n", con_shown(f.name).c_str());
}

void report_cut_short(const std::string& display_name) {
    count_error("%s : cut short - the library ends inside this member\n",
                con_shown(display_name).c_str());
}
