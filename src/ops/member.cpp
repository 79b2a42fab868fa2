#include "member.h"

#include <algorithm>
#include <cstring>

namespace {

// The file names by the hash of their text, equal hashes in list order, so
// that a member's name is looked up, not compared with every name.
const std::vector<std::pair<uint64_t, int>>& names_by_hash() {
    auto& order = run.file_name_order;
    if (order.size() == run.file_names.size()) return order;
    order.resize(run.file_names.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = {file_name_hash(run.file_names[i].name.c_str()), int(i)};
    std::sort(order.begin(), order.end());
    return order;
}

} // namespace

bool name_selected(const std::string& display_name) {
    if (run.file_names.empty()) return true;
    const auto& order = names_by_hash();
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
