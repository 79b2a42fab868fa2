/*
 * Builds the parts of compressed members in memory: sums, 16-bit fields, repeat-packed data and
 * the crunched header. repeat_pack walks the file once, copying stretches that need no coding and
 * stopping at a 0x90 or at two equal bytes, which its later branches handle. The put functions
 * append to the caller's vector, so they must be called in the order of the fields.
 */
#include "encoded.h"

#include <algorithm>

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
    // Low byte first: 0x1234 goes out as 34 12, and bits above the sixteenth are dropped.
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

PackedBytes repeat_pack(const unsigned char* data, std::size_t size, bool alone_after_run,
                        bool alone_first) {
    // At most two bytes for each byte of the file (each 0x90).
    PackedBytes out{std::unique_ptr<unsigned char[]>(new unsigned char[2 * size + 1]), 0};
    unsigned char* to = out.bytes.get();
    std::size_t i = 0;
    bool alone = alone_first;
    while (i < size) {
        // Most bytes differ from the next and are no marker: they stand for
        // themselves, a stretch of them at a time.
        if (!alone) {
            std::size_t end = i;
            while (end + 1 < size && data[end] != data[end + 1] && data[end] != REPEAT) ++end;
            // The loop stops at the last byte, which has no next one to compare; it joins the
            // stretch unless it is a marker.
            if (end + 1 == size && data[end] != REPEAT) ++end;
            to = std::copy(data + i, data + end, to);
            i = end;
            if (i == size) break;
        }
        unsigned char b = data[i];
        if (b == REPEAT || alone) {
            alone = false;
            *to++ = b;
            if (b == REPEAT) *to++ = 0;
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < size && data[i + run] == b && run < LONGEST_RUN) ++run;
        if (run >= SHORTEST_RUN) {
            *to++ = b;
            *to++ = REPEAT;
            *to++ = static_cast<unsigned char>(run);
            // With this set, 300 equal bytes become a count of 255, one lone byte and a count of
            // 44; without it, counts of 255 and 45.
            alone = alone_after_run;
        } else {
            for (std::size_t n = 0; n < run; ++n) *to++ = b;
        }
        i += run;
    }
    out.size = std::size_t(to - out.bytes.get());
    return out;
}

void put_crunched_header(std::vector<unsigned char>& out, unsigned char signature,
                         std::string_view name, unsigned char reference_level,
                         unsigned char significant_level) {
    out.push_back(0x76);
    out.push_back(signature);
    // The part before the dot, the dot, and three characters after it.
    std::size_t dot = std::min(name.find('.'), name.size());
    std::size_t ext = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i > dot) ++ext;
        out.push_back(static_cast<unsigned char>(name[i]));
    }
    // "README" gets a dot and three blanks, "A.C" two blanks after the C; a longer extension is
    // not cut.
    if (dot == name.size()) out.push_back('.');
    for (; ext < 3; ++ext) out.push_back(' ');
    out.push_back(0);
    out.push_back(reference_level);
    out.push_back(significant_level);
    out.push_back(0);
    out.push_back(0);
}
