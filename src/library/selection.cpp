#include "selection.h"

#include <algorithm>
#include <cstring>

#include "../platform/platform.h"

// Each name goes where its hash points or in the next free place; a name
// equal to one already placed stays out, the first of them standing for all.
void index_names(Selection& selection) {
    const auto& names = selection.names;
    std::fill(std::begin(selection.place), std::end(selection.place), uint16_t(0));
    selection.first_repeated = -1;
    for (std::size_t i = 0; i < names.size() && i < FILE_NAME_PLACES / 2; ++i) {
        const char* name = names[i].display.c_str();
        std::size_t at = std::size_t(file_name_hash(name)) % FILE_NAME_PLACES;
        for (; selection.place[at] != 0; at = (at + 1) % FILE_NAME_PLACES) {
            int earlier = selection.place[at] - 1;
            if (names[std::size_t(earlier)].display == name) break;
        }
        if (selection.place[at] == 0)
            selection.place[at] = uint16_t(i + 1);
        else if (selection.first_repeated < 0 || selection.place[at] - 1 < selection.first_repeated)
            selection.first_repeated = selection.place[at] - 1;
    }
}

int name_index(const Selection& selection, const char* display) {
    for (std::size_t at = std::size_t(file_name_hash(display)) % FILE_NAME_PLACES;
         selection.place[at] != 0; at = (at + 1) % FILE_NAME_PLACES) {
        int i = selection.place[at] - 1;
        if (std::strcmp(selection.names[std::size_t(i)].display.c_str(), display) == 0) return i;
    }
    return -1;
}

bool name_selected(Selection& selection, const char* display) {
    if (selection.names.empty()) return true;
    int i = name_index(selection, display);
    if (i < 0) return false;
    selection.names[std::size_t(i)].found = true;
    return true;
}

void report_unmatched(const Selection& selection, Console& console) {
    for (const SelectedName& n : selection.names)
        if (!n.found) count_error(console, "%s : not in library.\n", con_shown(n.display).c_str());
}
