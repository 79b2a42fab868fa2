// Pattern expansion against the disk (Add) or the library's members.
#include "wildcard.h"

#include "../cli/cli.h"
#include "../library/library.h"
#include "../platform/platform.h"

namespace {

std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// A host name takes part in the search only when it has an exact 8.3 form:
// its stored form, shown again, gives the same name back.
bool host_stored_name(const std::string& host, std::string& stored) {
    for (unsigned char c : host)
        if (c <= ' ' || c == ':' || c == '*' || c == '?' || c == 0x7F) return false;
    char fcb[11];
    std::string name = lowered(host);
    if (!stored_form(name, fcb)) return false;
    std::string shown = cvt_from_fcb(fcb);
    if (shown.back() == '.') shown.pop_back();
    if (shown != name) return false;
    stored.assign(fcb, 11);
    return true;
}

int last_filled;

void place(const std::string& name) {
    if (++last_filled >= MAX_SLOTS) fatal("(wildexp) too many files");
    file_names[last_filled] = FileName{name, 0};
}

void search_disk(const std::string& prefix, const std::string& pattern) {
    for (const std::string& host : plat_list_files(prefix)) {
        plat_poll_break();
        std::string stored;
        if (!host_stored_name(host, stored) || !match_fcb(pattern, stored)) continue;
        place(prefix + stored);
        // The library is never a match of its own expansion, by whatever
        // name it was given.
        if (plat_names_same_file(prefix + host, library_name)) {
            file_names[last_filled] = FileName{};
            --last_filled;
        }
    }
}

void search_library(const std::string& pattern) {
    int handle = plat_open(library_name);
    if (handle < 0) open_error(library_name);
    read_directory(handle);
    plat_close(handle);
    for (int i = 1; i < slot_count; ++i) {
        plat_poll_break();
        const DirectoryEntry& e = directory[i];
        if (e.status != ACTIVE) continue;
        std::string stored(e.name, 8);
        stored.append(e.ext, 3);
        if (match_fcb(pattern, stored)) place(stored);
    }
}

} // namespace

// Both are compared as C strings: a stored name ends at a NUL byte, so a
// slot that holds NULs (a zero-filled directory reads as active slots of
// empty names) is shorter than any pattern and never matches.
int match_fcb(const std::string& pattern, const std::string& name) {
    const char* p = pattern.c_str();
    const char* n = name.c_str();
    for (; *p && *n; ++p, ++n)
        if (*p != '?' && *p != *n) return 0;
    return *p == '\0' && *n == '\0' ? 1 : 0;
}

int wildexp(int slot, char function) {
    std::string pattern = file_names[slot].name;
    file_names[slot] = FileName{};
    last_filled = slot - 1;
    std::size_t prefix = pattern.size() - 11;
    if (function == 'a')
        search_disk(pattern.substr(0, prefix), pattern.substr(prefix));
    else
        search_library(pattern);
    if (last_filled == slot - 1) con_printf("wildexp: %s not matched\n", pattern.c_str());
    return last_filled;
}
