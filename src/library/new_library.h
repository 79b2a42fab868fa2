// A new library made whole in memory from files of the host: the member
// names that host files take, the directory's size, and every stamp
// filled in, so that the same files always give the same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "../platform/platform.h"

// A host file's name as a member's 11 stored characters: the name up to its
// last '.' and the extension after it, letters in upper case. "" when it
// maps, else why not (nothing before the '.', too long a part, a character
// that CP/M names cannot hold).
std::string member_name_of(std::string_view file_name, char stored[11]);
// "NAME.EXT" (or "NAME") of 11 stored characters, as a compressed member's
// header holds the file's name.
std::string header_name_of(const char stored[11]);

// The slots of a new library of `members` members when none are asked for:
// the members and entry 0, a quarter more for members added later (at
// least 4), rounded up to whole blocks of 4 slots, and never past the 256
// that mox holds unless the members themselves need more.
int default_slot_count(std::size_t members);

// Host text as CP/M text: each LF without a CR before it gets one, and the
// text ends in 0x1A (unless it does already).
std::vector<unsigned char> cpm_text_of(const std::vector<unsigned char>& host);

struct new_member {
    char stored[11];
    std::vector<unsigned char> bytes;
    // When it was last changed, as its stamps give it: a date outside the
    // stamps' range is written as none.
    civil_time date;
};
// Why the members cannot go into a library of `slots` slots ("" when they
// can): too few slots, more than the format's directory, or more blocks
// than its 16-bit block numbers reach.
std::string layout_problem(const std::vector<new_member>& members, long slots);
// The library's bytes: the directory, then each member in its order, its
// last block filled with 0x1A; each member's CRC, dates and pad count, and
// entry 0's creation and change dates at `made` (none where it is null) and
// its CRC of the directory. layout_problem must have said "".
std::vector<unsigned char> lay_out_library(const std::vector<new_member>& members, int slots,
                                           const civil_time* made);
