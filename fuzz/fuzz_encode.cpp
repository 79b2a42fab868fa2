// libFuzzer target: the encoders of every kind, on arbitrary bytes. A
// finding is a crash, a sanitizer report, a leak, a hang (-timeout) or a
// failed check: each member that an encoder writes has the header of its
// kind (the name given, the version that the kind writes) and decodes, with
// the right checksum, to the bytes given. CrLZH version 1 and the habits of
// the other cruncher versions, which encode_compare uses, are checked too.
// Run it from build-fuzz:
//   build-fuzz/encode_fuzz -max_total_time=60 -timeout=5
#include <cstdint>

#include "codec/compressed.h"
#include "codec/encode.h"
#include "decoded_checks.h"

namespace {

constexpr const char* TARGET = "encode_fuzz";
constexpr const char* NAME = "FUZZ.DAT";

void check(bool ok, const char* what) {
    fuzz_check(TARGET, ok, what);
}

void round_trip(const std::vector<unsigned char>& member, MemberKind kind, int version,
                const uint8_t* data, size_t size) {
    MemberHeader h;
    check(read_member_header(member.data(), member.size(), h), "no header read back");
    check(h.kind == kind && h.version == version && h.problem.empty(), "a wrong header");
    check(h.name == NAME, "the name changed");
    Decoded out;
    std::string why = decode_member(member.data(), member.size(), h, out);
    check_decoded(TARGET, out, why);
    check(why.empty(), "an encoded member does not decode");
    check(out.bytes.size() == size && std::equal(out.bytes.begin(), out.bytes.end(), data),
          "decoded to other bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (MemberKind kind : {KIND_SQUEEZED, KIND_CRUNCHED, KIND_LZH_CRUNCHED})
        round_trip(encode_member(kind, NAME, data, size), kind, kind_info(kind).version, data,
                   size);
    round_trip(encode_detail::lzh_member_of_version(NAME, data, size, 1), KIND_LZH_CRUNCHED, 1,
               data, size);
    // The habits of the other cruncher versions: a leading reset, no no-ops.
    for (unsigned char level : {0x25, 0x23})
        round_trip(encode_detail::crunch_member_as(NAME, data, size, level), KIND_CRUNCHED, 2, data,
                   size);
    return 0;
}
