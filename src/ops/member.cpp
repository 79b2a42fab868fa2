/*
 * Words and counts the cut-short error that extract and reorganize share.
 */
#include "member.h"

void report_cut_short(ErrorCount& errors, const std::string& display_name) {
    count_error(errors, "%s : cut short - the library ends inside this member\n",
                con_shown(display_name).c_str());
}
