#include "member.h"

#include "../platform/platform.h"

void report_cut_short(const std::string& display_name) {
    con_printf("%s : cut short - the library ends inside this member\n", display_name.c_str());
    ++error_count;
}

std::string stored_name_of(const DirectoryEntry& e) {
    return std::string(e.name, 8) + std::string(e.ext, 3);
}
