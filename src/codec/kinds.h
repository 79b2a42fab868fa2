// The kinds of members, one row each: how a member of the kind starts, what
// it is called, which letter marks its name, and the procedures that decode
// and encode it. A new method is one file and one row (kinds.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum MemberKind { KIND_PLAIN, KIND_SQUEEZED, KIND_CRUNCHED, KIND_LZH_CRUNCHED };

struct Decoded;
struct MemberHeader;

struct KindRow {
    MemberKind kind;
    // A compressed member starts 0x76 then this byte; 0 for the plain kind.
    unsigned char signature;
    const char* name;
    // The data format that encode writes.
    int version;
    // The middle letter of a compressed member's extension.
    char letter;
    // The member's coded data (the whole member, its header read into `h`)
    // to `out`: "" with the sums equal, else why not.
    std::string (*decode)(const unsigned char* member, std::size_t size, const MemberHeader& h,
                          Decoded& out);
    // The whole member, header included, for the file `name` holding the bytes.
    std::vector<unsigned char> (*encode)(std::string_view name, const unsigned char* data,
                                         std::size_t size);
};

// The row of `kind`; the plain row for a value that is no kind.
const KindRow& kind_info(MemberKind kind);

MemberKind kind_of_member(const unsigned char* data, std::size_t size);
// "plain", "squeezed", "crunched", "LZH-crunched".
const char* kind_name(MemberKind kind);
