// CrLZH decoding: every CrLZH member of the corpus against its stored sum,
// the exact bytes of a few, and coded data written here with the decoder's
// own model, damaged in each way that a library can hold it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "codec/compressed.h"
#include "codec/crlzh.h"
#include "harness.h"

namespace {

struct lzh_member {
    std::string library; // file name in the corpus
    std::string stored;  // the entry's 11 name bytes
    std::string bytes;   // what the library holds of it
};

// Every active member of the corpus whose first bytes are 76 FD.
std::vector<lzh_member> corpus_members() {
    std::vector<lzh_member> found;
    for (const std::string& path : libraries_in(corpus_dir())) {
        std::string lib = read_file(path);
        for (const read_slot& e : active_slots_of(lib)) {
            std::string m = blocks_of(lib, e.index, e.length);
            if (m.size() >= 2 && uint8_t(m[0]) == 0x76 && uint8_t(m[1]) == 0xFD)
                found.push_back({std::filesystem::path(path).filename(), e.stored, m});
        }
    }
    return found;
}

// The member's header as moxx reads it, then its coded data.
std::string decode_member(const lzh_member& m, Decoded& out) {
    auto data = reinterpret_cast<const unsigned char*>(m.bytes.data());
    MemberHeader h;
    if (!read_member_header(data, m.bytes.size(), h)) return "no end to the header";
    if (!h.checks_sum) return "no checksum to check";
    return decode_member(data, m.bytes.size(), h, out);
}

int member_version(const lzh_member& m) {
    MemberHeader h;
    auto data = reinterpret_cast<const unsigned char*>(m.bytes.data());
    return read_member_header(data, m.bytes.size(), h) ? h.version : 0;
}

TEST(CrlzhCorpus, EveryMemberDecodesWithItsStoredSum) {
    SKIP_WITHOUT_CORPUS();
    int right[3] = {}, seen[3] = {};
    for (const lzh_member& m : corpus_members()) {
        int version = member_version(m);
        ASSERT_TRUE(version == 1 || version == 2) << m.library << " " << m.stored;
        Decoded out;
        std::string why = decode_member(m, out);
        EXPECT_EQ(why, "") << m.library << " " << m.stored;
        EXPECT_GT(out.bytes.size(), 0u) << m.library << " " << m.stored;
        ++seen[version];
        right[version] += why.empty();
    }
    EXPECT_EQ(seen[1], 28);
    EXPECT_EQ(right[1], 28);
    EXPECT_EQ(seen[2], 10);
    EXPECT_EQ(right[2], 10);
}

// The bytes themselves, where a sum could miss a fault: the one member that
// rebuilds the tree, members whose matches reach into the blanks that the
// window starts with, and the longest of version 2.
TEST(CrlzhCorpus, DecodedBytesOfChosenMembers) {
    SKIP_WITHOUT_CORPUS();
    struct known {
        const char* library;
        const char* stored;
        std::size_t size;
        uint32_t fnv;
    };
    const known table[] = {
        {"jblang_walnut-cpm__CPM_BBSING_PBBS_PBBSUP50.LBR", "PBBS50  WY ", 185856, 0xfa5127d0},
        {"jblang_walnut-cpm__CPM_UTILS_FILCPY_ACOPY30.LBR", "ACOPY30 PYT", 17280, 0xdfdf066e},
        {"jblang_walnut-cpm__CPM_QTERM_QTERM43E.LBR", "QTERM   DYC", 23296, 0x64347520},
        {"jblang_walnut-cpm__ENTERPRS_CPM_UTILS_F_LOTTO50.LBR", "LOTTO   DYT", 1280, 0xd4d88866},
        {"jblang_walnut-cpm__ENTERPRS_CPM_UTILS_F_LOTTO50.LBR", "LOTTO50 ZY0", 30592, 0x6f90266c},
    };
    std::vector<lzh_member> members = corpus_members();
    for (const known& k : table) {
        SCOPED_TRACE(std::string(k.library) + " " + k.stored);
        auto m = std::find_if(members.begin(), members.end(), [&](const lzh_member& x) {
            return x.library == k.library && x.stored == k.stored;
        });
        ASSERT_NE(m, members.end());
        Decoded out;
        EXPECT_EQ(decode_member(*m, out), "");
        EXPECT_EQ(out.bytes.size(), k.size);
        EXPECT_EQ(fnv1a_32(out.bytes), k.fnv);
    }
}

// Coded data as a compressor writes it, with the same adaptive tree: each
// symbol's path from the root, then the tree counts it.
struct lzh_writer {
    LzhTree tree;
    int low_bits;
    std::vector<bool> bits;

