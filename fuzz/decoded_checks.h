// What each decoder's fuzz target holds of every member that it decodes,
// whether or not the decoder took it: a failed check ends the run, named.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/decoded.h"

inline void fuzz_check(const char* target, bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

// The output never passes the limit and its sum is the sum of its bytes;
// success (`why` empty) means the stored sum equals it.
inline void check_decoded(const char* target, const Decoded& out, const std::string& why) {
    fuzz_check(target, out.bytes.size() <= DECODE_LIMIT, "decoded past the limit");
    uint16_t sum = 0;
    for (unsigned char b : out.bytes) sum = uint16_t(sum + b);
    fuzz_check(target, sum == out.sum, "the sum is not the sum of the bytes");
    fuzz_check(target, !why.empty() || out.sum == out.stored_sum,
               "a wrong sum taken for a right one");
}
