// The encoders: every kind gives back, through our decoders, the bytes it
// was given, under the header of its kind; squeeze's codes stay within 16
// bits; a compressed member's name takes its kind's letter. On the corpus:
// every member's bytes make the round trip in every kind, and the streams
// come out as the programs that made the corpus wrote them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/compressed.h"
#include "codec/crunch.h"
#include "codec/encode.h"
#include "encode_compare.h"
#include "harness.h"
#include "support/lbr.h"

namespace {

struct encoding {
    const char* what;
    MemberKind kind;
    int version;
};

const encoding ENCODINGS[] = {{"squeeze", KIND_SQUEEZED, 1},
                              {"crunch", KIND_CRUNCHED, 2},
                              {"CrLZH", KIND_LZH_CRUNCHED, 2},
                              {"CrLZH version 1", KIND_LZH_CRUNCHED, 1}};

std::vector<unsigned char> encode(const encoding& e, const std::string& name,
                                  const std::string& data) {
    auto bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (e.version != kind_info(e.kind).version)
        return encode_detail::lzh_member_of_version(name, bytes, data.size(), e.version);
    return encode_member(e.kind, name, bytes, data.size());
}

// "" where the member has the header of its kind, naming `name`, and
// decodes to `data` with its checksum; else what is wrong.
std::string round_trip(const encoding& e, const std::string& name, const std::string& data) {
    std::vector<unsigned char> m = encode(e, name, data);
    MemberHeader h;
    if (!read_member_header(m.data(), m.size(), h)) return "no header";
    if (h.kind != e.kind || h.version != e.version || !h.problem.empty())
        return std::string("a header of ") + kind_name(h.kind) + " version " +
               std::to_string(h.version) + " " + h.problem;
    if (h.name != name) return "the header names " + h.name;
    Decoded out;
    std::string why = decode_member(m.data(), m.size(), h, out);
    if (!why.empty()) return why;
    if (std::string(out.bytes.begin(), out.bytes.end()) != data) return "other bytes";
    return "";
}

// Text whose words repeat at every distance, with long runs of blanks: long
// matches and LZW strings, enough of them to fill crunch's table and reuse
// its codes.
std::string text(std::size_t size) {
    static const char* const words[] = {"open",    "the",       "file",    "\tld\ta,(hl)\r\n",
                                        "inc\thl", "; comment", "LIBRARY", "member",
                                        "\r\n"};
    std::string out;
    uint32_t seed = 12345;
    while (out.size() < size) {
        seed = seed * 1103515245 + 12345;
        out += words[(seed >> 16) % std::size(words)];
        out += (seed >> 8) % 7 == 0 ? std::string((seed >> 3) % 70, ' ') : " ";
    }
    out.resize(size);
    return out;
}

// 21 bytes that occur 1, 2, 3, 5, 8 ... 17711 times (the Fibonacci
// numbers), never twice in a row (which the repeat layer would count): with
// the end's count of 1, a Huffman code of these counts, unbounded, would be
// 21 bits deep, and the whole within the 16-bit sum that squeeze scales to.
std::string fibonacci_counts() {
    constexpr int VALUES = 21;
    std::vector<unsigned> left(VALUES);
    left[0] = 1;
    left[1] = 2;
    for (int i = 2; i < VALUES; ++i) left[i] = left[i - 1] + left[i - 2];
    std::string out;
    int last = -1;
    for (;;) {
        int most = -1;
        for (int i = 0; i < VALUES; ++i)
            if (i != last && left[i] > 0 && (most < 0 || left[i] > left[most])) most = i;
        if (most < 0) return out;
        out += char('A' + most);
        --left[most];
        last = most;
    }
}

std::string all_bytes() {
    std::string out;
    for (int i = 0; i < 256; ++i) out += char(i);
    return out;
}

TEST(Encode, EveryKindGivesTheBytesBackUnderItsHeader) {
    struct input {
        const char* what;
        std::string name, data;
    };
    const std::vector<input> inputs = {
        {"nothing", "EMPTY.TXT", ""},
        {"one byte", "A.C", "x"},
        {"one repeat marker", "NEWS", "\x90"},
        {"a run of markers", "M.DAT", std::string(300, '\x90')},
        {"runs of 2, 3, 4 and after a run", "RUNS.TXT", "aabbbccccddddeeeeefx\x90\x90yyy"},
        {"runs of 255, 256, 600", "LONG.RUN",
         std::string(255, 'a') + std::string(256, 'b') + std::string(600, 'c')},
        {"every byte value", "ALL.BIN", all_bytes() + all_bytes()},
        {"varied bytes", "VARIED.BIN", varied_bytes(7, 150000, 1)},
        {"text", "TEXT.DOC", text(200000)},
        {"blanks from the start", "BLANK.TXT", std::string(5000, ' ') + "end"},
        {"skewed counts", "SKEW.DAT", fibonacci_counts()},
    };
    for (const encoding& e : ENCODINGS)
        for (const input& in : inputs)
            EXPECT_EQ(round_trip(e, in.name, in.data), "") << e.what << ", " << in.what;
}

// The depth of the squeezed member's tree: its longest code.
int squeeze_depth(const std::vector<unsigned char>& m, std::size_t table, int node, int depth) {
    int deepest = depth;
    for (int bit = 0; bit < 2; ++bit) {
        std::size_t at = table + std::size_t(node) * 4 + std::size_t(bit) * 2;
        int child = int16_t(m[at] | m[at + 1] << 8);
        int d = child >= 0 ? squeeze_depth(m, table, child, depth + 1) : depth + 1;
        deepest = std::max(deepest, d);
    }
    return deepest;
}

TEST(Encode, SqueezedCodesAreAtMost16BitsLong) {
    std::string data = fibonacci_counts();
    std::vector<unsigned char> m =
        encode_member(KIND_SQUEEZED, "SKEW.DAT",
                      reinterpret_cast<const unsigned char*>(data.data()), data.size());
    MemberHeader h;
    ASSERT_TRUE(read_member_header(m.data(), m.size(), h));
    // 21 bytes and the end: 21 inner nodes.
    ASSERT_EQ(m[h.data_start] | m[h.data_start + 1] << 8, 21);
    EXPECT_LE(squeeze_depth(m, h.data_start + 2, 0, 0), 16);
}

TEST(Encode, ACompressedNameTakesTheLetterOfItsKind) {
    struct row {
        MemberKind kind;
        const char* name;
        const char* compressed;
    };
    for (const row& r : std::vector<row>{{KIND_SQUEEZED, "FOO.TXT", "FOO.TQT"},
                                         {KIND_CRUNCHED, "FOO.TXT", "FOO.TZT"},
                                         {KIND_LZH_CRUNCHED, "FOO.TXT", "FOO.TYT"},
                                         {KIND_SQUEEZED, "FKEY.C", "FKEY.CQ"},
                                         {KIND_CRUNCHED, "READ.ME", "READ.MZ"},
                                         {KIND_LZH_CRUNCHED, "NEWS", "NEWS.YYY"},
                                         {KIND_CRUNCHED, "NEWS.", "NEWS.ZZZ"},
                                         {KIND_PLAIN, "FOO.TXT", "FOO.TXT"}})
        EXPECT_EQ(compressed_name(r.kind, r.name), r.compressed) << r.name;
}

TEST(Encode, CrunchedHeadersPadTheExtensionToThreeCharacters) {
    std::string data = "text";
    auto bytes = reinterpret_cast<const unsigned char*>(data.data());
    struct row {
        const char* name;
        std::string header;
    };
    for (const row& r : std::vector<row>{{"DPB.H", std::string("DPB.H  \0", 8)},
                                         {"NEWS", std::string("NEWS.   \0", 9)},
                                         {"ZEX50.DOC", std::string("ZEX50.DOC\0", 10)}})
        for (MemberKind kind : {KIND_CRUNCHED, KIND_LZH_CRUNCHED}) {
            std::vector<unsigned char> m = encode_member(kind, r.name, bytes, data.size());
            EXPECT_EQ(std::string(m.begin() + 2, m.begin() + 2 + long(r.header.size())), r.header)
                << r.name;
        }
}

TEST(EncodeCorpus, EveryMemberMakesTheRoundTripInEveryKind) {
    SKIP_WITHOUT_CORPUS();
    std::size_t members = 0;
    for (const corpus_member& m : corpus_members(corpus_dir(), "")) {
        Decoded in;
        if (!decode_member(m.data(), m.bytes.size(), m.header, in).empty()) continue;
        ++members;
        std::string data(in.bytes.begin(), in.bytes.end());
        for (const encoding& e : ENCODINGS)
            EXPECT_EQ(round_trip(e, m.header.name, data), "")
                << e.what << ", " << m.library << " " << m.stored;
    }
    EXPECT_GT(members, 290u);
}

// How often a crunched member's table filled: more than once only where a
// reset emptied it between (the count of new strings since the table
// filled starts again from 0).
int table_fills(const corpus_member& m) {
    int fills = 0;
    Decoded out;
    crunch_detail::uncrunch_observed(
        m.data() + m.header.data_start, m.bytes.size() - m.header.data_start, m.header.version, out,
        [&](const crunch_detail::Takeover& t) { fills += t.count == 0; });
    return fills;
}

TEST(EncodeCorpus, StreamsComeOutAsTheProgramsOfTheCorpusWroteThem) {
    SKIP_WITHOUT_CORPUS();
    struct total {
        std::size_t ours = 0, theirs = 0;
    } totals[4];
    for (const corpus_member& m : corpus_members(corpus_dir(), "")) {
        member_comparison c = compare_member(m);
        if (!c.compared) continue;
        totals[m.header.kind].ours += c.ours;
        totals[m.header.kind].theirs += c.theirs;
        std::string which = m.library + " " + m.stored;
        // Every CrLZH member, of both versions.
        if (m.header.kind == KIND_LZH_CRUNCHED) {
            EXPECT_TRUE(c.identical) << which;
        }
        // Every crunched member of the crunchers of levels 0x25 and 0x28
        // as they wrote it, and as we write it where 0x28 wrote it, but for
        // those that reset their table and filled it again: when the
        // cruncher resets is not known. (Some members of the older levels
        // hold the no-op codes of the later ones, most do not: those levels
        // are left out.)
        if (m.header.kind != KIND_CRUNCHED || table_fills(m) > 1) continue;
        if (reference_level(m) == 0x28) {
            EXPECT_TRUE(c.identical) << which << ", first difference at " << c.first_difference;
        }
        if (reference_level(m) < 0x25) continue;
        member_comparison as_writer = compare_member(m, true);
        EXPECT_TRUE(as_writer.identical)
            << which << " as level 0x" << std::hex << unsigned(reference_level(m)) << std::dec
            << " wrote it, first difference at " << as_writer.first_difference;
    }
    for (MemberKind kind : {KIND_SQUEEZED, KIND_CRUNCHED, KIND_LZH_CRUNCHED}) {
        ASSERT_GT(totals[kind].theirs, 0u) << kind_name(kind);
        EXPECT_LE(double(totals[kind].ours) / double(totals[kind].theirs), 1.01) << kind_name(kind);
    }
}

} // namespace
