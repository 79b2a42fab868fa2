// Loading and storing a library's directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "cli/cli.h"
#include "harness.h"
#include "library/library.h"
#include "library/mox_library.h"
#include "library/stamps.h"
#include "platform/platform.h"

namespace {

const std::string no_directory = "MOX: No directory\r\n\r\n";
const std::string not_a_library = "MOX: Can't read directory - is it a library?\r\n";

// Entry 0's claimed length and the real file size are set apart, so a row can make them disagree.
// The 4 slots come to 128 bytes; resize then cuts that or pads it with zeros, so (2, 200) claims
// 256 bytes in a file that holds 200.
std::string entry0_with_length(uint16_t blocks, std::size_t file_size) {
    test_entry zero;
    zero.status = 0;
    zero.length = blocks;
    // With true, the list starts at slot 0, so the entry 0 made here is stored as given. Without
    // it, the first item of the list is slot 1 and entry 0 is made by the helper.
    std::string bytes = lay_out_directory(4, {zero}, true);
    bytes.resize(file_size, '\0');
    return bytes;
}

TEST(Directory, UnreadableDirectoriesEndTheRun) {
    struct row {
        const char* what;
        std::string bytes, out;
    };
    // The sizes sit on the limits: an entry takes 32 bytes, so 31 hold none, and 127 bytes are one
    // short of the single block claimed. A file too small for entry 0 gets a different message
    // from one whose entry 0 makes no sense.
    for (const row& r : std::vector<row>{
             // clang-format off
             {"empty file", "", no_directory},
             {"31 bytes", std::string(31, '\0'), no_directory},
             {"2 blocks in 200 bytes", entry0_with_length(2, 200), not_a_library},
             {"1 block in 127 bytes", entry0_with_length(1, 127), not_a_library},
             {"length 0", entry0_with_length(0, 4096), not_a_library},
             // Whole 65 blocks are there: a library, only too large for MOX.
             {"length 65", entry0_with_length(65, 65 * 128), "MOX: Directory has 65 blocks, more than the 64 that MOX can hold\r\n"},
             {"length 126", entry0_with_length(126, 126 * 128), "MOX: Directory has 126 blocks, more than the 64 that MOX can hold\r\n"},
             // A file shorter than what entry 0 claims is no library.
             {"length 0xFFFF", entry0_with_length(0xFFFF, 65 * 128), not_a_library},
             {"length 65 in 64 blocks", entry0_with_length(65, 64 * 128), not_a_library},
             // clang-format on
         }) {
        scratch_dir dir;
        write_file(dir / "demo.lbr", r.bytes);
        // Both the operation and the expansion of a pattern load the directory.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"l", "demo"},
              std::vector<std::string>{"e", "demo", "*.c"}}) {
            run_result out = run_mox(dir.path, args);
            EXPECT_EQ(out.out, r.out) << r.what << " " << args[0];
            EXPECT_EQ(out.status, 1) << r.what;
        }
        // A refused library must come out of both runs byte for byte as it went in.
        EXPECT_EQ(read_file(dir / "demo.lbr"), r.bytes) << r.what;
    }
}

// A library opened read-write, its directory not read yet.
struct opened {
    Library library;
    explicit opened(const std::string& path) : library(path) {
        // gtest's ASSERT macros return from the function and so cannot stand in a constructor. A
        // failed open is therefore recorded here, but the test carries on with the library
        // unopened.
        EXPECT_TRUE(open(library)) << path;
    }
};

int64_t position(int handle) {
    // Seeking by 0 from the current place moves nothing and returns the offset, or -1 if the
    // handle cannot seek.
    return lseek(handle, 0, SEEK_CUR);
}

