// What the decoders of compressed members share: the decoded file with its
// checksums, the bound on its size, and the repeat layer that squeeze and
// crunch both put under their codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The most that decoding gives back: members are at most 65535 blocks, and
// no real file grew more than this from one; hostile codes cannot make a
// run take more memory than that.
constexpr std::size_t DECODE_LIMIT = std::size_t(64) << 20;

struct decoded {
    std::vector<unsigned char> bytes; // the decoded file
    uint16_t stored_sum = 0;          // the checksum that the member holds
    uint16_t sum = 0;                 // the checksum of `bytes`
};

// Appends `times` copies of `b`, keeping the sum; false, with the reason in
// `problem`, where that would pass DECODE_LIMIT.
bool put_decoded(decoded& out, unsigned char b, std::size_t times, std::string& problem);

// "" where the sums agree, else "checksum 0x1234, the header says 0x5678":
// every decoder reports a wrong sum in these words.
std::string checksum_problem(const decoded& out);

// The repeat layer: 0x90 then n (1-255) makes the run of the byte before it
// n bytes in all; 0x90 0x00 is one 0x90 byte, which a later count repeats.
struct repeat_expander {
    decoded& out;
    bool after_repeat = false;
    bool have_last = false;
    unsigned char last = 0;
    std::string problem;

    explicit repeat_expander(decoded& into) : out(into) {}
    // False, with the reason in `problem`, on a count with no byte before
    // it or past the size bound.
    bool take(unsigned char b);
    // The same for `count` bytes; the stretches between markers go out
    // whole.
    bool take(const unsigned char* bytes, std::size_t count);
    // The same for bytes that the caller knows to hold no marker, with
    // their sum: a decoder that keeps both for its strings copies them whole.
    bool take_plain(const unsigned char* bytes, std::size_t count, uint16_t sum);
    // Whether the bytes ended at a place where a file may end.
    bool complete() const {
        return !after_repeat;
    }
};
