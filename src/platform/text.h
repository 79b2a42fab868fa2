// Small text rules that every layer shares: they stand with the platform,
// the lowest layer, which folds names as every layer above does.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Names are lower case where they are shown and compared; only ASCII
// letters have a case here, whatever the host's locale says.
inline char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
inline std::string ascii_lowered(std::string text) {
    for (char& c : text) c = ascii_lower(c);
    return text;
}

// Names that Windows keeps from files, whatever host makes them: bytes it
// forbids in a name, and device names, which stand for the device with any
// extension and trailing blanks (a zip or tar file carries names to it).
inline bool windows_forbidden_byte(unsigned char c) {
    return c != 0 && std::strchr("<>:\"|?*", c) != nullptr;
}
inline bool windows_device_name(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    std::string lowered = ascii_lowered(std::string(base));
    for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (lowered == device) return true;
    if (lowered.size() != 4 ||
        (lowered.compare(0, 3, "com") != 0 && lowered.compare(0, 3, "lpt") != 0))
        return false;
    // Digits, and the superscript digits of the Latin code page, which the
    // system takes for the same ports.
    unsigned char n = static_cast<unsigned char>(lowered[3]);
    return (n >= '0' && n <= '9') || n == 0xB9 || n == 0xB2 || n == 0xB3;
}

// The hash of the tables that find names: the typed names of a run, Add's
// slot names, and a host directory's names by their lowered form. Eight
// bytes a step: every typed name is hashed, the name of every member that a
// run looks up, and every name of a directory that a run reads.
namespace name_hash_detail {

// The eight bytes with each ASCII capital lowered, as ascii_lower lowers
// one: a byte from 0x80 up stays as it is, whatever its low seven bits.
inline uint64_t lowered_word(uint64_t w) {
    constexpr uint64_t ones = 0x0101010101010101u, high = 0x8080808080808080u;
    uint64_t seven = w & ~high; // the sums below stay inside their bytes
    uint64_t above_z = seven + ones * (0x7F - 'Z');
    uint64_t from_a = seven + ones * (0x80 - 'A');
    uint64_t capital = (from_a ^ above_z) & ~w & high;
    return w | (capital >> 2); // 0x80 >> 2 is the bit of lower case
}

template <bool LOWERED> uint64_t hash_of(const char* s, std::size_t n) {
    constexpr uint64_t prime = 1099511628211u;
    uint64_t h = 14695981039346656037u ^ n;
    for (; n >= 8; s += 8, n -= 8) {
        uint64_t word;
        std::memcpy(&word, s, 8);
        if constexpr (LOWERED) word = lowered_word(word);
        h = (h ^ word) * prime;
        h ^= h >> 31;
    }
    uint64_t tail = 0;
    for (std::size_t i = 0; i < n; ++i) tail |= uint64_t(uint8_t(s[i])) << (8 * i);
    if constexpr (LOWERED) tail = lowered_word(tail);
    h = (h ^ tail) * prime;
    // The tables take the low bits. The prime is sparse: a product's high
    // half, where the last bytes of a short name land, reaches them only
    // folded down and spread by a dense multiplier.
    h = (h ^ (h >> 32)) * 0x9E3779B97F4A7C15u;
    return h ^ (h >> 29);
}

} // namespace name_hash_detail

// The hash of a name as a C string: it ends at its first NUL, as a display
// name ends where its stored name held one.
inline uint64_t file_name_hash(const char* s) {
    return name_hash_detail::hash_of<false>(s, std::strlen(s));
}

// file_name_hash of the name's lowered form (ascii_lowered), taken as it
// goes: a lookup by folded name builds no string. All of `s` counts.
inline uint64_t folded_name_hash(std::string_view s) {
    return name_hash_detail::hash_of<true>(s.data(), s.size());
}