TEST(Directory, EachLibraryHoldsTheDirectoryThatItsFileHolds) {
    scratch_dir dir;
    test_entry eight_a{0x00, fcb("EIGHT", "A"), 3, 1, std::string(16, 'r')};
    test_entry eight_b{0xFE, fcb("EIGHT", "B"), 4, 1, ""};
    // This list starts at slot 1, so item n lands in slot n + 1. Items left at their default are
    // unused slots with status 0xFF, which the check of slot 4 below relies on.
    std::vector<test_entry> eight(6, test_entry{});
    eight[2] = eight_a; // slot 3
    eight[4] = eight_b; // slot 5
    write_file(dir / "eight.lbr", lay_out_directory(8, eight));
    // Fields are little-endian and the reserved bytes are kept as they are.
    std::string reserved = "0123456789abcdef";
    // Both numbers have two different bytes, so a swapped byte order would show, and 0xABCD is
    // above 32767, so reading it as a signed 16-bit value would show too. The text behind the
    // directory starts at byte 128 and reveals any write that runs past the 4 slots.
    write_file(dir / "four.lbr",
               lay_out_directory(4, {{0x00, fcb("FOUR", "C"), 0x1234, 0xABCD, reserved}}) +
                   "member data");

    opened l8(dir / "eight.lbr");
    read_directory(l8.library);
    const DirectoryImage& d8 = l8.library.directory;
    EXPECT_EQ(d8.slot_count(), 8);
    // 8 slots of 32 bytes are 256 bytes, or 2 blocks. The read must leave the file offset right
    // behind the directory, having taken neither less nor more.
    EXPECT_EQ(position(l8.library.handle), 256);
    opened l4(dir / "four.lbr");
    read_directory(l4.library);
    DirectoryImage& d4 = l4.library.directory;
    EXPECT_EQ(d4.slot_count(), 4);
    EXPECT_EQ(position(l4.library.handle), 128);
    // The list gave no entry 0, so this length is the helper's: 4 slots of 32 bytes fill one block
    // of 128.
    EXPECT_EQ(d4.entry[0].length, 1);
    EXPECT_EQ(std::string(d4.entry[1].name, 11), fcb("FOUR", "C"));
    EXPECT_EQ(d4.entry[1].index, 0x1234);
    EXPECT_EQ(d4.entry[1].length, 0xABCD);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d4.entry[1].reserved), 16), reserved);
    // The other library's directory is its own, read before and kept: its
    // size and the slots that the 4-slot directory covers too, which one
    // image shared by both would have taken over.
    EXPECT_EQ(d8.slot_count(), 8);
    EXPECT_EQ(std::string(d8.entry[3].name, 11), fcb("EIGHT", "A"));
    EXPECT_EQ(d8.entry[3].status, 0x00);
    EXPECT_EQ(std::string(d8.entry[5].name, 11), fcb("EIGHT", "B"));
    EXPECT_EQ(d8.entry[5].status, 0xFE);
    EXPECT_EQ(d8.entry[4].status, 0xFF);

    // Writing stores the 4 slots alone.
    std::memcpy(d4.entry[2].name, "NEW     TXT", 11);
    d4.entry[2].status = ACTIVE;
    write_directory(l4.library);
    // An offset of 128 shows that the write started at the beginning of the file and stored 4
    // slots. Storing 8 would end at 256 and overwrite the member data.
    EXPECT_EQ(position(l4.library.handle), 128);
    EXPECT_EQ(read_file(dir / "four.lbr"),
              lay_out_directory(4, {{0x00, fcb("FOUR", "C"), 0x1234, 0xABCD, reserved},
                                    {0x00, fcb("NEW", "TXT"), 0, 0, ""}}) +
                  "member data");
}

TEST(Directory, SixtyFourBlocksMakeTheLargestDirectory) {
    scratch_dir dir;
    // 64 blocks of 4 entries are 256 slots. Entry 0 is added by the helper, which leaves 255 for
    // the list, and item 254 is the very last slot, 255.
    std::vector<test_entry> entries(255, test_entry{});
    // Block 64 is the first one behind the directory; with a length of 0 the member needs no data
    // in the file.
    entries[254] = {0x00, fcb("LAST", "C"), 64, 0, ""};
    std::string bytes = lay_out_directory(256, entries);
    write_file(dir / "big.lbr", bytes);
    opened big(dir / "big.lbr");
    read_directory(big.library);
    EXPECT_EQ(big.library.directory.slot_count(), 256);
    EXPECT_EQ(position(big.library.handle), 64 * 128);
    EXPECT_EQ(std::string(big.library.directory.entry[255].name, 11), fcb("LAST", "C"));
    write_directory(big.library);
    EXPECT_EQ(read_file(dir / "big.lbr"), bytes);
}

