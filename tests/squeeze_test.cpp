// The squeeze decoder on hand-made members: every child in the node table
// is a node of the table, a byte or the stop code, or the member is refused
// with the reason before a bit is decoded.
#include <gtest/gtest.h>

#include <string>

#include "codec/squeeze.h"
#include "support/lbr.h"

namespace {

// A squeezed member of "aa": one node, 'a' on bit 0, the stop code on bit 1;
// `left` and `right` replace the node's children when given.
std::string member_of_aa(int left = -('a' + 1), int right = -257) {
    return "\x76\xff" + le16('a' + 'a') + std::string("A.TXT\0", 6) + le16(1) +
           le16(unsigned(left)) + le16(unsigned(right)) + "\x04"; // bits 0, 0, 1 from the lowest up
}

std::string decode(const std::string& member, std::string* text = nullptr) {
    decoded out;
    std::string why =
        unsqueeze(reinterpret_cast<const unsigned char*>(member.data()), member.size(), out);
    if (text) text->assign(out.bytes.begin(), out.bytes.end());
    return why;
}

TEST(Squeeze, ChildrenOutsideTheTableAreRefusedWithTheReason) {
    std::string text;
    ASSERT_EQ(decode(member_of_aa(), &text), "");
    EXPECT_EQ(text, "aa");
    // The edges that are in range: the stop code, byte 255 and node 0
    // (which makes a loop, found while decoding).
    EXPECT_EQ(decode(member_of_aa(-256, -257), &text), "checksum 0x01FE, the header says 0x00C2");
    EXPECT_EQ(decode(member_of_aa(0)), "the node table has a loop");
    struct row {
        int left, right;
        std::string why;
    };
    for (const row& r : std::vector<row>{
             {1, -257, "node 0 holds 1, no node, byte or stop code"},
             {0x7FFF, -257, "node 0 holds 32767, no node, byte or stop code"},
             {-258, -257, "node 0 holds -258, no node, byte or stop code"},
             {-0x8000, -257, "node 0 holds -32768, no node, byte or stop code"},
             {-('a' + 1), 1, "node 0 holds 1, no node, byte or stop code"},
             {-('a' + 1), -258, "node 0 holds -258, no node, byte or stop code"},
         }) {
        EXPECT_EQ(decode(member_of_aa(r.left, r.right)), r.why) << r.left << " " << r.right;
    }
}

} // namespace
