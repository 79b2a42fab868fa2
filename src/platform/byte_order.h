// The byte order of every number that the format stores in more than one
// byte: the entries' fields, the stamps, the decoders' headers and sums are
// little-endian 16-bit values. It stands with the platform, the lowest
// layer, as every layer above reads them.
#pragma once

#include <cstdint>

inline uint16_t le16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

inline void put_le16(unsigned char* p, uint16_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}
