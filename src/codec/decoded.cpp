/*
 * Turns repeat-coded bytes into the decoded file. Both forms of take send literals to put_stretch,
 * and counts become runs in put; each of these asks room first, which calls grow when the buffer
 * is short. The pending marker and the last byte live in the expander, so a code may be split
 * between calls. finish must follow the last byte written, since it trims the buffer and adds the
 * sum that checksum_problem compares.
 */
#include "decoded.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr unsigned char REPEAT = 0x90;
} // namespace

bool within_decode_limit(std::size_t size, std::string& problem) {
    if (size <= DECODE_LIMIT) return true;
    problem = "decodes to more than 64 MiB";
    return false;
}

uint16_t sum_of(const unsigned char* bytes, std::size_t count) {
    // Eight bytes at a time into four 16-bit lanes, each at most 510 a
    // word: 128 words fill no lane past 65535, so no lane carries into the
    // next before they are folded.
    constexpr uint64_t LOW_BYTES = 0x00FF00FF00FF00FF;
    uint32_t sum = 0;
    std::size_t i = 0;
    while (count - i >= 8) {
        uint64_t lanes = 0;
        for (int n = 0; n < 128 && count - i >= 8; ++n, i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            lanes += (word & LOW_BYTES) + (word >> 8 & LOW_BYTES);
        }
        // The lanes are added without regard to their order, so the host's byte order does not
        // change the sum.
        for (int lane = 0; lane < 4; ++lane) sum += uint32_t(lanes >> (16 * lane) & 0xFFFF);
    }
    for (; i < count; ++i) sum += bytes[i];
    return uint16_t(sum);
}

std::string checksum_problem(const Decoded& out) {
    if (out.sum == out.stored_sum) return "";
    char message[64];
    std::snprintf(message, sizeof message, "checksum 0x%04X, the header says 0x%04X",
                  unsigned(out.sum), unsigned(out.stored_sum));
    return message;
}

bool RepeatExpander::grow(std::size_t count) {
    if (!within_decode_limit(written + count, problem)) return false;
    // Into the room that the decoder reserved first, then doubling.
    std::size_t size = std::max(
        {written + count, out.bytes.size() * 2, out.bytes.capacity(), std::size_t(1) << 12});
    // The cap cannot undercut the request, which was just found within the limit. One byte into an
    // empty, unreserved buffer makes it 4096 bytes, the next growth 8192. Resizing may move the
    // buffer, so a pointer from claim_plain holds only until then.
    out.bytes.resize(std::min(size, DECODE_LIMIT));
    return true;
}

void RepeatExpander::finish() {
    // The destructor comes here again after an explicit call; a second pass would add the same
    // bytes to the sum twice.
    if (finished) return;
    finished = true;
    out.bytes.resize(written);
    // One pass over the file: cheaper than a sum kept for every string.
    out.sum = uint16_t(out.sum + sum_of(out.bytes.data() + start, written - start));
}

bool RepeatExpander::put(unsigned char b, std::size_t times) {
    if (!room(times)) return false;
    std::fill_n(out.bytes.data() + written, times, b);
    written += times;
    return true;
}

// Up to the bound where the bytes pass it.
bool RepeatExpander::put_stretch(const unsigned char* bytes, std::size_t count) {
    bool fits = room(count);
    if (!fits) {
        count = DECODE_LIMIT - written;
        out.bytes.resize(DECODE_LIMIT);
    }
    std::copy(bytes, bytes + count, out.bytes.data() + written);
    written += count;
    if (count > 0) {
        have_last = true;
        last = bytes[count - 1];
    }
    return fits;
}

bool RepeatExpander::take(unsigned char b) {
    // A count may itself be 0x90 (a run of 144), so this test comes before the one for the marker.
    if (after_repeat) {
        after_repeat = false;
        if (b == 0) {
            have_last = true;
            last = REPEAT;
            return put(REPEAT, 1);
        }
        if (!have_last) {
            problem = "a repeat count with no byte before it";
            return false;
        }
        // One byte of the run is already written: 41 90 05 puts four more 0x41, and a count of 1
        // puts none.
        return put(last, std::size_t(b) - 1);
    }
    if (b == REPEAT) {
        after_repeat = true;
        return true;
    }
    return put_stretch(&b, 1);
}

bool RepeatExpander::take(const unsigned char* bytes, std::size_t count) {
    const unsigned char* end = bytes + count;
    while (bytes < end) {
        if (after_repeat) {
            if (!take(*bytes++)) return false;
            continue;
        }
        auto* marker =
            static_cast<const unsigned char*>(std::memchr(bytes, REPEAT, std::size_t(end - bytes)));
        const unsigned char* stop = marker ? marker : end;
        if (stop > bytes && !put_stretch(bytes, std::size_t(stop - bytes))) return false;
        bytes = stop;
        if (marker) {
            after_repeat = true;
            ++bytes;
        }
    }
    return true;
}

bool RepeatExpander::take_plain(const unsigned char* bytes, std::size_t count) {
    unsigned char* at = claim_plain(count, count ? bytes[count - 1] : 0);
    // Null with no reason set means that there are no bytes or that a count is due, and take
    // handles both.
    if (!at) return problem.empty() && take(bytes, count);
    std::copy(bytes, bytes + count, at);
    return true;
}
