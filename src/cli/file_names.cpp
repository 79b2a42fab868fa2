// The list of file names from the command line, with patterns replaced by
// their matches.
#include <algorithm>

#include "../library/library.h"
#include "../platform/platform.h"
#include "../wildcard/wildcard.h"
#include "cli.h"

namespace {

// Add reads the typed file and stores its name: refuse a name that the
// stored form would turn into another one rather than add the wrong file.
void check_fits(const std::string& typed, const std::string& stored) {
    std::string_view name = std::string_view(typed).substr(name_prefix_length(typed));
    if (!shows_as(stored.c_str() + (stored.size() - 11), without_trailing_dot(name)))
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
    // Room for every typed name at once: growing the list would copy it
    // and touch fresh pages for each copy.
    names.reserve(std::size_t(std::clamp(argc - 3, 0, MAX_SLOTS)));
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
    // The first name that a later one repeats, as comparing every pair in
    // list order finds it. Sorted by hash, equal names stand among those of
    // equal hash, each run of them in list order. The members' lookup uses
    // the same order: it is kept for the run.
    std::vector<std::pair<uint64_t, int>> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = {file_name_hash(names[i].name.c_str()), int(i)};
    std::sort(order.begin(), order.end());
    std::size_t first = names.size();
    for (std::size_t k = 0; k < order.size(); ++k)
        for (std::size_t m = k + 1; m < order.size() && order[m].first == order[k].first; ++m)
            if (names[std::size_t(order[k].second)].name ==
                names[std::size_t(order[m].second)].name)
                first = std::min(first, std::size_t(order[k].second));
    run.file_name_order = std::move(order);
    if (first < names.size()) {
        con_printf("%s ", names[first].name.c_str());
        fatal("duplicate file name");
    }
}
