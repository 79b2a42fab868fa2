// The public library's reading side (include/mox/read.h), which moxx's
// list, test, extract and convert go through: one bound on CRC checks for
// every reader, one overlap rule, a member's bytes in place where the file
// is in memory, and each way a file is refused, told apart for the caller
// to word.
#include <gtest/gtest.h>
#include <mox/read.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "harness.h"
#include "support/lbr.h"

namespace {

// Entries over one extent cost a CRC check each: past 4 x the file's size
// every reader leaves the rest unchecked, the public library as moxx list.
TEST(PublicRead, OneBoundOnCrcChecksForEveryReader) {
    scratch_dir dir;
    std::string data = varied_bytes(7, 64 * 128, 1);
    std::string lib = entries_on_one_extent(256, 20, data, crc16(data));
    write_file(dir / "one.lbr", lib);
    // 64 directory blocks and the 64 of the extent: room for 8 checks of 64 blocks.
    std::size_t checked = 4 * lib.size() / data.size();
    ASSERT_EQ(checked, 8u);

    mox::Library library;
    ASSERT_TRUE(mox::open_library(dir / "one.lbr", mox::Access::read_only, library).ok);
    std::vector<mox::Entry> entries;
    ASSERT_TRUE(mox::list_entries(library, entries).ok);
    ASSERT_EQ(entries.size(), 20u);
    nlohmann::json listed =
        nlohmann::json::parse(run_moxx(dir.path, {"list", "--json", "one.lbr"}).out)[0]["members"];
    ASSERT_EQ(listed.size(), 20u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        mox::Crc want = i < checked ? mox::Crc::right : mox::Crc::unchecked;
        EXPECT_EQ(entries[i].crc, want);
        EXPECT_EQ(listed[i]["crc"], i < checked ? "right" : "unchecked");
    }
}

// In block order, each extent that starts before the furthest end of those
// before it, named with the one of that end; touching extents do not overlap.
TEST(PublicRead, OverlapsByTheFurthestEndBeforeThem) {
    struct Case {
        const char* what;
        std::vector<mox::Extent> extents;
        std::vector<std::pair<std::size_t, std::size_t>> found;
    };
    const std::vector<Case> cases = {
        {"one behind the other", {{0, 4, 0}, {4, 8, 1}, {8, 9, 2}}, {}},
        {"the second inside the first", {{0, 10, 0}, {2, 4, 1}}, {{1, 0}}},
        // A neighbour-to-neighbour check would miss the third.
        {"two inside a long one", {{0, 10, 0}, {2, 4, 1}, {5, 6, 2}}, {{1, 0}, {2, 0}}},
        {"given out of block order", {{6, 9, 0}, {0, 7, 1}}, {{0, 1}}},
        {"the same start: in the order given", {{3, 5, 0}, {3, 9, 1}}, {{1, 0}}},
        {"the furthest end moves on", {{0, 5, 0}, {1, 9, 1}, {6, 7, 2}}, {{1, 0}, {2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mox::overlaps(c.extents), c.found);
    }
}

// Taken one member at a time, a member's blocks are taken unless another
// holds some of them; a member that the file holds no whole block of takes
// nothing and meets nobody.
TEST(PublicRead, TakenBlocksNameTheMemberThatTookThemFirst) {
    mox::TakenBlocks taken;
    auto member = [](uint32_t index, uint32_t in_file) {
        mox::Entry e;
        e.index = index;
        e.blocks = e.in_file = in_file;
        return e;
    };
    EXPECT_EQ(taken.take_member(member(10, 5), "a"), nullptr);
    EXPECT_EQ(taken.take_member(member(15, 2), "b"), nullptr); // touches a
    const std::string* over = taken.take_member(member(12, 1), "c");
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(*over, "a");
    over = taken.take_member(member(5, 11), "d"); // reaches into a from before it
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(*over, "a");
    EXPECT_EQ(taken.take_member(member(12, 0), "e"), nullptr);
    // Neither c nor d took anything.
    EXPECT_EQ(taken.taken_by(5, 10), nullptr);
}

// A mapped library gives a member's bytes where they lie, with no copy;
// one read by heads reads them once into the caller's buffer.
TEST(PublicRead, MemberBytesInPlaceWhereTheFileIsInMemory) {
    scratch_dir dir;
    std::string a = varied_bytes(3, 300, 2), b = varied_bytes(4, 700, 3);
    write_file(dir / "k.lbr", pack_library(8, {{fcb("A", "TXT"), a}, {fcb("B", "TXT"), b}}));
    for (mox::Look look : {mox::Look::mapped, mox::Look::heads, mox::Look::read}) {
        SCOPED_TRACE(int(look));
        mox::Library library;
        ASSERT_EQ(mox::open_to_look(dir / "k", look, library).refusal, mox::Refusal::none);
        ASSERT_EQ(mox::slot_count(library), 8u);
        mox::Entry e;
        ASSERT_TRUE(mox::entry_at(library, 2, e, nullptr).ok);
        EXPECT_EQ(e.name, "b.txt");
        EXPECT_EQ(e.index, 5u);
        EXPECT_EQ(e.in_file_bytes, 768u);
        std::vector<unsigned char> held;
        const unsigned char* data = nullptr;
        ASSERT_TRUE(mox::member_view(library, e, held, data).ok);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 700), b);
        EXPECT_EQ(held.empty(), look != mox::Look::heads);
    }
}

// Each refusal of a file to look into, with what the caller needs to say
// why; the library is left empty, and a compressed file alone is taken
// as a library of one member but where it is to be rewritten.
TEST(PublicRead, OpenToLookTellsTheRefusalsApart) {
    scratch_dir dir;
    std::string good = pack_library(4, {{fcb("A", "TXT"), "text"}});
    std::string no_blocks = good;
    no_blocks[14] = 0; // entry 0's length
    std::string named = good;
    named[1] = 'X'; // entry 0 named
    write_file(dir / "short.lbr", std::string(20, '\0'));
    write_file(dir / "none.lbr", no_blocks);
    write_file(dir / "cut.lbr", good.substr(0, 100));
    write_file(dir / "named.lbr", named);
    std::filesystem::create_directory(dir / "kits");
    struct Case {
        std::string typed;
        mox::Look look;
        mox::Refusal refusal;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"missing", mox::Look::heads, mox::Refusal::not_found, "missing.lbr"},
        {"kits", mox::Look::heads, mox::Refusal::directory, "kits"},
        {"short", mox::Look::heads, mox::Refusal::too_short, "short.lbr"},
        {"none", mox::Look::heads, mox::Refusal::no_blocks, "none.lbr"},
        {"cut", mox::Look::mapped, mox::Refusal::cut_short, "cut.lbr"},
        {"named", mox::Look::read, mox::Refusal::not_in_format, "named.lbr"},
        {"named", mox::Look::heads, mox::Refusal::none, "named.lbr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + " " + std::to_string(int(c.look)));
        mox::Library library;
        mox::Opened o = mox::open_to_look(dir / c.typed, c.look, library);
        EXPECT_EQ(o.refusal, c.refusal);
        EXPECT_EQ(o.name, dir / c.name);
        if (c.refusal == mox::Refusal::cut_short) {
            EXPECT_EQ(o.directory_blocks, 1u);
            EXPECT_EQ(o.file_size, 100);
        }
        if (c.refusal == mox::Refusal::not_in_format) {
            EXPECT_EQ(o.fault, "entry 0 is named x., where the format leaves it blank");
        }
        if (c.refusal != mox::Refusal::none) {
            EXPECT_EQ(mox::slot_count(library), 0u);
        }
    }
}

} // namespace
