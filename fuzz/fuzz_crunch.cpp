// libFuzzer target: the crunch decoder, both versions, on arbitrary bytes.
// A finding is a crash, a sanitizer report, a leak, a hang (-timeout) or a
// failed check:
//   - a decoded member never exceeds the limit, and its sum is the sum of
//     its bytes; success means the stored sum equals it;
//   - the version 2 decoder reports the same with code reassignment
//     watched as without, and every code it takes over is a real one.
// Run it from build-fuzz:
//   build-fuzz/crunch_fuzz -max_total_time=60 -timeout=5
#include <cstdint>

#include "codec/crunch.h"
#include "decoded_checks.h"

namespace {

constexpr const char* TARGET = "crunch_fuzz";

void check(bool ok, const char* what) {
    fuzz_check(TARGET, ok, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Decoded v1;
    check_decoded(TARGET, v1, uncrunch(data, size, 1, v1));
    Decoded v2;
    std::string why = uncrunch(data, size, 2, v2);
    check_decoded(TARGET, v2, why);
    Decoded watched;
    std::string watched_why = crunch_detail::uncrunch_observed(
        data, size, 2, watched, [](const crunch_detail::Takeover& t) {
            check(t.first_slot >= 1 && t.first_slot <= 4096, "a chain outside the slots");
            check(!t.took || (t.code >= 0x104 && t.code < 4096 && t.slot < 5003 && t.nth >= 1),
                  "took over a permanent code or one outside the table");
        });
    check(watched_why == why && watched.bytes == v2.bytes, "watching changed the decoding");
    return 0;
}
