// What the encoders share: the checksum that every kind stores, the bits
// that they pack, the repeat layer under squeeze's and crunch's codes, and
// the header of crunched and CrLZH members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// The low 16 bits of the sum of the bytes.
uint16_t byte_sum(const unsigned char* data, std::size_t size);

void put_u16(std::vector<unsigned char>& out, unsigned value);

// Codes packed least significant bit first (squeeze).
struct LsbWriter {
    std::vector<unsigned char>& out;
    uint64_t bits = 0;
    int count = 0;

    // The low `width` bits of `code`, its bit 0 first; width at most 32.
    void put(uint32_t code, int width) {
        bits |= uint64_t(code) << count;
        count += width;
        while (count >= 8) {
            out.push_back(static_cast<unsigned char>(bits));
            bits >>= 8;
            count -= 8;
        }
    }
    // The last byte, its unused bits zero.
    void flush() {
        if (count > 0) out.push_back(static_cast<unsigned char>(bits));
        bits = 0;
        count = 0;
    }
};

// Codes packed most significant bit first (crunch, CrLZH).
struct MsbWriter {
    std::vector<unsigned char>& out;
    uint64_t bits = 0;
    int count = 0;

    // The low `width` bits of `code`, its highest first; width at most 32.
    void put(uint32_t code, int width) {
        bits = bits << width | (code & ((uint64_t(1) << width) - 1));
        count += width;
        while (count >= 8) {
            count -= 8;
            out.push_back(static_cast<unsigned char>(bits >> count));
        }
    }
    void flush() {
        if (count > 0) out.push_back(static_cast<unsigned char>(bits << (8 - count)));
        bits = 0;
        count = 0;
    }
};

// The repeat layer: a run of three or more of one byte (up to 255 at a
// time) becomes the byte, 0x90 and the run's length; each 0x90 of the file
// becomes 0x90 0x00, never repeated by a count. The cruncher lets the byte
// after a counted run stand alone (`alone_after_run`): a run that follows
// another starts one byte later; one of its versions does the same with
// the file's first byte (`alone_first`).
struct PackedBytes {
    std::unique_ptr<unsigned char[]> bytes; // room for the most, the rest unset
    std::size_t size = 0;

    const unsigned char* begin() const {
        return bytes.get();
    }
    const unsigned char* end() const {
        return bytes.get() + size;
    }
};
PackedBytes repeat_pack(const unsigned char* data, std::size_t size, bool alone_after_run,
                        bool alone_first = false);

// The header of a crunched (0xFE) or CrLZH (0xFD) member: the signature,
// the name with its extension blank-padded to three characters, the NUL,
// then the levels, the error-detection type (0: a checksum follows the
// data) and the spare byte.
void put_crunched_header(std::vector<unsigned char>& out, unsigned char signature,
                         std::string_view name, unsigned char reference_level,
                         unsigned char significant_level);
