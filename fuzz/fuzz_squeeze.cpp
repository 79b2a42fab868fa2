// libFuzzer target: the readers of compressed members and of directories of
// any size that moxx uses, on arbitrary bytes. A finding is a crash, a
// sanitizer report, a leak, a hang (-timeout) or a failed check:
//   - a decoded member never exceeds the limit, and its sum is the sum of
//     its bytes; success means the header's sum equals it;
//   - the kind and the header name agree: only a compressed kind has one.
// Run it from build-fuzz (fuzz/run builds the targets there):
//   build-fuzz/squeeze_fuzz -max_total_time=60 -timeout=5
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "library/compressed.h"
#include "library/squeeze.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "squeeze_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    member_header h;
    bool named = read_member_header(data, size, h);
    member_kind kind = kind_of_member(data, size);
    check(!named || kind != KIND_PLAIN, "a plain member has a header name");
    check(h.data_start <= size || !h.problem.empty(), "a header reaches past the data");
    decoded out;
    std::string why = unsqueeze(data, size, out);
    check(out.bytes.size() <= DECODE_LIMIT, "decoded past the limit");
    uint16_t sum = 0;
    for (unsigned char b : out.bytes) sum = uint16_t(sum + b);
    check(sum == out.sum, "the sum is not the sum of the bytes");
    check(!why.empty() || out.sum == out.stored_sum, "a wrong sum taken for a right one");
    check(!why.empty() || kind == KIND_SQUEEZED, "decoded a member that is not squeezed");
    return 0;
}
