/*
 * Picks the procedures for a member by its kind. Most lookups go through kind_info to a row of
 * KINDS, then read a field or call through it; kind_of_member goes the other way, from a member's
 * first two bytes to its kind. Small adapters give the decoders one signature, so that the table
 * can hold them.
 */
#include "kinds.h"

#include "compressed.h"
#include "crlzh.h"
#include "crunch.h"
#include "encode.h"
#include "squeeze.h"

namespace {

constexpr unsigned char SIGNATURE = 0x76;

std::string squeezed(const unsigned char* member, std::size_t size, const MemberHeader&,
                     Decoded& out) {
    // This decoder gets the whole member, header included; the two below start at `data_start`.
    return unsqueeze(member, size, out);
}

std::string crunched(const unsigned char* member, std::size_t size, const MemberHeader& h,
                     Decoded& out) {
    // The version is the one in the member's header, not the row's, which is what encode writes.
    // `data_start` must not exceed `size`, or the unsigned difference wraps.
    return uncrunch(member + h.data_start, size - h.data_start, h.version, out);
}

std::string lzh_crunched(const unsigned char* member, std::size_t size, const MemberHeader& h,
                         Decoded& out) {
    return unlzh(member + h.data_start, size - h.data_start, h.version, out);
}

// One row a kind; the first, plain, stands for any value that is no kind.
const KindRow KINDS[] = {
    {KIND_PLAIN, 0, "plain", 0, 0, nullptr, nullptr},
    {KIND_SQUEEZED, 0xFF, "squeezed", 1, 'Q', squeezed, squeeze_member},
    {KIND_CRUNCHED, 0xFE, "crunched", 2, 'Z', crunched, crunch_member},
    {KIND_LZH_CRUNCHED, 0xFD, "LZH-crunched", 2, 'Y', lzh_crunched, lzh_member},
};

} // namespace

const KindRow& kind_info(MemberKind kind) {
    for (const KindRow& row : KINDS)
        if (row.kind == kind) return row;
    // Any unknown value lands here, so the plain row must stay first; its null procedures make
    // decodable and encodable false.
    return KINDS[0];
}

MemberKind kind_of_member(const unsigned char* data, std::size_t size) {
    if (size < 2 || data[0] != SIGNATURE) return KIND_PLAIN;
    for (const KindRow& row : KINDS)
        if (row.signature != 0 && row.signature == data[1]) return row.kind;
    return KIND_PLAIN;
}

const char* kind_name(MemberKind kind) {
    return kind_info(kind).name;
}

bool decodable(MemberKind kind) {
    return kind_info(kind).decode != nullptr;
}

bool encodable(MemberKind kind) {
    return kind_info(kind).encode != nullptr;
}

std::vector<unsigned char> encode_member(MemberKind kind, std::string_view name,
                                         const unsigned char* data, std::size_t size) {
    const KindRow& row = kind_info(kind);
    if (!row.encode) return std::vector<unsigned char>(data, data + size);
    return row.encode(name, data, size);
}

std::string compressed_name(MemberKind kind, std::string_view name) {
    const KindRow& row = kind_info(kind);
    std::string out(name);
    if (!row.letter) return out;
    std::size_t dot = out.find('.');
    // For KIND_CRUNCHED, "A" and "A." both give "A.ZZZ", while below "A.C" gives "A.CZ" and
    // "A.COM" gives "A.CZM".
    if (dot == std::string::npos || dot + 1 == out.size()) {
        if (dot == std::string::npos) out += '.';
        return out + std::string(3, row.letter);
    }
    std::string ext = out.substr(dot + 1);
    if (ext.size() < 2)
        ext += row.letter;
    else
        ext[1] = row.letter;
    return out.substr(0, dot + 1) + ext;
}
