// Compressed members: their kinds by the first two bytes, the original name
// that each kind's header holds, and the decoding of squeezed data. The
// bytes come from library files, outside input: nothing here trusts a
// count, an index or a length that it has not checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum member_kind { KIND_PLAIN, KIND_SQUEEZED, KIND_CRUNCHED, KIND_LZH_CRUNCHED };

member_kind kind_of_member(const unsigned char* data, std::size_t size);
// "plain", "squeezed", "crunched", "LZH-crunched".
const char* kind_name(member_kind kind);

// CP/M names are 12 characters; a crunched header adds a note in brackets.
// A name that runs on past this is no header at all, so every header that
// names a file ends within a member's first block.
constexpr std::size_t HEADER_NAME_LIMIT = 80;

// The original name from a compressed member's header: attribute bits
// cleared, blanks and a trailing "[...]" note of a crunched header dropped.
// False for a plain member and for a header whose name does not end within
// the data or runs longer than any real name.
bool header_name(const unsigned char* data, std::size_t size, std::string& name);

#include "decoded.h"

// Decodes squeezed data; "" on success with the sums equal, else why the
// member cannot be decoded ("checksum ..." when only the sums differ).
std::string unsqueeze(const unsigned char* data, std::size_t size, decoded& out);
