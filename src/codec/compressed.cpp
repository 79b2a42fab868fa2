#include "compressed.h"

#include "../platform/calendar.h"

namespace {

constexpr unsigned char DATE_STAMP = 0x01;
constexpr std::size_t DATE_STAMP_SIZE = 15;
constexpr std::size_t LEVEL_BYTES = 4;

// Two BCD digits; -1 where the byte is not BCD.
int bcd(unsigned char b) {
    int high = b >> 4, low = b & 0x0F;
    return high > 9 || low > 9 ? -1 : high * 10 + low;
}

// One field of a binary date stamp, YY MM DD HH MM in BCD: false where it
// is unset (all zero or all 0xFF) or holds no valid date. A date whose time
// is no valid time of day keeps the date alone.
bool stamp_field(const unsigned char* f, civil_time& when, bool& has_time) {
    bool zero = true, ones = true;
    for (int i = 0; i < 5; ++i) {
        zero = zero && f[i] == 0;
        ones = ones && f[i] == 0xFF;
    }
    if (zero || ones) return false;
    int yy = bcd(f[0]), month = bcd(f[1]), day = bcd(f[2]), hour = bcd(f[3]), minute = bcd(f[4]);
    if (yy < 0) return false;
    int year = yy >= 78 ? 1900 + yy : 2000 + yy;
    if (!valid_date(year, month, day)) return false;
    when = civil_time{year, month, day, 0, 0, 0};
    has_time = hour >= 0 && hour < 24 && minute >= 0 && minute < 60;
    if (has_time) {
        when.hour = hour;
        when.minute = minute;
    }
    return true;
}

// The name of a crunched or CrLZH header from byte 2: the part before the
// '.', up to three characters of extension, then a date stamp, a comment or
// both, then the 0x00. Returns where the 0x00 is, 0 where there is none
// within the limit.
std::size_t crunched_name(const unsigned char* data, std::size_t size, MemberHeader& h) {
    std::size_t limit = std::min(size, 2 + HEADER_NAME_LIMIT + DATE_STAMP_SIZE + 1);
    std::size_t at = 2;
    auto plain = [&](std::size_t i) { return char(data[i] & 0x7F); };
    auto ends_name = [&](char c) { return c == 0 || c == '[' || c == char(DATE_STAMP); };
    while (at < limit && !ends_name(plain(at)) && plain(at) != '.') {
        if (plain(at) != ' ') h.name += plain(at);
        ++at;
    }
    if (at < limit && plain(at) == '.') {
        h.name += '.';
        std::size_t ext_end = std::min(limit, at + 4);
        for (++at; at < ext_end && !ends_name(plain(at)); ++at)
            if (plain(at) != ' ') h.name += plain(at);
        // "NEWS.   " is the file NEWS, as a stored name without extension is.
        if (h.name.back() == '.') h.name.pop_back();
    }
    if (at < limit && data[at] == DATE_STAMP) {
        if (size - at < 1 + DATE_STAMP_SIZE) return 0;
        const unsigned char* f = data + at + 1;
        h.has_created = stamp_field(f, h.created, h.created_has_time);
        h.has_modified = stamp_field(f + 10, h.modified, h.modified_has_time);
        at += 1 + DATE_STAMP_SIZE;
    }
    std::size_t rest = at;
    while (at < limit && data[at] != 0) ++at;
    if (at >= limit) return 0;
    std::string comment(reinterpret_cast<const char*>(data) + rest, at - rest);
    std::size_t text = comment.find_first_not_of(' ');
    comment.erase(0, text == std::string::npos ? comment.size() : text);
    if (!comment.empty() && comment.front() == '[') {
        comment.erase(0, 1);
        if (!comment.empty() && comment.back() == ']') comment.pop_back();
    }
    h.comment = comment;
    return at;
}

} // namespace

bool read_member_header(const unsigned char* data, std::size_t size, MemberHeader& h) {
    h = MemberHeader{};
    h.kind = kind_of_member(data, size);
    if (h.kind == KIND_PLAIN) return false;
    if (h.kind == KIND_SQUEEZED) {
        if (!squeezed_name(data, size, h.name, h.data_start)) return false;
        h.version = 1;
        return true;
    }
    std::size_t end = crunched_name(data, size, h);
    if (end == 0) return false;
    h.data_start = end + 1 + LEVEL_BYTES;
    if (h.data_start > size) {
        h.problem = "header cut short";
        return true;
    }
    int level = data[end + 2] >> 4;
    h.checks_sum = data[end + 3] == 0;
    if (level == 1 || level == 2)
        h.version = level;
    else
        h.problem = level > 2 ? "made by a newer program" : "no known data format";
    return true;
}

std::string decode_member(const unsigned char* data, std::size_t size, const MemberHeader& h,
                          Decoded& out) {
    out = Decoded{};
    if (!h.problem.empty()) return h.problem;
    const KindRow& row = kind_info(h.kind);
    if (!row.decode) return std::string(row.name) + " data not decoded by this build";
    std::string why = row.decode(data, size, h, out);
    // A member that asks for no check of its sum is taken as it decodes.
    if (!h.checks_sum && out.sum != out.stored_sum && why == checksum_problem(out)) return "";
    return why;
}
