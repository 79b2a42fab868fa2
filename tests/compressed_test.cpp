// The headers of compressed members, read as each kind lays them out.
#include <gtest/gtest.h>

#include <string>

#include "codec/compressed.h"

namespace {

// Feeds hand-built header bytes to read_member_header and compares each decoded field with a table
// row. A row pairs the input bytes with the expected return value and the expected fields, which
// count only when `reads` is true. Dates are kept as text: shown turns the header's flags and
// civil_time into the same form, so an absent date, a date alone and a date with time compare as
// plain strings. The rows are assembled from shared level and stamp pieces through bytes, which
// keeps embedded zeros.
struct header_case {
    const char* what;
    std::string bytes;
    bool reads;
    std::string name, comment;
    std::string created, modified; // "YYYY-MM-DD HH:MM", "YYYY-MM-DD" or ""
    int version;
    std::size_t data_start;
    std::string problem;
};

// `has_time` picks the longer form, so a stamp whose hour is unusable still shows its day:
// "1992-05-30" rather than "1992-05-30 00:30".
std::string shown(bool has, bool has_time, const civil_time& t) {
    if (!has) return "";
    char text[32];
    if (has_time)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                      t.minute);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
    return text;
}

// A string built from a bare literal ends at its first zero, so bytes("\0", 1) is one byte where
// "\0" alone would give none. `n` is counted by hand and must change with the literal.
std::string bytes(const char* text, std::size_t n) {
    return std::string(text, n);
}

