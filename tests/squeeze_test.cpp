// The squeeze decoder on hand-made members: every child in the node table
// is a node of the table, a byte or the stop code, or the member is refused
// with the reason before a bit is decoded; codes of every length from one
// bit to the deepest tree decode, one lookup's worth at a time or longer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    Decoded out;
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

// A member of `message` coded by a chain of 256 nodes: byte b is b ones
// and a zero (byte 255: 255 ones and a zero), the stop code 256 ones, least
// significant bit first. Codes run from 1 bit to 257; `pad` adds bytes
// after the stop code.
std::string chain_member(const std::vector<int>& message, std::size_t pad = 0) {
    std::string m = "\x76\xff";
    unsigned sum = 0;
    for (int b : message) sum += unsigned(b);
    m += le16(sum & 0xFFFF) + std::string("CHAIN.BIN\0", 10) + le16(256);
    for (int node = 0; node < 256; ++node)
        m += le16(unsigned(-(node + 1))) + le16(node < 255 ? unsigned(node + 1) : unsigned(-257));
    std::vector<bool> bits;
    for (int b : message) {
        bits.insert(bits.end(), std::size_t(b), true);
        bits.push_back(false);
    }
    bits.insert(bits.end(), 256, true);
    std::string coded((bits.size() + 7) / 8 + pad, '\0');
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) coded[i / 8] = char(coded[i / 8] | 1 << (i % 8));
    return m + coded;
}

TEST(Squeeze, CodesOfEveryLengthDecode) {
    // Every byte but the repeat marker, then short codes packed closely.
    std::vector<int> message;
    for (int b = 0; b < 256; ++b)
        if (b != 0x90) message.push_back(b);
    for (int i = 0; i < 300; ++i) message.insert(message.end(), {0, 1, 0, 2, 3, 1, 0, 0});
    std::string expected(message.begin(), message.end());
    for (std::size_t pad : {0, 1, 3, 8}) {
        std::string text;
        EXPECT_EQ(decode(chain_member(message, pad), &text), "") << pad;
        EXPECT_EQ(text, expected) << pad;
    }
    // Cut anywhere inside the codes: the bytes up to the cut, then the reason.
    std::string whole = chain_member(message);
    for (std::size_t cut : {whole.size() - 1, whole.size() - 30, whole.size() / 2}) {
        std::string text;
        EXPECT_EQ(decode(whole.substr(0, cut), &text), "coded data ends before the stop code");
        EXPECT_EQ(text, expected.substr(0, text.size())) << cut;
        EXPECT_GT(text.size(), 0u) << cut;
    }
}

TEST(Squeeze, LoopsAreFoundAtAnyDepth) {
    // A ring of `nodes` nodes on bit 1, a leaf on bit 0, and nothing but
    // ones: the walk passes `nodes` + 1 inner nodes by bit `nodes` + 1,
    // within one lookup, at its edge or past it.
    for (int nodes : {1, 2, 8, 9, 10, 11, 40, 256}) {
        std::string m = "\x76\xff" + le16(0) + std::string("RING\0", 5) + le16(unsigned(nodes));
        for (int node = 0; node < nodes; ++node)
            m += le16(unsigned(-('a' + 1))) + le16(unsigned((node + 1) % nodes));
        m += std::string(std::size_t(nodes / 8 + 8), '\xff');
        EXPECT_EQ(decode(m), "the node table has a loop") << nodes;
    }
}

} // namespace
