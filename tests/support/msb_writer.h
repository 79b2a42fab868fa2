// Bits written most significant first, as the crunch and CrLZH streams
// hold their codes, for the tests that write such streams from the
// formats' own rules.
#pragma once

#include <cstdint>
#include <string>

struct MsbWriter {
    std::string bytes;
    uint32_t pending = 0;
    int bits = 0;

    void put(unsigned value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            pending = pending << 1 | (value >> i & 1);
            if (++bits == 8) {
                bytes += char(pending);
                pending = 0;
                bits = 0;
            }
        }
    }
    // Zero bits up to the byte, then the 16-bit sum, low byte first.
    std::string with_sum(unsigned sum) {
        if (bits > 0) put(0, 8 - bits);
        bytes += char(sum & 0xFF);
        bytes += char(sum >> 8 & 0xFF);
        return bytes;
    }
};
