// libFuzzer target: the CrLZH decoder on arbitrary coded data, read as both
// versions. A finding is a crash, a sanitizer report, a leak, a hang
// (-timeout) or a failed check:
//   - a decoded member never exceeds the limit, and its sum is the sum of
//     its bytes; success means the stored sum equals it.
// Run it from build-fuzz:
//   build-fuzz/crlzh_fuzz -max_total_time=60 -timeout=5
#include <cstdint>

#include "codec/crlzh.h"
#include "decoded_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int version = 1; version <= 2; ++version) {
        Decoded out;
        check_decoded("crlzh_fuzz", out, unlzh(data, size, version, out));
    }
    return 0;
}
