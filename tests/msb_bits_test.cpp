// The bit reader that crunch and CrLZH share, at the end of its data. Both
// decoders throw away whatever a read past the end gives, and a checksum
// follows every whole stream, so their tests see neither the values past
// the end nor the exact bit where the reader runs out: they are checked
// here.
#include <gtest/gtest.h>

#include "codec/msb_bits.h"

namespace {

// Bit `i` of the data, most significant first, zero past the end.
unsigned bit_at(const unsigned char* data, std::size_t size, std::size_t i) {
    return i / 8 < size ? data[i / 8] >> (7 - i % 8) & 1 : 0;
}

TEST(MsbBits, EveryWidthFromEveryPlaceGivesTheBitsInOrderThenZeros) {
    // Ones at the end, so that zeros past it are not the data's own; long
    // enough that a peek far from the end reads eight bytes at once and
    // one near it reads what is left.
    const unsigned char data[] = {0xA5, 0x3C, 0x0F, 0x96, 0x5A, 0x81, 0x7E, 0xC3, 0x24, 0xFF};
    const std::size_t size = sizeof data;
    for (std::size_t from = 0; from <= size * 8 + 8; ++from)
        for (int n = 1; n <= MsbBits::MAX_PEEK; ++n) {
            uint32_t want = 0;
            for (int i = 0; i < n; ++i) want = want << 1 | bit_at(data, size, from + i);
            MsbBits r{data, size, from};
            EXPECT_EQ(r.peek(n), want) << "bit " << from << ", " << n << " bits";
            EXPECT_EQ(r.take(n), want) << "bit " << from << ", " << n << " bits";
            EXPECT_EQ(r.bit, from + n);
        }
}

// A stream whose last code ends at its last bit is whole: its trailer is
// looked for after it, not taken for a cut code.
TEST(MsbBits, OnlyABitTakenPastTheEndRunsTheReaderOut) {
    const unsigned char data[] = {0xFF, 0xFF, 0xFF};
    MsbBits r{data, sizeof data};
    EXPECT_EQ(r.take(12), 0xFFFu);
    EXPECT_EQ(r.peek(24), 0xFFF000u);
    EXPECT_FALSE(r.ran_out()) << "a look past the end is no read";
    EXPECT_EQ(r.take(12), 0xFFFu);
    EXPECT_FALSE(r.ran_out());
    EXPECT_EQ(r.next_byte(), 3u);
    EXPECT_EQ(r.take(1), 0u);
    EXPECT_TRUE(r.ran_out());
}

} // namespace
