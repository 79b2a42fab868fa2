// The list of file names from the command line, with patterns replaced by
// their matches.
#include "../library/library.h"
#include "../platform/platform.h"
#include "../wildcard/wildcard.h"
#include "cli.h"

namespace {

// Add reads the typed file and stores its name: refuse a name that the
// stored form would turn into another one rather than add the wrong file.
void check_fits(const std::string& typed, const std::string& stored) {
    std::size_t prefix = name_prefix_length(typed);
    if (!shows_as(stored.c_str() + (stored.size() - 11),
                  without_trailing_dot(typed.substr(prefix))))
        fatal(typed + ": name does not fit the 8.3 form of a member name");
}

bool is_pattern(const std::string& stored) {
    return stored.find('?', stored.size() - 11) != std::string::npos;
}

} // namespace

void collect_file_names(int argc, char** argv, char function) {
    run.error_count = 0;
    std::vector<FileName>& names = run.file_names;
    names.clear();
    for (int i = 3; i < argc; ++i) {
        if (names.size() >= MAX_SLOTS) fatal("Too many file names.");
        std::string typed = ascii_lowered(argv[i]);
        std::string stored = cvt_to_fcb(typed);
        if (!is_pattern(stored)) {
            if (function == 'a') check_fits(typed, stored);
            names.push_back(FileName{display_form(stored), false, argv[i]});
        } else {
            int room = MAX_SLOTS - int(names.size());
            for (const std::string& match : wildexp(stored, function, run.library_name, room))
                names.push_back(FileName{display_form(match), false, ""});
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j)
            if (names[i].name == names[j].name) {
                con_printf("%s ", names[i].name.c_str());
                fatal("duplicate file name");
            }
}
