#include "member.h"

#include "../platform/platform.h"

void report_cut_short(const std::string& display_name) {
    con_printf("%s : cut short - the library ends inside this member\n", display_name.c_str());
    ++error_count;
}
