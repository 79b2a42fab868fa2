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

// How a new library's dates are found: one date for all (--date); else each
// file's time, no later than `latest` where that is set
// (SOURCE_DATE_EPOCH), and then in UTC, so that the bytes depend on the
// zone of the machine no more than on the moment of the run.
struct date_rule {
    bool fixed = false;
    civil_time at{};
    bool clamped = false;
    int64_t latest = 0;
};
// The rule of one date for all, "YYYY-MM-DD" with "THH:MM" or "THH:MM:SS"
// (or a blank for the 'T') after it, within the stamps' range: "" when
// `text` is such a date, else why not.
std::string fixed_date(const std::string& text, date_rule& rule);
// The rule of a latest date, a number of seconds since 1970: "" when `text`
// is one, else why not.
std::string latest_date(const std::string& text, date_rule& rule);

// No date: day_number gives 0 for it, and the stamps hold none.
constexpr civil_time NO_DATE{};

// The slots of a new library of `members` members when none are asked for:
// the members and entry 0, a quarter more for members added later (at
// least 4), rounded up to whole blocks of 4 slots, and never past the 256
// that mox holds unless the members themselves need more.
int default_slot_count(std::size_t members);

// Host text as CP/M text: each LF without a CR before it gets one, and the
// text ends in 0x1A (unless it does already).
std::vector<unsigned char> cpm_text_of(const std::vector<unsigned char>& host);

// One member, its bytes kept by the caller.
struct new_member {
    char stored[11];
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    // When it was last changed, as its stamps give it: a date outside the
    // stamps' range is written as none.
    civil_time date;
};
// A member's date by the rule, for a file changed at `seconds` (none where
// the file's time is not known).
civil_time member_date(const date_rule& rule, bool has_time, int64_t seconds);
// Entry 0's dates: those of the newest member, so that the library is as
// old as what it holds; the one date for all; for a library of no members,
// the latest date. False where there is none.
bool library_date(const date_rule& rule, const std::vector<new_member>& members, civil_time& made);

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