    explicit lzh_writer(int version) : low_bits(version == 1 ? 6 : 5) {
        lzh_start(tree);
    }
    void symbol(int s) {
        std::vector<bool> path;
        for (int n = tree.leaf[s]; n != LZH_ROOT; n = tree.up[n])
            path.push_back(n != tree.down[tree.up[n]]);
        bits.insert(bits.end(), path.rbegin(), path.rend());
        lzh_update(tree, s);
    }
    void put(unsigned value, int width) {
        for (int i = width - 1; i >= 0; --i) bits.push_back(value >> i & 1);
    }
    void text(const std::string& s) {
        for (char c : s) symbol(uint8_t(c));
    }
    // The upper 6 bits of the position by the page's list of codes,
    // left-aligned in a byte; then the low bits as they are.
    void match(int length, unsigned position) {
        symbol(length + 254);
        unsigned upper = position >> low_bits;
        unsigned byte = 0;
        int width = 0;
        if (upper == 0)
            byte = 0x00, width = 3;
        else if (upper < 4)
            byte = 0x20 + (upper - 1) * 0x10, width = 4;
        else if (upper < 12)
            byte = 0x50 + (upper - 4) * 8, width = 5;
        else if (upper < 24)
            byte = 0x90 + (upper - 12) * 4, width = 6;
        else if (upper < 48)
            byte = 0xC0 + (upper - 24) * 2, width = 7;
        else
            byte = 0xF0 + (upper - 48), width = 8;
        put(byte >> (8 - width), width);
        put(position & ((1u << low_bits) - 1), low_bits);
    }
    void end() {
        symbol(LZH_END);
    }
    // The bits padded with zeros to a byte, then `tail`.
    std::string bytes(const std::string& tail = "") const {
        std::string out((bits.size() + 7) / 8, '\0');
        for (std::size_t i = 0; i < bits.size(); ++i)
            if (bits[i]) out[i / 8] = char(out[i / 8] | 0x80 >> (i % 8));
        return out + tail;
    }
};

std::string sum_of(const std::string& text, int add = 0) {
    unsigned sum = add;
    for (char c : text) sum += uint8_t(c);
    return le16(sum);
}

struct lzh_case {
    const char* what;
    int version;
    std::function<std::string()> stream;
    std::string problem;
    std::string bytes; // what is decoded, up to the damage
};

TEST(CrlzhStreams, WrittenAndDamaged) {
    const std::string text = "abc";
    // 38 blanks below the first write, "abc", then the match's own bytes.
    const std::string far = text + std::string(38, ' ') + text + std::string(19 + 3, ' ');
    const lzh_case cases[] = {
        {"an empty stream", 1, [] { return std::string(); },
         "coded data ends before the end symbol", ""},
        {"literals, the end and the sum", 1,
         [&] {
             lzh_writer w(1);
             w.text(text);
             w.end();
             return w.bytes(sum_of(text) + "\x1A\x1A");
         },
         "", text},
        {"cut short before the end symbol", 1,
         [&] {
             lzh_writer w(1);
             w.text(text);
             return w.bytes();
         },
         "coded data ends before the end symbol", text},
        {"cut short inside a match's position", 2,
         [&] {
             lzh_writer w(2);
             w.text(text);
             w.symbol(3 + 254);
             w.put(0, 3);
             return w.bytes();
         },
         "coded data ends before the end symbol", text},
        {"no checksum", 1,
         [&] {
             lzh_writer w(1);
             w.text(text);
             w.end();
             return w.bytes();
         },
         "the checksum after the end symbol is missing", text},
        {"one byte of the checksum", 1,
         [&] {
             lzh_writer w(1);
             w.text(text);
             w.end();
             return w.bytes(sum_of(text).substr(0, 1));
         },
         "the checksum after the end symbol is missing", text},
        {"a wrong checksum", 1,
         [&] {
             lzh_writer w(1);
             w.text(text);
             w.end();
             return w.bytes(sum_of(text, 1));
         },
         "checksum 0x0126, the header says 0x0127", text},
        // From the first write position, 1988, position p copies from 1987 - p
        // on: the blanks below it, then what is being written.
        {"matches overlapping and into the blanks, v1", 1,
         [&] {
             lzh_writer w(1);
             w.match(3, 5);
             w.text(text);
             w.match(7, 2);
             w.match(4, 9);
             w.match(3, 1987);
             w.end();
             return w.bytes(sum_of("   abcabcabcaabca   "));
         },
         "", "   abcabcabcaabca   "},
        {"matches with 5 low bits and the farthest position, v2", 2,
         [&] {
             lzh_writer w(2);
             w.text(text);
             w.match(60, 40);
             w.match(3, 2047);
             w.end();
             return w.bytes(sum_of(far));
         },
         "", far},
        {"a v1 position just past the window", 1,
         [&] {
             lzh_writer w(1);
             w.text(text);
             w.match(3, 2048);
             w.end();
             return w.bytes(sum_of(text));
         },
         "match position 2048 outside the window", text},
        {"a v1 position far past the window", 1,
         [&] {
             lzh_writer w(1);
             w.text(text);
             w.match(3, 4095);
             w.end();
             return w.bytes(sum_of(text));
         },
         "match position 4095 outside the window", text},
        {"an unknown version", 3, [] { return std::string(16, '\0'); }, "no CrLZH version 3", ""},
    };
    for (const lzh_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string stream = c.stream();
        Decoded out;
        EXPECT_EQ(unlzh(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(),
                        c.version, out),
                  c.problem);
        EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), c.bytes);
    }
}

// Long matches with no end: decoding stops at the bound, with its reason,
// in about the time that writing that much takes.
TEST(CrlzhStreams, StopsAtTheSizeBound) {
    lzh_writer w(1);
    w.text("x");
    for (std::size_t n = 1; n <= DECODE_LIMIT; n += 60) w.match(60, 0);
    w.end();
    std::string stream = w.bytes("\0\0");
    Decoded out;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(unlzh(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), 1, out),
              "decodes to more than 64 MiB");
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(out.bytes.size(), DECODE_LIMIT);
    EXPECT_EQ(out.bytes.back(), 'x');
    EXPECT_LT(seconds, 20.0);
}

} // namespace
