// Squeezed members: the name in a squeezed header and the decoding of
// squeezed data (the headers of every kind are read whole in compressed.h,
// the kinds told apart in kinds.h). The bytes come from library files,
// outside input: nothing here trusts a count, an index or a length that it
// has not checked.
#pragma once

#include <cstddef>
#include <string>

#include "decoded.h"
#include "kinds.h"

// CP/M names are 12 characters; a crunched header adds a note in brackets.
// A name that runs on past this is no header at all, so every header that
// names a file ends within a member's first block.
constexpr std::size_t HEADER_NAME_LIMIT = 80;

// The NUL-ended name of a squeezed header (after the signature and the
// sum), bit 7 of each byte cleared; one past its NUL in `after`. False
// where it does not end within the data or within HEADER_NAME_LIMIT.
bool squeezed_name(const unsigned char* data, std::size_t size, std::string& name,
                   std::size_t& after);

// Decodes squeezed data; "" on success with the sums equal, else why the
// member cannot be decoded ("checksum ..." when only the sums differ).
std::string unsqueeze(const unsigned char* data, std::size_t size, Decoded& out);
