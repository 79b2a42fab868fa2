// The list of file names from the command line, with patterns replaced by
// their matches.
#include <algorithm>
#include <cstring>

#include "../library/library.h"
#include "../platform/platform.h"
#include "../wildcard/wildcard.h"
#include "cli.h"

namespace {

// Add reads the typed file and stores its name: refuse a name that the
// stored form would turn into another one rather than add the wrong file.
void check_fits(const std::string& typed, std::size_t prefix, const char* stored) {
    std::string_view name = std::string_view(typed).substr(prefix);
    if (!shows_as(stored, without_trailing_dot(name)))
        fatal(typed + ": name does not fit the 8.3 form of a member name");
}

} // namespace

void collect_file_names(int argc, char** argv, char function) {
    run.error_count = 0;
    std::vector<FileName>& names = run.file_names;
    names.clear();
    run.typed_names.clear();
    run.file_name_table.made = false;
    // Room for every typed name at once: growing the list would copy it
    // and touch fresh pages for each copy.
    names.reserve(std::size_t(std::clamp(argc - 3, 0, MAX_SLOTS)));
    if (function == 'a') run.typed_names.reserve(names.capacity());
    for (int i = 3; i < argc; ++i) {
        if (names.size() >= MAX_SLOTS) fatal("Too many file names.");
        // Made in its place in the list: most names are their own display
        // form, which always fits.
        FileName& added = names.emplace_back();
        added.name = argv[i];
        for (char& c : added.name) c = ascii_lower(c);
        // Only Add opens files by their names.
        if (function == 'a') run.typed_names.emplace_back(argv[i]);
        if (is_display_form(added.name)) continue;
        std::string typed = std::move(added.name);
        names.pop_back();
        char stored[11];
        std::size_t prefix = cvt_to_fcb(typed, stored);
        std::string_view typed_prefix = std::string_view(typed).substr(0, prefix);
        if (!std::memchr(stored, '?', 11)) {
            if (function == 'a') check_fits(typed, prefix, stored);
            names.push_back(FileName{display_form(typed_prefix, stored), false});
        } else {
            std::string pattern = std::string(typed_prefix).append(stored, 11);
            int room = MAX_SLOTS - int(names.size());
            if (function == 'a') run.typed_names.pop_back();
            for (const std::string& match : wildexp(pattern, function, run.library_name, room)) {
                names.push_back(FileName{display_form(match), false});
                if (function == 'a') run.typed_names.emplace_back();
            }
        }
    }
    int first = first_repeated_file_name();
    if (first >= 0) {
        con_printf("%s ", con_shown(names[std::size_t(first)].name).c_str());
        fatal("duplicate file name");
    }
}
