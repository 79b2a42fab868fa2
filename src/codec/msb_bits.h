// Codes packed most significant bit first, across byte boundaries, the
// first at bit 7 of the first byte: crunch and CrLZH both pack so.
//
// The one rule at the end of the data: bits past it read as zeros, and
// taking them is no error in itself. The reader counts every bit taken,
// and ran_out() says whether any of them lay past the end. A decoder checks
// it wherever its format says the data may not end yet; looking ahead
// (peek) is never a read, so a lookup by more bits than a code holds may
// reach past the end where the code does not.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct MsbBits {
    const unsigned char* data;
    std::size_t size;
    std::size_t bit = 0; // bits taken, those past the end included

    // The most that one peek gives: a 32-bit load less the bits of its
    // first byte that are already taken.
    static constexpr int MAX_PEEK = 25;

    // The next `n` bits (1 to MAX_PEEK) as a number, without taking them.
    uint32_t peek(int n) const {
        std::size_t at = bit >> 3;
        uint32_t word;
        // One load and a byte swap: four loads and shifts of a byte each
        // cost the decoders about a tenth of their instructions.
        if (at + 4 <= size) {
            std::memcpy(&word, data + at, 4);
            if constexpr (std::endian::native == std::endian::little)
                word = __builtin_bswap32(word);
        } else {
            word = tail_word(at);
        }
        return word << (bit & 7) >> (32 - n);
    }
    void skip(int n) {
        bit += std::size_t(n);
    }
    uint32_t take(int n) {
        uint32_t value = peek(n);
        skip(n);
        return value;
    }
    bool ran_out() const {
        return bit > size * 8;
    }
    // Where a trailer that starts at the next byte boundary starts; at most
    // `size` unless the reader ran out.
    std::size_t next_byte() const {
        return (bit + 7) / 8;
    }

  private:
    // The four bytes from `at` where they reach the end: zeros past it.
    uint32_t tail_word(std::size_t at) const {
        uint32_t word = 0;
        for (std::size_t i = at; i < at + 4; ++i) word = word << 8 | (i < size ? data[i] : 0u);
        return word;
    }
};