// Entry 0's reserved bytes with a CRC field of `crc` and a change date and
// time, as stamped libraries have them.
std::string entry0_reserved(unsigned crc, unsigned change_date) {
    // The reserved bytes start at byte 16 of the entry. In the file, the CRC is therefore at byte
    // 16, the change date at 20 and the change time at 24, the offsets that the tests below read
    // and patch.
    std::string r =
        reserved_of({.crc = crc, .created = 0x1234, .changed = change_date, .change_time = 0x77});
    r[12] = 'g'; // filler that the format leaves alone
    return r;
}

// The CRC is stored just as passed, right or not; callers that want a right one pass 0 and run the
// result through with_directory_crc. 8 slots fill 2 blocks, which is why entry 0 has length 2 and
// the member starts at block 2.
std::string stamped_fixture(unsigned crc, unsigned change_date) {
    test_entry zero;
    zero.status = 0;
    zero.length = 2;
    zero.reserved = entry0_reserved(crc, change_date);
    std::vector<test_entry> entries(8, test_entry{});
    entries[0] = zero;
    entries[1] = {0x00, fcb("A", "TXT"), 2, 1, std::string(16, 'm')};
    return lay_out_directory(8, entries, true);
}

TEST(Directory, ARightCrcIsKeptRightAndNoOtherIsTouched) {
    // A directory counts as stamped only if its stored CRC is the right one. The wrong one below
    // differs from it in a single bit, and a stored 0 stands for no CRC.
    std::string right = with_directory_crc(stamped_fixture(0, 0x2000));
    struct row {
        const char* what;
        std::string bytes;
        bool stamped;
    };
    for (const row& r : std::vector<row>{
             {"right CRC", right, true},
             {"no CRC", stamped_fixture(0, 0x2000), false},
             {"wrong CRC", stamped_fixture(directory_crc_of(right) ^ 1, 0x2000), false},
         }) {
        SCOPED_TRACE(r.what);
        scratch_dir dir;
        write_file(dir / "lib.lbr", r.bytes);
        {
            // The inner scope ends the library's life before the file is read back and compared.
            opened lib(dir / "lib.lbr");
            read_directory(lib.library);
            EXPECT_EQ(lib.library.directory.stamped, r.stamped);
            // A change of one status byte, as Delete makes it.
            lib.library.directory.entry[1].status = DELETED;
            write_directory(lib.library);
        }
        std::string expected = r.bytes;
        // Byte 32 is the first byte of entry 1, its status. Without a right CRC to begin with,
        // this is the only byte of the file that may change.
        expected[32] = char(0xFE);
        if (r.stamped) expected = with_directory_crc(expected);
        std::string now = read_file(dir / "lib.lbr");
        EXPECT_EQ(now, expected);
        if (r.stamped) {
            // The comparison above relies on the helper's CRC; this one shows independently that
            // the stored field moved along with the status byte.
            EXPECT_NE(u16(now, 16), u16(r.bytes, 16)) << "the old CRC was kept";
        }
    }
}

