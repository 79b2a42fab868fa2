// Compressed members: their kinds by the first two bytes, and the decoding
// of squeezed data (the headers of every kind are read in compressed.h). The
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

#include "decoded.h"

// Decodes squeezed data; "" on success with the sums equal, else why the
// member cannot be decoded ("checksum ..." when only the sums differ).
std::string unsqueeze(const unsigned char* data, std::size_t size, decoded& out);
