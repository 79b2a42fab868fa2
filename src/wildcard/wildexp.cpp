// Pattern expansion against the disk (Add) or the library's members, and
// the choice of members by names and patterns.
#include "wildcard.h"

#include <cstring>

#include "../library/library.h"

#include "../platform/platform.h"
#include "../run/run.h"

namespace {

// A host name takes part in the search only when it has an exact 8.3 form:
// its stored form, shown again, gives the same name back.
bool host_stored_name(const std::string& host, std::string& stored) {
    for (unsigned char c : host)
        if (c <= ' ' || c == ':' || c == '*' || c == '?' || c == 0x7F) return false;
    char fcb[11];
    std::string name = ascii_lowered(host);
    if (!stored_form(name, fcb) || !shows_as(fcb, name)) return false;
    stored.assign(fcb, 11);
    return true;
}

// The matches of one expansion, and how many it may hold.
struct Expansion {
    std::vector<std::string> matches;
    std::size_t room;
};

void place(Expansion& found, const std::string& name) {
    if (found.matches.size() >= found.room) fatal("(wildexp) too many files");
    found.matches.push_back(name);
}

void search_disk(Expansion& found, const std::string& prefix, const std::string& pattern,
                 const std::string& library) {
    std::vector<std::string> names;
    if (!plat_list_files(prefix, names))
        fatal("(wildexp) can't read directory " + (prefix.empty() ? "." : prefix));
    for (const std::string& host : names) {
        plat_poll_break();
        std::string stored;
        if (!host_stored_name(host, stored) || !match_fcb(pattern, stored)) continue;
        place(found, prefix + stored);
        // The library is never a match of its own expansion, by whatever
        // name it was given. Where that cannot be told, Add still refuses
        // the library by the file that it opens.
        if (plat_names_same_file(prefix + host, library) == 1) found.matches.pop_back();
    }
}

void search_library(Expansion& found, const std::string& pattern, const DirectoryImage& image) {
    for (std::size_t i = 1; i < image.entry.size(); ++i) {
        plat_poll_break();
        const DirectoryEntry& e = image.entry[i];
        if (e.status != ACTIVE) continue;
        std::string stored(e.name, 8);
        stored.append(e.ext, 3);
        if (match_fcb(pattern, stored)) place(found, stored);
    }
}

} // namespace

namespace {

std::vector<std::string> matched(const Expansion& found, const std::string& pattern) {
    if (found.matches.empty()) con_printf("wildexp: %s not matched\n", con_shown(pattern).c_str());
    return found.matches;
}

} // namespace

std::vector<std::string> wildexp_files(const std::string& pattern, const std::string& library,
                                       int room) {
    Expansion found{{}, std::size_t(room > 0 ? room : 0)};
    std::size_t prefix = pattern.size() - 11;
    search_disk(found, pattern.substr(0, prefix), pattern.substr(prefix), library);
    return matched(found, pattern);
}

std::vector<std::string> wildexp_members(const std::string& pattern, const DirectoryImage& image,
                                         int room) {
    Expansion found{{}, std::size_t(room > 0 ? room : 0)};
    search_library(found, pattern, image);
    return matched(found, pattern);
}