TEST(Directory, OnlyAStampedDirectoryWithAChangeDateTakesTheTimeOfTheRun) {
    struct row {
        const char* what;
        std::string bytes;
        bool dated;
    };
    for (const row& r : std::vector<row>{
             {"stamped, change date", with_directory_crc(stamped_fixture(0, 0x2000)), true},
             {"stamped, no change date", with_directory_crc(stamped_fixture(0, 0)), false},
             {"change date, no CRC", stamped_fixture(0, 0x2000), false},
         }) {
        SCOPED_TRACE(r.what);
        scratch_dir dir;
        write_file(dir / "lib.lbr", r.bytes);
        // The clock may tick during the call, so the seconds on either side of it are noted and
        // any second between them is accepted.
        time_t before, after;
        {
            opened lib(dir / "lib.lbr");
            read_directory(lib.library);
            before = time(nullptr);
            // The stamp changes only the directory in memory, so it has to come before the write,
            // which stores it and brings the CRC up to date.
            stamp_directory_change(lib.library.directory);
            write_directory(lib.library);
            after = time(nullptr);
        }
        std::string now = read_file(dir / "lib.lbr");
        std::string expected = r.bytes;
        if (r.dated) {
            // The day and time of one of the seconds that the call ran in.
            bool matched = false;
            // The loop stops at the first second that matches, leaving that second's date and time
            // in the expected bytes. It runs at least once, as before and after are usually the
            // same second.
            for (time_t t = before; t <= after && !matched; ++t) {
                struct tm local;
                ASSERT_NE(localtime_r(&t, &local), nullptr);
                // struct tm counts years from 1900 and months from 0, so March 2024 arrives as 124
                // and 2.
                civil_time c{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                             local.tm_hour,        local.tm_min,     local.tm_sec};
                unsigned day = day_number(c), time = packed_time(c);
                matched = u16(now, 20) == day && u16(now, 24) == time;
                expected.replace(20, 2, le16(day));
                expected.replace(24, 2, le16(time));
            }
            EXPECT_TRUE(matched) << "change date " << u16(now, 20) << " time " << u16(now, 24);
            expected = with_directory_crc(expected);
        } else if (u16(r.bytes, 16) != 0) {
            expected = with_directory_crc(expected);
        }
        EXPECT_EQ(now, expected);
    }
}

TEST(Directory, FailingReadsAndWritesAreFatal) {
    // A directory handle cannot be read at all.
    Library folder;
    // Linux opens a directory read-only without complaint, but read() on the handle then fails,
    // which gives a read error without a damaged file.
    folder.handle = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder.handle, 0);
    auto [read_out, read_status] = console_of([&] { read_directory(folder); });
    EXPECT_EQ(read_out, no_directory);
    EXPECT_EQ(read_status, 1);

    // Writes to /dev/full fail with "no space left", while opening it succeeds. Where it is
    // missing the test is skipped from here on, with the read half already checked.
    int full = open("/dev/full", O_RDWR);
    if (full < 0) GTEST_SKIP() << "no /dev/full on this host";
    DirectoryImage image;
    // 4 slots and a length of 1 block agree with each other, so the failing device is what ends
    // the run.
    image.entry.resize(4);
    image.entry[0].length = 1;
    auto [write_out, write_status] = console_of([&] { write_directory(image, full); });
    EXPECT_EQ(write_out, "MOX: Can't write directory - library may be botched\r\n");
    EXPECT_EQ(write_status, 1);
    close(full);
}

} // namespace

namespace {

TEST(Directory, WhatALibraryIsByEachProgramsRules) {
    // MOX asks entry 0 only for a length that the file holds and that it
    // can hold; moxx also for an active, blank-named entry at index 0.
    auto entry0 = [](uint8_t status, const char* stored, uint16_t index, uint16_t length) {
        DirectoryEntry e{};
        e.status = status;
        // The stored name is 11 characters without a dot, padded with blanks: 8 of name, then 3 of
        // extension.
        std::memcpy(e.name, stored, 8);
        std::memcpy(e.ext, stored + 8, 3);
        e.index = index;
        e.length = length;
        return e;
    };
    using V = LibraryVerdict;
    struct row {
        const char* what;
        DirectoryEntry zero;
        // have is the number of bytes read for entry 0, and size is that of the whole file. Fewer
        // than 32 bytes read gives too_short whatever the entry says. Otherwise size is held
        // against the claimed length: 2 blocks need 256 bytes, so 255 is cut short.
        std::size_t have;
        int64_t size;
        V mox, moxx;
    };
    const char* blank = "           ";
    for (const row& r : std::vector<row>{
             {"a library", entry0(ACTIVE, blank, 0, 1), 32, 128, V::library, V::library},
             {"less than an entry", entry0(ACTIVE, blank, 0, 1), 31, 31, V::too_short,
              V::too_short},
             {"no blocks", entry0(ACTIVE, blank, 0, 0), 32, 128, V::not_a_library,
              V::not_a_library},
             {"entry 0 named", entry0(ACTIVE, "NAMED   LBR", 0, 1), 32, 128, V::library,
              V::not_a_library},
             {"entry 0 deleted", entry0(DELETED, blank, 0, 1), 32, 128, V::library,
              V::not_a_library},
             {"entry 0 at block 3", entry0(ACTIVE, blank, 3, 1), 32, 128, V::library,
              V::not_a_library},
             {"cut short", entry0(ACTIVE, blank, 0, 2), 32, 255, V::cut_short, V::cut_short},
             {"64 blocks", entry0(ACTIVE, blank, 0, 64), 32, 64 * 128, V::library, V::library},
             {"65 blocks", entry0(ACTIVE, blank, 0, 65), 32, 65 * 128, V::too_large, V::library},
             {"65 blocks, cut short", entry0(ACTIVE, blank, 0, 65), 32, 64 * 128, V::cut_short,
              V::cut_short},
         }) {
        EXPECT_EQ(check_library(r.zero, r.have, r.size, MOX_RULES), r.mox) << r.what;
        // Default rules set no limit of 64 blocks but do ask for an active, blank entry 0 at index
        // 0. Under both sets, a length beyond the file's end is reported as cut short before it
        // can count as too large.
        EXPECT_EQ(check_library(r.zero, r.have, r.size, LibraryRules{}), r.moxx) << r.what;
    }
}

} // namespace

