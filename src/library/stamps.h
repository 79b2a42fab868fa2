// The stamps that many libraries keep in the 16 reserved bytes of an entry:
// a CRC-16 of the member (of the directory, in entry 0), creation and change
// dates and times, and the pad count of the last block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../platform/platform.h"

// Offsets inside an entry's reserved bytes.
constexpr int STAMP_CRC = 0;
constexpr int STAMP_CREATE_DATE = 2;
constexpr int STAMP_CHANGE_DATE = 4;
constexpr int STAMP_CREATE_TIME = 6;
constexpr int STAMP_CHANGE_TIME = 8;
constexpr int STAMP_PAD_COUNT = 10;
// The reserved bytes start at this offset of a 32-byte entry on disk.
constexpr int STAMP_OFFSET = 16;

uint16_t stamp_u16(const uint8_t* reserved, int at);
void set_stamp_u16(uint8_t* reserved, int at, uint16_t value);

// CRC-16 with polynomial 0x1021, initial value 0, no reflection and no
// final XOR; continue a running CRC by passing it back in.
uint16_t crc16(const void* bytes, std::size_t count, uint16_t crc = 0);
// A member's CRC: of its whole blocks as the library holds them, the fill of
// the last one included, however many bytes of it the member's data are.
uint16_t member_crc(const unsigned char* data, uint32_t blocks);
// The same made as the blocks go by: `crc` (0 before the first) carried on
// over the next whole blocks, `count` bytes of them.
uint16_t member_crc_over(uint16_t crc, const unsigned char* blocks, std::size_t count);
// The CRC of a directory's bytes on disk (whole blocks), taken with entry
// 0's own CRC field counted as zero.
uint16_t directory_crc(const unsigned char* bytes, std::size_t count);

// Day 1 is 1978-01-01; 0 for a date before it or after the 16-bit range.
uint16_t day_number(const civil_time& t);
// Seconds are kept to two, as the packed form holds them.
uint16_t packed_time(const civil_time& t);
// The date and time of stored stamp values; false when the day is 0 or the
// time does not decode to a valid time of day.
bool civil_of_stamp(uint16_t day, uint16_t time, civil_time& out);
// The civil time in UTC of seconds since 1970.
void civil_of_utc(int64_t seconds, civil_time& out);

// The member bytes that one run's CRC work may go through in a library of
// `library_size` bytes, checks of the CRCs that are there and sums of
// those that are given together: 4 x its size. A library whose members lie
// one behind the other needs 1 x at most; only a directory that lays many
// entries over one extent needs more.
uint64_t crc_work_bound(int64_t library_size);
