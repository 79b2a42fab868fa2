// The encoders: a file's bytes to a whole compressed member, header
// included, of any kind of the table (kinds.h). They take any bytes and
// give what our decoders, and the programs that made such members, decode
// back to the same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kinds.h"

// The member's bytes (header included) for a file `name` ("NAME.EXT", as
// the header holds it) holding `data`, compressed by `kind` (KIND_SQUEEZED,
// KIND_CRUNCHED for crunch version 2, KIND_LZH_CRUNCHED for CrLZH version
// 2); the bytes as they are for KIND_PLAIN and for a kind that this build
// does not encode (see encodable). `name` is a CP/M name (up to 8
// characters, a dot and up to 3, no NUL), as every reader of the headers
// expects; the member decodes back to `data` where it is within
// DECODE_LIMIT, as any member of a library is. A member may come out larger
// than the data: the caller decides whether to keep it.
std::vector<unsigned char> encode_member(MemberKind kind, std::string_view name,
                                         const unsigned char* data, std::size_t size);

// Whether this build encodes members of the kind.
bool encodable(MemberKind kind);

// The name that a member of `kind` takes in a library for the file `name`
// ("NAME.EXT" or "NAME"): the extension's middle letter becomes the kind's
// (".C" gives ".CZ", no extension ".ZZZ"); `name` itself for KIND_PLAIN.
std::string compressed_name(MemberKind kind, std::string_view name);

// Each kind's encoder, as the table of kinds holds them.
std::vector<unsigned char> squeeze_member(std::string_view name, const unsigned char* data,
                                          std::size_t size);
std::vector<unsigned char> crunch_member(std::string_view name, const unsigned char* data,
                                         std::size_t size);
std::vector<unsigned char> lzh_member(std::string_view name, const unsigned char* data,
                                      std::size_t size);

namespace encode_detail {
// For a comparison with the members that programs of the time wrote: a
// CrLZH member of version 1 (positions of 12 bits, the upper 6 coded as in
// version 2) or 2.
std::vector<unsigned char> lzh_member_of_version(std::string_view name, const unsigned char* data,
                                                 std::size_t size, int version);
// A crunched member (version 2) as the cruncher whose members carry
// `reference_level` wrote it, with that level in its header: the versions
// differ in habits that the format leaves open (crunch_encode.cpp).
std::vector<unsigned char> crunch_member_as(std::string_view name, const unsigned char* data,
                                            std::size_t size, unsigned char reference_level);
} // namespace encode_detail