namespace {

TEST(Directory, ALoadOfAnySizeTheRulesAllow) {
    // 80 blocks: more than MOX holds, read whole by the format's rules, the
    // entries past the first read's reach included; cut short, refused.
    scratch_dir dir;
    // 80 blocks hold 320 slots; less entry 0 that leaves 319 items, and item 318 is the last slot,
    // 319.
    std::vector<test_entry> entries(319, test_entry{});
    entries[318] = {0x00, fcb("LAST", "C"), 80, 0, ""};
    std::string bytes = lay_out_directory(320, entries);
    write_file(dir / "big.lbr", bytes);
    // One byte is missing: 10239 are left of the 10240 that 80 blocks take.
    write_file(dir / "cut.lbr", bytes.substr(0, bytes.size() - 1));
    {
        opened big(dir / "big.lbr");
        DirectoryLoad wide = load_directory(big.library, LibraryRules{});
        EXPECT_EQ(wide.verdict, LibraryVerdict::library);
        // This has to stop the test on failure, since the next check indexes slot 319.
        ASSERT_EQ(big.library.directory.slot_count(), 320);
        EXPECT_EQ(std::string(big.library.directory.entry[319].name, 11), fcb("LAST", "C"));
        EXPECT_TRUE(big.library.directory_read);
        // Loading again through the same open library must start over from the beginning of the
        // file. The refusal also drops the directory loaded before, leaving no slots and
        // directory_read false, while the result still carries entry 0 so that its 80 blocks can
        // be reported.
        DirectoryLoad narrow = load_directory(big.library, MOX_RULES);
        EXPECT_EQ(narrow.verdict, LibraryVerdict::too_large);
        EXPECT_EQ(narrow.entry0.length, 80);
        EXPECT_EQ(big.library.directory.slot_count(), 0);
        EXPECT_FALSE(big.library.directory_read);
    }
    opened cut(dir / "cut.lbr");
    EXPECT_EQ(load_directory(cut.library, LibraryRules{}).verdict, LibraryVerdict::cut_short);
    // The file is both cut short and too large for MOX; cut short wins.
    EXPECT_EQ(load_directory(cut.library, MOX_RULES).verdict, LibraryVerdict::cut_short);
}

} // namespace

namespace {

TEST(Directory, ALibraryOpenedReadOnlyIsNeverWritten) {
    scratch_dir dir;
    std::string bytes = pack_library(4, {{fcb("A", "TXT"), "alpha\n"}});
    write_file(dir / "lib.lbr", bytes);
    Library lib(dir / "lib.lbr");
    ASSERT_TRUE(open(lib, OpenMode::read_only));
    EXPECT_EQ(load_directory(lib, LibraryRules{}).verdict, LibraryVerdict::library);
    // The change is made in memory only, so that a write which got through would show as a
    // different byte in the file.
    lib.directory.entry[1].status = DELETED;
    auto [out, status] = console_of([&] { write_directory(lib); });
    EXPECT_EQ(out, "MOX: Can't write directory - library may be botched\r\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(read_file(dir / "lib.lbr"), bytes);
}

} // namespace
