// The typed names of a mox run as its design treats them: a name with no
// stored form ends the run, and a name that no member answered is counted
// as an error with mox's words.
#include <string>
#include <string_view>

#include "../platform/platform.h"
#include "library.h"
#include "mox_names.h"
#include "selection.h"

namespace {

// Length of a typed name's prefix: a directory path up to its last '/',
// then a drive up to the first ':' behind it.
std::size_t name_prefix_length(const std::string& text) {
    std::size_t start = plat_directory_length(text);
    std::size_t colon = text.find(':', start);
    return colon == std::string::npos ? start : colon + 1;
}

} // namespace

std::string cvt_to_fcb(const std::string& text) {
    char stored[11];
    std::size_t prefix = cvt_to_fcb(text, stored);
    std::string prefixed;
    prefixed.reserve(prefix + 11);
    prefixed.append(text, 0, prefix).append(stored, 11);
    return prefixed;
}

std::size_t cvt_to_fcb(const std::string& text, char stored[11]) {
    std::size_t prefix = name_prefix_length(text);
    // A typed name ends at its first NUL, as it would on the command line.
    std::string_view rest = std::string_view(text).substr(prefix);
    rest = rest.substr(0, rest.find('\0'));
    if (!stored_form(rest, stored)) fatal("(cvt_to_fcb) invalid name");
    return prefix;
}

void report_unmatched(const Selection& selection, ErrorCount& errors) {
    for (const SelectedName& n : selection.names)
        if (!n.found) count_error(errors, "%s : not in library.\n", con_shown(n.display).c_str());
}