TEST(MemberHeader, EachKindReadsAsItIsLaidOut) {
    // These four bytes follow the zero that ends the name and count towards data_start: 2 + 10 + 1
    // + 4 = 17 for DU-V90.DOC.
    const std::string levels_v2 = bytes("\x20\x20\x00\x00", 4);
    const std::string levels_v1 = bytes("\x11\x10\x00\x00", 4);
    // After the 0x01 come three groups of five bytes, year to minute, two decimal digits to a
    // byte: 90 07 08 15 28 is 1990-07-08 15:28. The first group is expected as created and the
    // third as modified; the middle one is not compared.
    const std::string stamp =
        bytes("\x01\x90\x07\x08\x15\x28\x90\x07\x19\x20\x07\x90\x07\x19\x20\x02", 16);
    // The last group has 0xff as its hour, so the day is kept and the minute 30 is dropped with
    // the hour.
    const std::string unset_access_bad_hour =
        bytes("\x01\x91\x06\x30\x18\x04\xff\xff\xff\xff\xff\x92\x05\x30\xff\x30", 16);
    // Day 29 of February only in a leap year, 2000 among them; no 31 April.
    const std::string leap_days =
        bytes("\x01\x00\x02\x29\x10\x00\xff\xff\xff\xff\xff\x99\x02\x29\x10\x00", 16);
    // 1991-04-31 gives no creation date, yet 1996-12-31 23:59 in the same stamp must still be
    // read.
    const std::string month_ends =
        bytes("\x01\x91\x04\x31\x10\x00\xff\xff\xff\xff\xff\x96\x12\x31\x23\x59", 16);
    // A creation month of 00: no date, and a 0x00 that does not end the name.
    std::string stamp_with_zero = stamp;
    // Index 2 is the month, after the 0x01 and the year. The modified date and the [GUIDE] behind
    // the stamp must still be found.
    stamp_with_zero[2] = '\0';
    // Literals are split after \xfe and \xfd because a hex escape would swallow a following letter
    // such as the D of DU. A name's last letter may carry the high bit: 0xcd is 'M' (0x4d) plus
    // 0x80, and it must read as plain 'M'.
    const std::vector<header_case> cases = {
        {"plain", "ABC", false, "", "", "", "", 0, 0, ""},
        {"squeezed", bytes("\x76\xff\x12\x34READ.ME\0rest", 16), true, "READ.ME", "", "", "", 1, 12,
         ""},
        {"squeezed, no end", "\x76\xff\x12\x34READ.ME", false, "", "", "", "", 0, 0, ""},
        {"crunched v2",
         "\x76\xfe"
         "DU-V90.DOC" +
             bytes("\0", 1) + levels_v2 + "zz",
         true, "DU-V90.DOC", "", "", "", 2, 17, ""},
        {"attribute bits",
         "\x76\xfd"
         "ACOPY30.CO\xcd" +
             bytes("\0", 1) + levels_v1,
         true, "ACOPY30.COM", "", "", "", 1, 18, ""},
        {"comment",
         "\x76\xfe"
         "VDKCOM.DOC[Fred Haines, 1 May 1988]" +
             bytes("\0", 1) + levels_v2,
         true, "VDKCOM.DOC", "Fred Haines, 1 May 1988", "", "", 2, 42, ""},
        {"padded short extension",
         "\x76\xfd"
         "PBBS50.WS [PBBS 5.0]" +
             bytes("\0", 1) + levels_v1,
         true, "PBBS50.WS", "PBBS 5.0", "", "", 1, 27, ""},
        {"no extension",
         "\x76\xfd"
         "NEWS.   [NEWS MENU]" +
             bytes("\0", 1) + levels_v1,
         true, "NEWS", "NEWS MENU", "", "", 1, 26, ""},
        {"brackets inside a comment",
         "\x76\xfe"
         "UUCODE.RMF[unix uu[de/en]code]" +
             bytes("\0", 1) + levels_v2,
         true, "UUCODE.RMF", "unix uu[de/en]code", "", "", 2, 37, ""},
        {"date stamp",
         "\x76\xfe"
         "PRTASM19.DOC" +
             stamp + bytes("\0", 1) + levels_v2,
         true, "PRTASM19.DOC", "", "1990-07-08 15:28", "1990-07-19 20:02", 2, 35, ""},
        {"date stamp, unset field and no hour",
         "\x76\xfe"
         "ZNODES66.LST" +
             unset_access_bad_hour + bytes("\0", 1) + levels_v2,
         true, "ZNODES66.LST", "", "1991-06-30 18:04", "1992-05-30", 2, 35, ""},
        {"date stamp holding a zero, then a comment",
         "\x76\xfe"
         "RCPCLED.DO\xc3" +
             stamp_with_zero + "[GUIDE]" + bytes("\0", 1) + levels_v2,
         true, "RCPCLED.DOC", "GUIDE", "", "1990-07-19 20:02", 2, 41, ""},
        {"date stamp, leap days",
         "\x76\xfe"
         "A.DOC" +
             leap_days + bytes("\0", 1) + levels_v2,
         true, "A.DOC", "", "2000-02-29 10:00", "", 2, 28, ""},
        {"date stamp, month ends",
         "\x76\xfe"
         "A.DOC" +
             month_ends + bytes("\0", 1) + levels_v2,
         true, "A.DOC", "", "", "1996-12-31 23:59", 2, 28, ""},
        {"newer format",
         "\x76\xfe"
         "A.B" +
             bytes("\0", 1) + bytes("\x30\x30\x00\x00", 4),
         true, "A.B", "", "", "", 0, 10, "made by a newer program"},
        {"levels cut short",
         "\x76\xfe"
         "A.B" +
             bytes("\0\x20", 2),
         true, "A.B", "", "", "", 0, 10, "header cut short"},
        {"stamp cut short",
         "\x76\xfe"
         "A.DOC\x01\x90\x07",
         false, "", "", "", "", 0, 0, ""},
        {"no end of name", "\x76\xfe" + std::string(200, 'N'), false, "", "", "", "", 0, 0, ""},
    };
    for (const header_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh header for each row keeps fields set by an earlier one from passing as this
        // row's result.
        MemberHeader h;
        auto data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        // A wrong return value ends the whole test, since the fields would mean nothing; the field
        // checks below let the remaining rows run.
        ASSERT_EQ(read_member_header(data, c.bytes.size(), h), c.reads);
        if (!c.reads) continue;
        EXPECT_EQ(h.name, c.name);
        EXPECT_EQ(h.comment, c.comment);
        EXPECT_EQ(shown(h.has_created, h.created_has_time, h.created), c.created);
        EXPECT_EQ(shown(h.has_modified, h.modified_has_time, h.modified), c.modified);
        EXPECT_EQ(h.version, c.version);
        // The start may lie behind the input: "levels cut short" holds 7 bytes and still expects
        // 10.
        EXPECT_EQ(h.data_start, c.data_start);
        // A problem does not make the read fail: the newer format returns true with its name,
        // version 0 and this text.
        EXPECT_EQ(h.problem, c.problem);
    }
}

} // namespace
