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
    // At least half the places stay empty, so a probe for a name that is absent comes to a 0 and
    // ends.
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
        // The probe ended at an empty place or at an equal earlier name. The lowest repeated index
        // is kept: for the list A, B, B, A it is first 1, then 0.
        if (selection.place[at] == 0)
            selection.place[at] = uint32_t(i + 1);
        else if (selection.first_repeated < 0 ||
                 int(selection.place[at]) - 1 < selection.first_repeated)
            selection.first_repeated = int(selection.place[at]) - 1;
    }
}

int name_index(const Selection& selection, const char* display) {
    // Without a table nothing is found, even where the list holds names.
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
    // The mark goes to the name in the table, not to later equal ones; name_found passes it on to
    // those.
    selection.names[std::size_t(i)].found = true;
    return true;
}

void add_name(Selection& selection, std::string display, std::size_t prefix, const char* stored,
              std::string typed) {
    SelectedName& added = selection.names.emplace_back();
    added.display = std::move(display);
    added.prefix = prefix;
    // Exactly 11 bytes are read and no end mark is looked for, so the caller must supply them all.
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
    // A pattern answers by its own mark alone; another unmarked name asks the first one equal to
    // it.
    if (name.found || is_pattern(name)) return name.found;
    int first = name_index(selection, name.display.c_str());
    return first >= 0 && selection.names[std::size_t(first)].found;
}

// Both are compared as C strings: a stored name ends at a NUL byte, so a
// slot that holds NULs (a zero-filled directory reads as active slots of
// empty names) is shorter than any pattern and never matches.
bool match_fcb(const std::string& pattern, const std::string& name) {
    const char* p = pattern.c_str();
    const char* n = name.c_str();
    for (; *p && *n; ++p, ++n)
        if (*p != '?' && *p != *n) return false;
    return *p == '\0' && *n == '\0';
}

// A decoded name takes part only where it is a CP/M name exactly: its
// stored form shows as the name again, and holds no wildcard.
bool decoded_stored_form(const std::string& decoded, char stored[11]) {
    for (char c : decoded)
        if (c == '\0') return false;
    std::string name = ascii_lowered(decoded);
    if (name.empty() || !stored_form(name, stored)) return false;
    return std::memchr(stored, '?', 11) == nullptr && shows_as(stored, name);
}

namespace {

// Marks every name that picks the stored form; whether any did.
bool select_stored_form(Selection& selection, const char* stored) {
    char display[13];
    cvt_from_fcb(stored, display);
    bool any = false;
    int named = name_index(selection, display);
    if (named >= 0 && !is_pattern(selection.names[std::size_t(named)]))
        selection.names[std::size_t(named)].found = any = true;
    std::string form(stored, 11);
    for (SelectedName& name : selection.names)
        if (is_pattern(name) && match_fcb(std::string(name.stored, 11), form))
            name.found = any = true;
    return any;
}

} // namespace

bool member_selected(Selection& selection, const DirectoryEntry& e) {
    if (selection.names.empty()) return true;
    char stored[11];
    std::memcpy(stored, e.name, 8);
    std::memcpy(stored + 8, e.ext, 3);
    return select_stored_form(selection, stored);
}

bool member_selected(Selection& selection, const DirectoryEntry& e, const std::string& decoded) {
    char stored[11];
    std::memcpy(stored, e.name, 8);
    std::memcpy(stored + 8, e.ext, 3);
    return stored_selected(selection, stored, decoded);
}

bool stored_selected(Selection& selection, const char* stored, const std::string& decoded) {
    if (selection.names.empty()) return true;
    // Both forms mark the names that pick them: no short cut after the first.
    bool by_entry = select_stored_form(selection, stored);
    char from_decoded[11];
    bool by_decoded =
        decoded_stored_form(decoded, from_decoded) && select_stored_form(selection, from_decoded);
    return by_entry || by_decoded;
}

bool picks_stored_form(const Selection& selection, std::size_t i, const char* stored) {
    const SelectedName& name = selection.names[i];
    if (is_pattern(name)) return match_fcb(std::string(name.stored, 11), std::string(stored, 11));
    return std::memcmp(name.stored, stored, 11) == 0;
}
