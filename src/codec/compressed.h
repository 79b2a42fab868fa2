// The header that every compressed kind of member begins with, read as
// each kind lays it out, and the decoding of any kind by its header. The
// bytes come from library files, outside input: nothing here trusts a count,
// an index or a length that it has not checked.
#pragma once

#include <cstddef>
#include <string>

#include "../platform/platform.h"
#include "decoded.h"
#include "squeeze.h"

struct MemberHeader {
    MemberKind kind = KIND_PLAIN;
    // "NAME.EXT" as the header holds it, bit 7 of each byte cleared and
    // blanks dropped; the text of a bracketed comment after it, brackets
    // dropped. Either may hold control bytes: they are shown with care.
    std::string name;
    std::string comment;
    // A binary date stamp's creation and modification times.
    bool has_created = false, has_modified = false;
    bool created_has_time = false, modified_has_time = false;
    civil_time created{}, modified{};
    // The data format: 1 or 2 for crunched and CrLZH members, 1 for squeezed.
    int version = 0;
    // Where the coded data begins.
    std::size_t data_start = 0;
    // The member asks for its checksum to be checked (all but a crunched
    // header with another error-detection type).
    bool checks_sum = true;
    // Why the data cannot be decoded whatever it holds ("made by a newer
    // program"); "" when it can be tried.
    std::string problem;
};

// False for a plain member and for a header that does not end within the
// data or runs longer than any real header; `h.kind` is set either way.
bool read_member_header(const unsigned char* data, std::size_t size, MemberHeader& h);

// Whether this build decodes members of the kind.
bool decodable(MemberKind kind);

// Decodes a compressed member of any kind by its header: "" on success,
// else why not (a checksum that differs in checksum_problem's words).
std::string decode_member(const unsigned char* data, std::size_t size, const MemberHeader& h,
                          Decoded& out);
