// libFuzzer target: the CrLZH decoder on arbitrary coded data, read as both
// versions. A finding is a crash, a sanitizer report, a leak, a hang
// (-timeout) or a failed check:
//   - a decoded member never exceeds the limit, and its sum is the sum of
//     its bytes; success means the stored sum equals it.
// Run it from build-fuzz:
//   build-fuzz/crlzh_fuzz -max_total_time=60 -timeout=5
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "library/crlzh.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "crlzh_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int version = 1; version <= 2; ++version) {
        decoded out;
        std::string why = unlzh(data, size, version, out);
        check(out.bytes.size() <= DECODE_LIMIT, "decoded past the limit");
        uint16_t sum = 0;
        for (unsigned char b : out.bytes) sum = uint16_t(sum + b);
        check(sum == out.sum, "the sum is not the sum of the bytes");
        check(!why.empty() || out.sum == out.stored_sum, "a wrong sum taken for a right one");
    }
    return 0;
}
