// Member names: the 11 stored characters (upper case, blank filled) and the
// display form (lower case, name '.' extension).
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "../platform/platform.h"
#include "library.h"

namespace {

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// The display form of 11 stored characters, formed in place: at most 12.
std::size_t display_chars(const char* stored, char display[12]) {
    std::size_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // The eight bytes of the name at once: every member of a library
        // and every name looked up is formed so.
        constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
        uint64_t word;
        std::memcpy(&word, stored, 8);
        uint64_t low7 = word & ~highs;
        uint64_t at_least_a = low7 + ones * (0x80 - 'A');
        uint64_t above_z = low7 + ones * (0x80 - 'Z' - 1);
        uint64_t capitals = at_least_a & ~above_z & ~word & highs;
        uint64_t lowered = word | (capitals >> 2);
        // The lowest byte that equals a blank is the first one: a false
        // mark of the test falls only above a true one.
        uint64_t x = word ^ (ones * ' ');
        uint64_t blanks = (x - ones) & ~x & highs;
        n = blanks ? std::size_t(std::countr_zero(blanks) / 8) : 8;
        std::memcpy(display, &lowered, 8);
    } else {
        for (; n < 8 && stored[n] != ' '; ++n) display[n] = ascii_lower(stored[n]);
    }
    display[n++] = '.';
    for (int i = 8; i < 11 && stored[i] != ' '; ++i) display[n++] = ascii_lower(stored[i]);
    return n;
}

} // namespace

std::string_view without_trailing_dot(std::string_view name) {
    if (!name.empty() && name.back() == '.') name.remove_suffix(1);
    return name;
}

bool shows_as(const char* stored, std::string_view name) {
    char display[12];
    return name == without_trailing_dot(std::string_view(display, display_chars(stored, display)));
}

namespace {

// The bytes that a name in its own display form may hold: not a '.', a
// blank, a wildcard, a path separator, a drive's ':', a NUL or a capital.
constexpr std::array<bool, 256> plain_name_bytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0; c < 256; ++c) plain[std::size_t(c)] = !(c >= 'A' && c <= 'Z');
    for (unsigned char c : {'.', ' ', '*', '?', '/', '\\', ':', '\0'}) plain[c] = false;
    return plain;
}();

} // namespace

bool is_display_form(std::string_view lowered) {
    std::size_t i = 0, n = lowered.size();
    auto plain = [&lowered](std::size_t k) { return plain_name_bytes[uint8_t(lowered[k])]; };
    while (i < n && i < 9 && plain(i)) ++i;
    if (i == 0 || i > 8 || i == n || lowered[i] != '.') return false;
    std::size_t dot = i++;
    while (i < n && plain(i)) ++i;
    return i == n && n - dot - 1 >= 1 && n - dot - 1 <= 3;
}

std::string display_form(const std::string& prefixed) {
    std::size_t prefix = prefixed.size() - 11;
    return display_form(std::string_view(prefixed).substr(0, prefix), prefixed.c_str() + prefix);
}

std::string display_form(std::string_view prefix, const char* stored) {
    char display[12];
    std::size_t n = display_chars(stored, display);
    std::string shown;
    shown.reserve(prefix.size() + n);
    shown.append(prefix).append(display, n);
    return shown;
}

bool stored_form(std::string_view text, char out[11]) {
    // Read as a C string: past the end there is a NUL.
    const char* p = text.data();
    const char* end = p + text.size();
    auto next = [&p, end] { return p < end ? *p : '\0'; };
    int i = 0;
    for (char c; i < 8 && (c = next()) != '\0' && c != '.' && c != '*'; ++i, ++p) out[i] = upper(c);
    char stop = next();
    std::memset(out + i, stop == '*' ? '?' : ' ', std::size_t(8 - i));
    if (stop == '*') ++p;
    if (next() == '.') ++p;
    for (i = 8; i < 11; ++i) {
        char c = next();
        if (c == '\0') break;
        if (c == '.') return false;
        if (c == '*') {
            std::memset(out + i, '?', std::size_t(11 - i));
            return true;
        }
        out[i] = upper(c), ++p;
    }
    std::memset(out + i, ' ', std::size_t(11 - i));
    return true;
}

std::string cvt_from_fcb(const char* stored) {
    char display[12];
    return std::string(display, display_chars(stored, display));
}

std::size_t cvt_from_fcb(const char* stored, char display[13]) {
    std::size_t n = display_chars(stored, display);
    display[n] = '\0';
    return n;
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
