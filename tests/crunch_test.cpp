// The crunch decoder on every crunched member of the corpus, judged by each
// member's stored checksum and, for a few, by a digest of what they decode
// to; version 2's code reassignment against the published steps of one
// member; and crafted streams for each way that coded data can be wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "codec/compressed.h"
#include "codec/crunch.h"
#include "harness.h"

namespace {

struct crunched_member {
    std::string library; // file name
    std::string stored;  // the 11 characters of its entry
    std::string stream;  // from the first code on
    int version;
};

std::vector<crunched_member> corpus_crunched() {
    std::vector<crunched_member> found;
    for (const std::string& path : libraries_in(corpus_dir())) {
        std::string lib = read_file(path);
        for (const read_slot& e : active_slots_of(lib)) {
            std::string m = blocks_of(lib, e.index, e.length);
            if (m.size() < 2 || m[0] != '\x76' || m[1] != '\xFE') continue;
            // The header as moxx reads it gives where the codes start.
            MemberHeader h;
            if (!read_member_header(reinterpret_cast<const unsigned char*>(m.data()), m.size(),
                                    h) ||
                h.data_start > m.size())
                continue;
            found.push_back({std::filesystem::path(path).filename().string(), e.stored,
                             m.substr(h.data_start), h.version});
        }
    }
    return found;
}

const unsigned char* bytes_of(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string decode(const crunched_member& m, Decoded& out) {
    return uncrunch(bytes_of(m.stream), m.stream.size(), m.version, out);
}

const crunched_member* find_member(const std::vector<crunched_member>& all,
                                   const std::string& library, const std::string& stored) {
    for (const crunched_member& m : all)
        if (m.library == library && m.stored == stored) return &m;
    return nullptr;
}

const std::string DU_LIBRARY = "jblang_walnut-cpm__JSAGE_ZNODE3_Z3NEW_DU90.LBR";

TEST(Crunch, EveryIntactCorpusMemberDecodesAndTheDamagedOnesSayWhy) {
    SKIP_WITHOUT_CORPUS();
    std::vector<crunched_member> all = corpus_crunched();
    // The members that are damaged in their libraries (cut short, or their
    // library's CRC fails).
    const std::set<std::string> damaged = {"SPECTRA2FZR", "WSITALICCZR", "ZPM3    TZT",
                                           "@       CZM", "CHAR    DZF"};
    std::map<int, int> members, intact;
    for (const crunched_member& m : all) {
        Decoded out;
        std::string why = decode(m, out);
        ++members[m.version];
        if (damaged.count(m.stored)) {
            EXPECT_NE(why, "") << m.library << " " << m.stored << " is damaged";
        } else {
            EXPECT_EQ(why, "") << m.library << " " << m.stored;
            EXPECT_EQ(out.sum, out.stored_sum) << m.library << " " << m.stored;
            // Whole CP/M records, as every intact member of the corpus is.
            EXPECT_EQ(out.bytes.size() % 128, 0u) << m.library << " " << m.stored;
        }
        if (why.empty()) ++intact[m.version];
    }
    EXPECT_EQ(members[1], 22);
    EXPECT_EQ(intact[1], 21);
    EXPECT_EQ(members[2], 173);
    EXPECT_EQ(intact[2], 169);
}

TEST(Crunch, CorpusMembersDecodeToTheBytesSeenBefore) {
    SKIP_WITHOUT_CORPUS();
    std::vector<crunched_member> all = corpus_crunched();
    struct known {
        std::string library, stored;
        int version;
        std::size_t size;
        uint64_t digest;
    };
    const known table[] = {
        // Version 2, the table fills and taken-over codes are used.
        {DU_LIBRARY, "DU-V90  DZC", 2, 12800, 0x30eb14a3d4f43cd9ull},
        {"jblang_walnut-cpm__JSAGE_ZNODE3_EDITORS_VDKCOM12.LBR", "VDKCOM  DZC", 2, 10496,
         0x4401096f83adaf4cull},
        // The longest: many fills of the table.
        {"jblang_walnut-cpm__ENTERPRS_CPM_TERMS_IMP245S.LBR", "IMP245  AZM", 2, 181760,
         0x08665c3b05014ba5ull},
        // Version 2 that never fills the table.
        {"Ho-Ro_Z80-MBC2__Z80-MBC2-NG_cpm_tools_da22.lbr", "DA22    DZC", 2, 6912,
         0x7385a06b2eb4e531ull},
        // Version 1.
        {"jblang_walnut-cpm__ENTERPRS_CPM_UTILS_S_SPECTRAL.LBR", "SPECTRALFZR", 1, 7040,
         0x5b38361ba85667e0ull},
        {"wwarthen_RomWBW__Source_Images_d_bp_u15_FINDF26A.LBR", "FINDF26 ZZ0", 1, 28800,
         0xb2e2eee7d6db00bdull},
    };
    for (const known& k : table) {
        const crunched_member* m = find_member(all, k.library, k.stored);
        ASSERT_NE(m, nullptr) << k.library << " " << k.stored;
        EXPECT_EQ(m->version, k.version) << k.stored;
        Decoded out;
        EXPECT_EQ(decode(*m, out), "") << k.stored;
        EXPECT_EQ(out.bytes.size(), k.size) << k.stored;
        EXPECT_EQ(fnv1a_64(out.bytes), k.digest) << k.stored;
    }
}

// The steps that the format's description gives for one member: which
// codes the new strings take over once every code is in use.
TEST(Crunch, CodeReassignmentFollowsThePublishedSteps) {
    SKIP_WITHOUT_CORPUS();
    std::vector<crunched_member> all = corpus_crunched();
    const crunched_member* m = find_member(all, DU_LIBRARY, "DU-V90  DZC");
    ASSERT_NE(m, nullptr);
    std::map<unsigned, crunch_detail::Takeover> seen;
    unsigned events = 0, took = 0;
    Decoded out;
    std::string why = crunch_detail::uncrunch_observed(
        bytes_of(m->stream), m->stream.size(), 2, out, [&](const crunch_detail::Takeover& t) {
            EXPECT_EQ(t.count, events) << "the new strings are counted from 0 at the fill";
            ++events;
            took += t.took;
            if (t.count == 3 || t.count == 25 || t.count == 81 || t.count == 243) seen[t.count] = t;
        });
    EXPECT_EQ(why, "");
    struct step {
        unsigned count, prefix, suffix, h, code, old_prefix, old_suffix, slot, nth;
    };
    const step published[] = {
        {3, 0xA6B, 0x20, 2951, 0xCD6, 0x73E, 0x74, 2951, 1},
        {25, 0x652, 0x7C, 538, 0x2AA, 0, 0, 1076, 2},
        {81, 0x195, 0x69, 1393, 0xD0B, 0, 0, 4179, 3},
        {243, 0x129, 0x74, 2407, 0xC3F, 0, 0, 2029, 5},
    };
    for (const step& s : published) {
        ASSERT_TRUE(seen.count(s.count)) << "add " << s.count;
        const crunch_detail::Takeover& t = seen[s.count];
        EXPECT_EQ(t.prefix, s.prefix) << "add " << s.count;
        EXPECT_EQ(t.suffix, s.suffix) << "add " << s.count;
        EXPECT_EQ(t.first_slot, s.h) << "add " << s.count;
        EXPECT_TRUE(t.took) << "add " << s.count;
        EXPECT_EQ(t.code, s.code) << "add " << s.count;
        EXPECT_EQ(t.slot, s.slot) << "add " << s.count;
        EXPECT_EQ(t.nth, s.nth) << "add " << s.count;
        if (s.old_prefix) {
            EXPECT_EQ(t.old_prefix, s.old_prefix);
            EXPECT_EQ(t.old_suffix, s.old_suffix);
        }
    }
    // Some new strings find a code to take over and some find none.
    EXPECT_GT(took, 0u);
    EXPECT_LT(took, events);
}

// --- crafted streams ------------------------------------------------------

// Codes most significant bit first; then, where given, the sum.
struct code_writer {
    std::string bytes;
    uint32_t pending = 0;
    int bits = 0;

    void put(unsigned code, int width) {
        pending = pending << width | code;
        bits += width;
        while (bits >= 8) {
            bits -= 8;
            bytes += char(pending >> bits & 0xFF);
        }
        pending &= (1u << bits) - 1;
    }
    std::string done(int sum) {
        if (bits > 0) put(0, 8 - bits);
        if (sum >= 0) bytes += le16(unsigned(sum));
        return bytes;
    }
};

constexpr unsigned END = 0x100, RESET = 0x101, NOOP = 0x102;

// Version 2 codes at the widths the decoder reads them with: each code after
// a first one makes a string while codes remain, and the width grows when
// the next free code reaches the top of the current width.
std::string v2_stream(const std::vector<unsigned>& codes, int sum) {
    code_writer w;
    int width = 9;
    unsigned next_free = 0x104;
    bool first = true;
    for (unsigned code : codes) {
        w.put(code, width);
        if (code == RESET) {
            width = 9;
            next_free = 0x104;
            first = true;
        } else if (code == END || code == NOOP) {
        } else if (first) {
            first = false;
        } else if (next_free < 4096) {
            ++next_free;
            if (width < 12 && next_free >= (1u << width) - 1) ++width;
        }
    }
    return w.done(sum);
}

std::string v1_stream(const std::vector<unsigned>& codes, int sum) {
    code_writer w;
    for (unsigned code : codes) w.put(code, 12);
    return w.done(sum);
}

// The version 1 entry that holds a byte at the start, found through the
// decoder: the only code that alone decodes to it.
unsigned v1_code_of(unsigned char byte) {
    for (unsigned code = 1; code < 4096; ++code) {
        Decoded out;
        std::string s = v1_stream({code, 0}, byte);
        if (uncrunch(bytes_of(s), s.size(), 1, out) == "" && out.bytes.size() == 1 &&
            out.bytes[0] == byte)
            return code;
    }
    return 0;
}

bool v1_code_free(unsigned code) {
    Decoded out;
    std::string s = v1_stream({code, 0}, 0);
    return uncrunch(bytes_of(s), s.size(), 1, out) != "" && out.bytes.empty();
}

TEST(Crunch, CraftedStreamsDecodeOrSayWhatIsWrong) {
    // A letter x whose string (x, x) goes where the placement rule looks
    // first: the middle bits of the square of pred + byte, with bit 11 set,
    // where that entry is free.
    unsigned char x = 0;
    unsigned a = 0, aa = 0;
    for (unsigned char letter = 'A'; letter <= 'Z' && !x; ++letter) {
        a = v1_code_of(letter);
        ASSERT_NE(a, 0u) << letter;
        unsigned v = ((a + letter) & 0xFFFF) | 0x800;
        aa = (v * v >> 6) & 0xFFF;
        if (v1_code_free(aa)) x = letter;
    }
    ASSERT_NE(x, 0) << "no letter for the fixture";
    const unsigned unused = aa == 0xFFF ? 0xFFE : aa + 1;
    ASSERT_TRUE(v1_code_free(unused));
    char unused_words[64], first_words[64];
    std::snprintf(unused_words, sizeof unused_words, "code 0x%03X not yet made", unused);
    std::snprintf(first_words, sizeof first_words, "first code 0x%03X is not a byte", unused);

    struct crafted {
        const char* what;
        int version;
        std::string stream;
        std::string why;
        std::string bytes; // when it decodes
    };
    const crafted cases[] = {
        {"empty stream, v1", 1, "", "coded data ends before the end code", ""},
        {"empty stream, v2", 2, "", "coded data ends before the end code", ""},
        {"an empty file, v1", 1, v1_stream({0}, 0), "", ""},
        {"an empty file, v2", 2, v2_stream({END}, 0), "", ""},
        {"v1: a string, the one about to be made, the end", 1, v1_stream({a, aa, 0}, 3 * x), "",
         std::string(3, char(x))},
        {"v1: a code not yet made", 1, v1_stream({a, unused, 0}, 0), unused_words, ""},
        {"v1: the first code not a byte", 1, v1_stream({unused, 0}, 0), first_words, ""},
        // AB, then 0x104 = AB; after the no-op 0x106 is still (0x104, A);
        // the reset makes C a first code again.
        {"v2: strings, the one about to be made, no-op, reset", 2,
         v2_stream({'A', 'B', 0x104, NOOP, 0x106, RESET, NOOP, 'C', END},
                   3 * 'A' + 3 * 'B' + 'A' + 'C'),
         "", "ABABABAC"},
        {"v2: the first code not a byte", 2, v2_stream({0x104, END}, 0),
         "first code 0x104 is not a byte", ""},
        {"v2: the first code after a reset not a byte", 2,
         v2_stream({'A', 'B', RESET, 0x104, END}, 0), "first code 0x104 is not a byte", ""},
        {"v2: a code above the next free one", 2, v2_stream({'A', 'B', 0x106, END}, 0),
         "code 0x106 not yet made", ""},
        {"v2: cut short before the end code", 2, v2_stream({'A', 'B'}, -1),
         "coded data ends before the end code", ""},
        {"v2: no checksum", 2, v2_stream({'A', END}, -1), "no checksum after the end code", ""},
        {"v2: half a checksum", 2, v2_stream({'A', END}, -1) + "A",
         "no checksum after the end code", ""},
        {"v2: wrong checksum", 2, v2_stream({'A', END}, 0x42),
         "checksum 0x0041, the header says 0x0042", ""},
        {"v2: a repeat of four A's", 2, v2_stream({'A', 0x90, 4, END}, 4 * 'A'), "", "AAAA"},
        // One string ends with the marker and the next starts with its
        // count; then one string holds both.
        {"v2: repeats across and inside strings", 2,
         v2_stream({'A', 0x90, 4, 'B', 0x104, 0x106, 0x108, END}, 12 * 'A' + 2 * 'B'), "",
         "AAAABAAAABAAAA"},
        // B is a count, so the string BC never lands whole before it is
        // used: it is written from its prefixes, CB copied from where C went.
        {"v2: a string made where a count was due, used again", 2,
         v2_stream({'A', 0x90, 'B', 'C', 0x106, 0x107, END}, 66 * 'A' + 3 * 'C' + 2 * 'B'), "",
         std::string(66, 'A') + "CBCCB"},
        {"v2: a repeat before any byte", 2, v2_stream({0x90, 4, END}, 0),
         "a repeat count with no byte before it", ""},
        {"v2: a marker with no count", 2, v2_stream({'A', 0x90, END}, 'A'),
         "data ends inside a repeat", ""},
        {"version 3", 3, v2_stream({'A', END}, 'A'), "version 3 is not known", ""},
    };
    for (const crafted& c : cases) {
        Decoded out;
        EXPECT_EQ(uncrunch(bytes_of(c.stream), c.stream.size(), c.version, out), c.why) << c.what;
        if (c.why.empty()) {
            EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), c.bytes) << c.what;
        }
    }
}

// A, then the string "0x90 0xFF" again and again: 254 more A's a code, so
// the output passes 64 MiB long before the codes end.
TEST(Crunch, OutputPastTheBoundStopsWithTheReason) {
    std::vector<unsigned> codes = {'A', 0x90, 0xFF};
    codes.insert(codes.end(), DECODE_LIMIT / 254 + 100, 0x105);
    codes.push_back(END);
    std::string s = v2_stream(codes, 0);
    Decoded out;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(uncrunch(bytes_of(s), s.size(), 2, out), "decodes to more than 64 MiB");
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(out.bytes.size(), DECODE_LIMIT);
    EXPECT_GT(out.bytes.size(), DECODE_LIMIT - 255);
    EXPECT_LT(seconds, 10.0) << "no more work than the bytes it gives";
}

} // namespace
