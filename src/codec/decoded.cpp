#include "decoded.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr unsigned char REPEAT = 0x90;

// Whether a file of `size` bytes is within the bound; else why not.
bool within_limit(std::size_t size, std::string& problem) {
    if (size <= DECODE_LIMIT) return true;
    problem = "decodes to more than 64 MiB";
    return false;
}
} // namespace

bool put_decoded(decoded& out, unsigned char b, std::string& problem) {
    if (!within_limit(out.bytes.size() + 1, problem)) return false;
    out.bytes.push_back(b);
    out.sum = uint16_t(out.sum + b);
    return true;
}

std::string checksum_problem(const decoded& out) {
    if (out.sum == out.stored_sum) return "";
    char message[64];
    std::snprintf(message, sizeof message, "checksum 0x%04X, the header says 0x%04X",
                  unsigned(out.sum), unsigned(out.stored_sum));
    return message;
}

bool repeat_expander::grow(std::size_t count) {
    if (!within_limit(written + count, problem)) return false;
    // Doubling, from a size that most members fit: a few steps a member.
    std::size_t size = std::max({written + count, out.bytes.size() * 2, std::size_t(1) << 16});
    out.bytes.resize(std::min(size, DECODE_LIMIT));
    return true;
}

bool repeat_expander::put(unsigned char b, std::size_t times) {
    if (!room(times)) return false;
    std::fill_n(out.bytes.data() + written, times, b);
    written += times;
    out.sum = uint16_t(out.sum + b * times);
    return true;
}

bool repeat_expander::take(unsigned char b) {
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
        return put(last, std::size_t(b) - 1);
    }
    if (b == REPEAT) {
        after_repeat = true;
        return true;
    }
    have_last = true;
    last = b;
    return put(b, 1);
}

bool repeat_expander::take(const unsigned char* bytes, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
        if (after_repeat) {
            if (!take(bytes[i++])) return false;
            continue;
        }
        // Most strings are short: one pass finds the marker and sums.
        std::size_t end = i;
        unsigned sum = out.sum;
        while (end < count && bytes[end] != REPEAT) sum += bytes[end++];
        if (end > i) {
            if (!room(end - i)) return false;
            std::copy(bytes + i, bytes + end, out.bytes.data() + written);
            written += end - i;
            out.sum = uint16_t(sum);
            have_last = true;
            last = bytes[end - 1];
        }
        i = end;
        if (i < count) {
            after_repeat = true;
            ++i;
        }
    }
    return true;
}

bool repeat_expander::take_plain(const unsigned char* bytes, std::size_t count, uint16_t sum) {
    unsigned char* at = claim_plain(count, sum, count ? bytes[count - 1] : 0);
    if (!at) return problem.empty() && take(bytes, count);
    std::copy(bytes, bytes + count, at);
    return true;
}
