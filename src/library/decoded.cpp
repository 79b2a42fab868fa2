/*
 * Expands run-length coded bytes one at a time, remembering between calls the last literal byte
 * and whether a marker awaits its count; output passes through one function that bounds the size
 * and keeps the sum.
 */
#include "decoded.h"

#include <cstdio>

namespace {
constexpr unsigned char REPEAT = 0x90;
}

bool put_decoded(decoded& out, unsigned char b, std::size_t times, std::string& problem) {
    // Tested before appending, so a refused run leaves the bytes and the sum unchanged.
    if (out.bytes.size() + times > DECODE_LIMIT) {
        problem = "decodes to more than 64 MiB";
        return false;
    }
    out.bytes.insert(out.bytes.end(), times, b);
    // Wraps modulo 65536.
    out.sum = uint16_t(out.sum + b * times);
    return true;
}

std::string checksum_problem(const decoded& out) {
    if (out.sum == out.stored_sum) return "";
    char message[64];
    std::snprintf(message, sizeof message, "checksum 0x%04X, the header says 0x%04X",
                  unsigned(out.sum), unsigned(out.stored_sum));
    return message;
}

bool repeat_expander::take(unsigned char b) {
    if (after_repeat) {
        after_repeat = false;
        // Zero must be handled first: the subtraction below would wrap.
        if (b == 0) {
            have_last = true;
            last = REPEAT;
            return put_decoded(out, REPEAT, 1, problem);
        }
        if (!have_last) {
            problem = "a repeat count with no byte before it";
            return false;
        }
        // One copy is already out: 0x41 0x90 0x03 adds two here, a count of 1 none.
        return put_decoded(out, last, std::size_t(b) - 1, problem);
    }
    if (b == REPEAT) {
        after_repeat = true;
        return true;
    }
    have_last = true;
    last = b;
    return put_decoded(out, b, 1, problem);
}
