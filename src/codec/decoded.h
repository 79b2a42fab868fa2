// What the decoders of compressed members share: the decoded file with its
// checksums, the bound on its size, and the repeat layer that squeeze and
// crunch both put under their codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The most that decoding gives back: members are at most 65535 blocks, and
// no real file grew more than this from one; hostile codes cannot make a
// run take more memory than that.
constexpr std::size_t DECODE_LIMIT = std::size_t(64) << 20;

struct Decoded {
    std::vector<unsigned char> bytes; // the decoded file
    uint16_t stored_sum = 0;          // the checksum that the member holds
    uint16_t sum = 0;                 // the checksum of `bytes`
};

// Whether a file of `size` bytes is within DECODE_LIMIT; else why not, in
// the words that every decoder uses.
bool within_decode_limit(std::size_t size, std::string& problem);

// The low 16 bits of the sum of `count` bytes: the checksum of every kind.
uint16_t sum_of(const unsigned char* bytes, std::size_t count);

// "" where the sums agree, else "checksum 0x1234, the header says 0x5678":
// every decoder reports a wrong sum in these words.
std::string checksum_problem(const Decoded& out);

// The repeat layer: 0x90 then n (1-255) makes the run of the byte before it
// n bytes in all; 0x90 0x00 is one 0x90 byte, which a later count repeats.
// It writes into `out.bytes` as into a buffer grown in large steps, whose
// tail past `written` is not yet the file's: finish() cuts it off and sums
// the file, and the expander finishes when it goes out of scope, so a
// decoder's every way out leaves the file as far as it got with its sum.
// Past the size bound the file holds every byte up to it but for the run
// that crosses it.
struct RepeatExpander {
    Decoded& out;
    std::size_t written = 0;
    bool after_repeat = false;
    bool have_last = false;
    unsigned char last = 0;
    std::string problem;

    explicit RepeatExpander(Decoded& into)
        : out(into), written(into.bytes.size()), start(into.bytes.size()) {}
    ~RepeatExpander() {
        finish();
    }
    RepeatExpander(const RepeatExpander&) = delete;
    RepeatExpander& operator=(const RepeatExpander&) = delete;

    // The file as far as it got, and its sum: before the sum is read.
    void finish();
    // False, with the reason in `problem`, on a count with no byte before
    // it or past the size bound.
    bool take(unsigned char b);
    // The same for `count` bytes; the stretches between markers go out
    // whole.
    bool take(const unsigned char* bytes, std::size_t count);
    // The same for bytes that the caller knows to hold no marker.
    bool take_plain(const unsigned char* bytes, std::size_t count);
    // Room for `count` bytes that hold no marker, the last of them
    // `last_byte`, at the end of the file, for the caller to write in place:
    // a decoder that writes its strings back to front, or copies them from
    // where they were written before, needs no copy of them. Null past the
    // size bound (the reason in `problem`) or after a marker, where the
    // bytes are counts: then take() them.
    unsigned char* claim_plain(std::size_t count, unsigned char last_byte) {
        if (after_repeat || count == 0 || !room(count)) return nullptr;
        unsigned char* at = out.bytes.data() + written;
        written += count;
        have_last = true;
        last = last_byte;
        return at;
    }
    // The `count` bytes that landed at `from` before and hold no marker,
    // written again at the end by one copy of a fixed size: false, with
    // nothing done, where they are longer than that, lie too close behind
    // the end, the buffer has too little room past it, or a count is due.
    static constexpr std::size_t SHORT_COPY = 16;
    bool copy_short(std::size_t from, std::size_t count, unsigned char last_byte) {
        if (after_repeat || count > SHORT_COPY || from + SHORT_COPY > written ||
            out.bytes.size() - written < SHORT_COPY)
            return false;
        unsigned char* file = out.bytes.data();
        std::memcpy(file + written, file + from, SHORT_COPY);
        written += count;
        have_last = true;
        last = last_byte;
        return true;
    }
    // Whether the bytes ended at a place where a file may end.
    bool complete() const {
        return !after_repeat;
    }

  private:
    std::size_t start; // where the file stood when the expander began
    bool finished = false;
    // Whether `count` more bytes fit the bound, the buffer grown for them.
    bool room(std::size_t count) {
        return written + count <= out.bytes.size() || grow(count);
    }
    bool grow(std::size_t count);
    bool put(unsigned char b, std::size_t times);
    bool put_stretch(const unsigned char* bytes, std::size_t count);
};
