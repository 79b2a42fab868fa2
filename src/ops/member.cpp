#include "member.h"

#include <algorithm>
#include <cstring>

namespace {

// The file names in the order of their text, equal ones in list order, so
// that a member's name is looked up, not compared with every name. Names
// are compared as C strings: a display name holds what a stored name held
// up to its first NUL.
const std::vector<int>& names_in_order() {
    std::vector<int>& order = run.file_name_order;
    if (order.size() == run.file_names.size()) return order;
    order.resize(run.file_names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::sort(order.begin(), order.end(), [](int a, int b) {
        int c = std::strcmp(run.file_names[a].name.c_str(), run.file_names[b].name.c_str());
        return c != 0 ? c < 0 : a < b;
    });
    return order;
}

} // namespace

bool name_selected(const std::string& display_name) {
    if (run.file_names.empty()) return true;
    const std::vector<int>& order = names_in_order();
    const char* name = display_name.c_str();
    // The first of the equal names in list order is the one marked.
    auto at = std::lower_bound(order.begin(), order.end(), name, [](int i, const char* n) {
        return std::strcmp(run.file_names[i].name.c_str(), n) < 0;
    });
    if (at == order.end() || std::strcmp(run.file_names[*at].name.c_str(), name) != 0) return false;
    run.file_names[*at].found = true;
    return true;
}

void report_unmatched() {
    for (const FileName& f : run.file_names)
        if (!f.found) count_error("%s : not in library.\n", f.name.c_str());
}

void report_cut_short(const std::string& display_name) {
    count_error("%s : cut short - the library ends inside this member\n", display_name.c_str());
}
