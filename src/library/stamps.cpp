// Stamp arithmetic: days counted from 1978 by the one calendar
// (platform/calendar.h).
#include "stamps.h"

#include <array>

#include "../platform/byte_order.h"
#include "../platform/calendar.h"
#include "library.h"

namespace {

// Entry i is what eight shifts make of byte i in the high half, so crc16 can take a byte per step.
// For entry 1, seven shifts bring 0x0100 to 0x8000, and the eighth leaves 0x1021.
constexpr std::array<uint16_t, 256> make_crc_table() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint16_t crc = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        table[std::size_t(i)] = crc;
    }
    return table;
}
constexpr std::array<uint16_t, 256> crc_table = make_crc_table();

// The day before day 1, which leaves a stored 0 free to mean no date.
constexpr long day_zero = days_from_civil(1977, 12, 31);

} // namespace

uint16_t stamp_u16(const uint8_t* reserved, int at) {
    return le16(reserved + at);
}

void set_stamp_u16(uint8_t* reserved, int at, uint16_t value) {
    put_le16(reserved + at, value);
}

uint16_t crc16(const void* bytes, std::size_t count, uint16_t crc) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < count; ++i)
        crc = uint16_t(crc << 8 ^ crc_table[(crc >> 8 ^ p[i]) & 0xFF]);
    return crc;
}

uint16_t member_crc(const unsigned char* data, uint32_t blocks) {
    return member_crc_over(0, data, std::size_t(blocks) * BLOCK_SIZE);
}

uint16_t member_crc_over(uint16_t crc, const unsigned char* blocks, std::size_t count) {
    return crc16(blocks, count, crc);
}

uint16_t directory_crc(const unsigned char* bytes, std::size_t count) {
    static const unsigned char zero[2] = {0, 0};
    if (count < STAMP_OFFSET + 2) return crc16(bytes, count);
    uint16_t crc = crc16(bytes, STAMP_OFFSET);
    // Two zero bytes are fed in, not skipped, because the CRC also depends on how many bytes
    // follow.
    crc = crc16(zero, 2, crc);
    return crc16(bytes + STAMP_OFFSET + 2, count - STAMP_OFFSET - 2, crc);
}

uint16_t day_number(const civil_time& t) {
    long n = days_from_civil(t.year, t.month, t.day) - day_zero;
    return n >= 1 && n <= 0xFFFF ? uint16_t(n) : 0;
}

uint16_t packed_time(const civil_time& t) {
    // Five bits of hour, six of minute, five of half seconds: 13:45:31 packs to 26624 + 1440 + 15
    // = 28079 and reads back as 13:45:30. Fields out of range would run into their neighbours.
    return uint16_t(t.hour << 11 | t.minute << 5 | t.second / 2);
}

bool civil_of_stamp(uint16_t day, uint16_t time, civil_time& out) {
    if (day == 0) return false;
    civil_from_days(day_zero + day, out);
    out.hour = time >> 11;
    out.minute = time >> 5 & 0x3F;
    out.second = (time & 0x1F) * 2;
    // The bit fields can hold hour 31, minute 63 or second 62, hence the test. `out` is filled
    // even when it fails, but stays untouched for day 0.
    return out.hour < 24 && out.minute < 60 && out.second < 60;
}

void civil_of_utc(int64_t seconds, civil_time& out) {
    long days = long(seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400);
    long rest = long(seconds - int64_t(days) * 86400);
    civil_from_days(days, out);
    out.hour = int(rest / 3600);
    out.minute = int(rest / 60 % 60);
    out.second = int(rest % 60);
}

uint64_t crc_work_bound(int64_t library_size) {
    return 4 * uint64_t(library_size > 0 ? library_size : 0);
}
