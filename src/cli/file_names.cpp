// The run's names from the command line, with patterns replaced by their
// matches.
#include <algorithm>
#include <cstring>

#include "../library/library.h"
#include "../library/mox_library.h"
#include "../library/mox_names.h"
#include "../platform/platform.h"
#include "../wildcard/wildcard.h"
#include "cli.h"

namespace {

// Add reads the typed file and stores its name: refuse a name that the
// stored form would turn into another one rather than add the wrong file.
void check_fits(const std::string& typed, std::size_t prefix, const char* stored) {
    std::string_view name = std::string_view(typed).substr(prefix);
    if (!shows_as(stored, without_trailing_dot(name)))
        fatal(con_shown(typed) + ": name does not fit the 8.3 form of a member name");
}

// The matches of a pattern in stored form (prefix in front): of files for
// Add, else of the members of the library, which is loaded for them.
void add_matches(Selection& selection, const std::string& pattern, NameSource source,
                 Library& library) {
    int room = MAX_SLOTS - int(selection.names.size());
    std::vector<std::string> matches;
    if (source == NameSource::files) {
        matches = wildexp_files(pattern, library.name, room);
    } else {
        load(library);
        matches = wildexp_members(pattern, library.directory, room);
    }
    for (const std::string& match : matches) {
        std::size_t prefix = match.size() - 11;
        add_name(selection, display_form(match), prefix, match.c_str() + prefix, "");
    }
}

void add_typed(Selection& selection, const char* argument, NameSource source, Library& library) {
    std::string lowered = ascii_lowered(argument);
    char stored[11];
    // Most names are their own display form, which always fits.
    if (is_display_form(lowered)) {
        stored_form(lowered, stored);
        add_name(selection, std::move(lowered), 0, stored, argument);
        return;
    }
    std::size_t prefix = cvt_to_fcb(lowered, stored);
    std::string_view typed_prefix = std::string_view(lowered).substr(0, prefix);
    if (std::memchr(stored, '?', 11)) {
        add_matches(selection, std::string(typed_prefix).append(stored, 11), source, library);
        return;
    }
    if (source == NameSource::files) check_fits(lowered, prefix, stored);
    add_name(selection, display_form(typed_prefix, stored), prefix, stored, argument);
}

} // namespace

Selection make_selection(int argc, char** argv, NameSource source, Library& library) {
    Selection selection;
    // Room for every typed name at once: growing the list would copy it
    // and touch fresh pages for each copy.
    selection.names.reserve(std::size_t(std::clamp(argc - 3, 0, MAX_SLOTS)));
    for (int i = 3; i < argc; ++i) {
        if (selection.names.size() >= MAX_SLOTS) fatal("Too many file names.");
        add_typed(selection, argv[i], source, library);
    }
    index_names(selection);
    int first = selection.first_repeated;
    if (first >= 0) {
        con_printf("%s ", con_shown(selection.names[std::size_t(first)].display).c_str());
        fatal("duplicate file name");
    }
    return selection;
}
