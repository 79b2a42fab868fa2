// libFuzzer target: the readers of compressed members and of directories of
// any size that moxx uses, on arbitrary bytes. A finding is a crash, a
// sanitizer report, a leak, a hang (-timeout) or a failed check:
//   - a decoded member never exceeds the limit, and its sum is the sum of
//     its bytes; success means the header's sum equals it;
//   - the kind and the header name agree: only a compressed kind has one.
// Run it from build-fuzz (fuzz/run builds the targets there):
//   build-fuzz/squeeze_fuzz -max_total_time=60 -timeout=5
#include <cstdint>

#include "codec/compressed.h"
#include "codec/squeeze.h"
#include "decoded_checks.h"

namespace {

constexpr const char* TARGET = "squeeze_fuzz";

void check(bool ok, const char* what) {
    fuzz_check(TARGET, ok, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemberHeader h;
    bool named = read_member_header(data, size, h);
    MemberKind kind = kind_of_member(data, size);
    check(!named || kind != KIND_PLAIN, "a plain member has a header name");
    check(h.data_start <= size || !h.problem.empty(), "a header reaches past the data");
    Decoded out;
    std::string why = unsqueeze(data, size, out);
    check_decoded(TARGET, out, why);
    check(!why.empty() || kind == KIND_SQUEEZED, "decoded a member that is not squeezed");
    return 0;
}
