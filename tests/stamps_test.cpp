// Stamp arithmetic against values fixed by the format and by real libraries.
#include <gtest/gtest.h>

#include <cstring>

#include "library/stamps.h"

TEST(Stamps, CrcHasTheFormatsCheckValueAndContinues) {
    EXPECT_EQ(crc16("123456789", 9), 0x31C3);
    EXPECT_EQ(crc16("", 0), 0);
    // The third argument is the CRC of the bytes before, so a run cut after "12345" must end at
    // the value of the whole.
    EXPECT_EQ(crc16("6789", 4, crc16("12345", 5)), 0x31C3);
}

TEST(Stamps, DirectoryCrcCountsItsOwnFieldAsZero) {
    unsigned char block[128];
    // Bytes 16 and 17 become 112 and 119, not 0, so a CRC that failed to blank its own field would
    // differ from the zeroed copy's.
    for (int i = 0; i < 128; ++i) block[i] = uint8_t(i * 7);
    unsigned char zeroed[128];
    std::memcpy(zeroed, block, 128);
    zeroed[16] = zeroed[17] = 0;
    EXPECT_EQ(directory_crc(block, 128), crc16(zeroed, 128));
    // Storing the CRC in its own field leaves it right.
    uint16_t crc = directory_crc(block, 128);
    block[16] = uint8_t(crc), block[17] = uint8_t(crc >> 8);
    EXPECT_EQ(directory_crc(block, 128), crc);
}

// Day 1 is 1 January 1978; the day before it gives 0, which has no way back to a date. The seconds
// in the rows are even because a packed time counts in steps of two.
TEST(Stamps, DayNumbersAndPackedTimesRoundTrip) {
    struct row {
        civil_time t;
        uint16_t day;
    };
    // clang-format off
    const row rows[] = {
        {{1978, 1, 1, 0, 0, 0}, 1},
        {{1984, 7, 4, 13, 45, 30}, 2377},
        {{2000, 2, 29, 23, 59, 58}, 8095},
        {{1977, 12, 31, 12, 0, 0}, 0},
    };
    // clang-format on
    for (const row& r : rows) {
        EXPECT_EQ(day_number(r.t), r.day) << r.t.year << '-' << r.t.month << '-' << r.t.day;
        civil_time back{};
        if (r.day == 0) {
            EXPECT_FALSE(civil_of_stamp(r.day, packed_time(r.t), back));
            continue;
        }
        ASSERT_TRUE(civil_of_stamp(r.day, packed_time(r.t), back));
        EXPECT_EQ(back.year, r.t.year);
        EXPECT_EQ(back.month, r.t.month);
        EXPECT_EQ(back.day, r.t.day);
        EXPECT_EQ(back.hour, r.t.hour);
        EXPECT_EQ(back.minute, r.t.minute);
        EXPECT_EQ(back.second, r.t.second);
    }
    civil_time bad{};
    // Five bits hold the hour, so 25 fits the field and has to be refused by its range.
    EXPECT_FALSE(civil_of_stamp(100, uint16_t(25 << 11), bad)); // hour 25
}
