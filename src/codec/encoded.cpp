#include "encoded.h"

namespace {
constexpr unsigned char REPEAT = 0x90;
constexpr std::size_t LONGEST_RUN = 255;
constexpr std::size_t SHORTEST_RUN = 3;
} // namespace

uint16_t byte_sum(const unsigned char* data, std::size_t size) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += data[i];
    return uint16_t(sum);
}

void put_u16(std::vector<unsigned char>& out, unsigned value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

std::vector<unsigned char> repeat_pack(const unsigned char* data, std::size_t size) {
    std::vector<unsigned char> out;
    out.reserve(size + size / 8);
    std::size_t i = 0;
    while (i < size) {
        unsigned char b = data[i];
        if (b == REPEAT) {
            out.push_back(REPEAT);
            out.push_back(0);
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < size && data[i + run] == b && run < LONGEST_RUN) ++run;
        if (run >= SHORTEST_RUN) {
            out.push_back(b);
            out.push_back(REPEAT);
            out.push_back(static_cast<unsigned char>(run));
        } else {
            out.insert(out.end(), run, b);
        }
        i += run;
    }
    return out;
}

void put_crunched_header(std::vector<unsigned char>& out, unsigned char signature,
                         std::string_view name, unsigned char reference_level,
                         unsigned char significant_level) {
    out.push_back(0x76);
    out.push_back(signature);
    std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
    out.insert(out.end(), base.begin(), base.end());
    out.push_back('.');
    out.insert(out.end(), ext.begin(), ext.end());
    for (std::size_t n = ext.size(); n < 3; ++n) out.push_back(' ');
    out.push_back(0);
    out.push_back(reference_level);
    out.push_back(significant_level);
    out.push_back(0);
    out.push_back(0);
}
