#include "selection.h"

#include <cstring>
#include <utility>

#include "../platform/platform.h"

// Each name goes where its hash points or in the next free place; a name
// equal to one already placed stays out, the first of them standing for all.
void index_names(Selection& selection) {
    const auto& names = selection.names;
    std::size_t places = FILE_NAME_PLACES;
    while (places < 2 * names.size()) places *= 2;
    selection.place.assign(places, 0);
    std::size_t mask = places - 1;
    selection.first_repeated = -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const char* name = names[i].display.c_str();
        std::size_t at = std::size_t(file_name_hash(name)) & mask;
        for (; selection.place[at] != 0; at = (at + 1) & mask) {
            int earlier = int(selection.place[at]) - 1;
            if (names[std::size_t(earlier)].display == name) break;
        }
        if (selection.place[at] == 0)
            selection.place[at] = uint32_t(i + 1);
        else if (selection.first_repeated < 0 ||
                 int(selection.place[at]) - 1 < selection.first_repeated)
            selection.first_repeated = int(selection.place[at]) - 1;
    }
}

int name_index(const Selection& selection, const char* display) {
    if (selection.place.empty()) return -1;
    std::size_t mask = selection.place.size() - 1;
    for (std::size_t at = std::size_t(file_name_hash(display)) & mask; selection.place[at] != 0;
         at = (at + 1) & mask) {
        int i = int(selection.place[at]) - 1;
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

void add_name(Selection& selection, std::string display, std::size_t prefix, const char* stored,
              std::string typed) {
    SelectedName& added = selection.names.emplace_back();
    added.display = std::move(display);
    added.prefix = prefix;
    std::memcpy(added.stored, stored, sizeof added.stored);
    added.typed = std::move(typed);
}

bool add_member_name(Selection& selection, const std::string& typed) {
    // A NUL would end the name early wherever it is shown or compared.
    if (typed.find('\0') != std::string::npos) return false;
    char stored[11];
    std::string text = ascii_lowered(typed);
    if (!stored_form(text, stored) || plat_directory_length(text) != 0) return false;
    add_name(selection, cvt_from_fcb(stored), 0, stored, typed);
    return true;
}

bool name_found(const Selection& selection, std::size_t i) {
    const SelectedName& name = selection.names[i];
    if (name.found || is_pattern(name)) return name.found;
    int first = name_index(selection, name.display.c_str());
    return first >= 0 && selection.names[std::size_t(first)].found;
}
