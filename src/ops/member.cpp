#include "member.h"

#include <algorithm>
#include <cstring>

bool name_selected(const std::string& display_name) {
    if (run.file_names.empty()) return true;
    const auto& order = file_names_by_hash();
    const char* name = display_name.c_str();
    uint64_t hash = file_name_hash(name);
    // The first of the equal names in list order is the one marked.
    for (auto at = std::lower_bound(order.begin(), order.end(), std::make_pair(hash, -1));
         at != order.end() && at->first == hash; ++at) {
        FileName& f = run.file_names[std::size_t(at->second)];
        if (std::strcmp(f.name.c_str(), name) == 0) {
            f.found = true;
            return true;
        }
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
