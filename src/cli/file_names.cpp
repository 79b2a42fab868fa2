// The list of file names from the command line, with patterns replaced by
// their matches, and the selection of members through it.
#include <cstring>

#include "../library/library.h"
#include "../platform/platform.h"
#include "../wildcard/wildcard.h"
#include "cli.h"

FileNameList file_names;
int name_count = 0;
int error_count = 0;

namespace {

std::string lowered(const char* text) {
    std::string s = text;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string without_trailing_dot(std::string s) {
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// Add reads the typed file and stores its name: refuse a name that the
// stored form would turn into another one rather than add the wrong file.
void check_fits(const std::string& typed, const std::string& stored) {
    std::size_t prefix = name_prefix_length(typed);
    std::string shown = cvt_from_fcb(stored.c_str() + (stored.size() - 11));
    if (without_trailing_dot(shown) != without_trailing_dot(typed.substr(prefix)))
        fatal(typed + ": name does not fit the 8.3 form of a member name");
}

bool is_pattern(const std::string& stored) {
    return stored.find('?', stored.size() - 11) != std::string::npos;
}

std::string display_form(const std::string& stored) {
    std::size_t prefix = stored.size() - 11;
    return stored.substr(0, prefix) + cvt_from_fcb(stored.c_str() + prefix);
}

} // namespace

void collect_file_names(int argc, char** argv, char function) {
    error_count = 0;
    int next = 0;
    for (int i = 3; i < argc; ++i) {
        if (next >= MAX_SLOTS) fatal("Too many file names.");
        std::string typed = lowered(argv[i]);
        file_names[next] = FileName{cvt_to_fcb(typed), 0};
        if (!is_pattern(file_names[next].name)) {
            if (function == 'a') check_fits(typed, file_names[next].name);
            ++next;
        } else {
            next = wildexp(next, function) + 1;
        }
    }
    name_count = next;
    for (int i = 0; i < name_count; ++i) file_names[i].name = display_form(file_names[i].name);
    for (int i = 0; i < name_count; ++i)
        for (int j = i + 1; j < name_count; ++j)
            if (file_names[i].name == file_names[j].name) {
                con_printf("%s ", file_names[i].name.c_str());
                fatal("duplicate file name");
            }
}

int name_selected(const std::string& display_name) {
    if (name_count == 0) return 1;
    for (int i = 0; i < name_count; ++i)
        if (std::strcmp(display_name.c_str(), file_names[i].name.c_str()) == 0) {
            file_names[i].found = 1;
            return 1;
        }
    return 0;
}

void report_unmatched() {
    for (int i = 0; i < name_count; ++i)
        if (!file_names[i].found) {
            con_printf("%s : not in library.\n", file_names[i].name.c_str());
            ++error_count;
        }
}
