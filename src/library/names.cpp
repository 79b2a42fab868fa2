// Member names: the 11 stored characters (upper case, blank filled) and the
// display form (lower case, name '.' extension).
#include <algorithm>

#include "../platform/platform.h"
#include "library.h"

namespace {

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// The display form of 11 stored characters, formed in place: at most 12.
std::size_t display_chars(const char* stored, char display[12]) {
    std::size_t n = 0;
    for (int i = 0; i < 8 && stored[i] != ' '; ++i) display[n++] = ascii_lower(stored[i]);
    display[n++] = '.';
    for (int i = 8; i < 11 && stored[i] != ' '; ++i) display[n++] = ascii_lower(stored[i]);
    return n;
}

} // namespace

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string ascii_lowered(std::string text) {
    for (char& c : text) c = ascii_lower(c);
    return text;
}

std::string_view without_trailing_dot(std::string_view name) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    return name;
}

bool shows_as(const char* stored, std::string_view name) {
    char display[12];
    return name == without_trailing_dot(std::string_view(display, display_chars(stored, display)));
}

std::string display_form(const std::string& prefixed) {
    std::size_t prefix = prefixed.size() - 11;
    char display[12];
    std::size_t n = display_chars(prefixed.c_str() + prefix, display);
    std::string shown;
    shown.reserve(prefix + n);
    shown.append(prefixed, 0, prefix).append(display, n);
    return shown;
}

std::size_t name_prefix_length(const std::string& text) {
    std::size_t start = plat_directory_length(text);
    std::size_t colon = text.find(':', start);
    return colon == std::string::npos ? start : colon + 1;
}

bool stored_form(std::string_view text, char out[11]) {
    std::size_t pos = 0;
    auto at = [&](std::size_t p) { return p < text.size() ? text[p] : '\0'; };
    for (int i = 0; i < 8; ++i) {
        char c = at(pos);
        if (c == '\0' || c == '.')
            out[i] = ' ';
        else if (c == '*')
            out[i] = '?';
        else
            out[i] = upper(c), ++pos;
    }
    if (at(pos) == '*') ++pos;
    if (at(pos) == '.') ++pos;
    for (int i = 8; i < 11; ++i) {
        char c = at(pos);
        if (c == '\0')
            out[i] = ' ';
        else if (c == '*')
            out[i] = '?';
        else if (c == '.')
            return false;
        else
            out[i] = upper(c), ++pos;
    }
    return true;
}

std::string cvt_to_fcb(const std::string& text) {
    std::size_t prefix = name_prefix_length(text);
    // A typed name ends at its first NUL, as it would on the command line.
    std::string_view rest = std::string_view(text).substr(prefix);
    rest = rest.substr(0, rest.find('\0'));
    std::string prefixed(text, 0, prefix);
    prefixed.resize(prefix + 11);
    if (!stored_form(rest, prefixed.data() + prefix)) fatal("(cvt_to_fcb) invalid name");
    return prefixed;
}

std::string cvt_from_fcb(const char* stored) {
    char display[12];
    return std::string(display, display_chars(stored, display));
}

// Member names come from the library file, outside input: a byte that
// cannot stand in a plain file name here becomes '_'.
std::string safe_file_name(const std::string& display) {
    std::string safe = display;
    for (char& c : safe) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b == '/' || b == '\\' || b < 0x20 || b == 0x7F || plat_name_byte_forbidden(b)) c = '_';
    }
    return safe;
}

// The name as the platform will use it: one trailing '.' goes.
bool names_no_plain_file(const std::string& safe) {
    std::string host(without_trailing_dot(safe));
    return host.empty() || host == "." || host == ".." || plat_name_reserved(safe);
}
