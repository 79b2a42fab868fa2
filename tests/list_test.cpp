/*
 * Checks the text that the l command prints for a library, by running the program on directories
 * built by hand and comparing its whole output. Each test writes a library into its own scratch
 * directory, runs the command there and compares every byte, line ends included. The expected
 * numbers come from the directory entries alone, so most fixtures hold no member data. Where the
 * file is read back, it must be unchanged.
 */
#include <gtest/gtest.h>

#include "harness.h"

namespace {

// demo.lbr of 8 slots: FOO.C at block 2 (3 blocks), a deleted slot,
// README at block 6 (10 blocks), slots 4 to 7 unused.
std::string demo_library() {
    test_entry foo{0x00, fcb("FOO", "C"), 2, 3, ""};
    test_entry gone{0xFE, fcb("OLD", "TXT"), 5, 1, ""};
    test_entry readme{0x00, fcb("README"), 6, 10, ""};
    // The directory's 8 slots take 256 bytes, or 2 blocks, and the filler brings the file to 16
    // blocks. README, at block 6 with 10 blocks, thus ends exactly at the end of the file.
    return lay_out_directory(8, {foo, gone, readme}) + std::string(16 * 128 - 256, 'x');
}

TEST(List, PrintsTheDirectoryByteForByte) {
    scratch_dir dir;
    write_file(dir / "demo.lbr", demo_library());
    run_result r = run_mox(dir.path, {"l", "demo"});
    // The total is 2 + 3 + 10 = 15: the deleted slot's block is left out. The counts 1 + 2 + 4
    // make 7 of 8 slots, as the directory's own entry is in none of them.
    EXPECT_EQ(r.out, crlf("Name         Index    Length (128 byte blocks)\n"
                          "Directory       0         2\n"
                          "foo.c           2         3\n"
                          "readme.         6        10\n"
                          "-----------------------------\n"
                          "Total blocks             15\n"
                          "\n"
                          "Library demo.lbr has 8 slots, 1 deleted, 2 active, 4 unused\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "demo.lbr"), demo_library());
}

// Both arguments use plain \n; crlf converts the joined text once, so callers must not convert it
// first.
std::string listing(const std::string& lines, const std::string& summary) {
    return crlf("Name         Index    Length (128 byte blocks)\n" + lines +
                "-----------------------------\n" + summary);
}

TEST(List, CountsSlotsByStatusAndListsActiveMembersInSlotOrder) {
    // Only status 0x00 is a member and only 0xFF is unused; every other
    // value counts as deleted. Index order does not matter.
    struct row {
        const char* what;
        std::vector<test_entry> entries;
        std::string lines;
        std::string summary;
    };
    test_entry late{0x00, fcb("LATE", "DAT"), 40, 2, ""};
    test_entry early{0x00, fcb("EARLY"), 3, 1, ""};
    test_entry odd{0x01, fcb("ODD", "TXT"), 9, 4, ""};
    test_entry other{0x7F, fcb("OTHER"), 9, 4, ""};
    test_entry gone{0xFE, fcb("GONE"), 9, 4, ""};
    // The longest name with a five-digit index and the largest 16-bit length shows that the
    // columns still line up.
    test_entry widest{0x00, fcb("ABCDEFGH", "IJK"), 12345, 65535, ""};
    for (const row& r : std::vector<row>{
             // clang-format off
             {"fresh", {}, "Directory       0         1\n", "Total blocks              1\n\nLibrary x.lbr has 4 slots, 0 deleted, 0 active, 3 unused\n"},
             {"odd status values", {odd, late, other}, "Directory       0         1\nlate.dat       40         2\n", "Total blocks              3\n\nLibrary x.lbr has 4 slots, 2 deleted, 1 active, 0 unused\n"},
             {"gaps and slot order", {test_entry{}, late, gone, early, test_entry{}, widest}, "Directory       0         2\nlate.dat       40         2\nearly.          3         1\nabcdefgh.ijk 12345     65535\n", "Total blocks          65540\n\nLibrary x.lbr has 8 slots, 1 deleted, 3 active, 3 unused\n"},
             // clang-format on
         }) {
        scratch_dir dir;
        // The directory's own entry takes one slot, so 4 slots hold at most three entries; the row
        // with six needs 8.
        int slots = r.entries.size() < 4 ? 4 : 8;
        // Only the directory is written: late.dat starts at block 40, far past the end of the
        // file, and is still listed with status 0.
        write_file(dir / "x.lbr", lay_out_directory(slots, r.entries));
        run_result res = run_mox(dir.path, {"l", "x"});
        EXPECT_EQ(res.out, listing(r.lines, r.summary)) << r.what;
        EXPECT_EQ(res.status, 0) << r.what;
    }
}

// 2 + 40000 + 30000 = 70002, which a 16-bit sum would wrap to 4466.
TEST(List, ATotalAboveSixteenBitsIsPrintedInFull) {
    scratch_dir dir;
    test_entry big{0x00, fcb("BIG"), 2, 40000, ""};
    test_entry more{0x00, fcb("MORE"), 40002, 30000, ""};
    write_file(dir / "x.lbr", lay_out_directory(8, {big, more}));
    run_result r = run_mox(dir.path, {"l", "x.lbr"});
    EXPECT_EQ(r.out, listing("Directory       0         2\n"
                             "big.            2     40000\n"
                             "more.        40002     30000\n",
                             "Total blocks          70002\n\n"
                             "Library x.lbr has 8 slots, 0 deleted, 2 active, 5 unused\n"));
}

TEST(List, NamesGivenAreReportedAfterTheFullListing) {
    // A name that equals a listed member is reported as well: List selects
    // nothing. The errors leave the exit status at 0.
    scratch_dir dir;
    write_file(dir / "demo.lbr", demo_library());
    // One active member, one name found nowhere and one deleted member: all three get the same
    // message, in the order given and in lower case.
    run_result r = run_mox(dir.path, {"l", "demo", "FOO.C", "nothere.txt", "old.txt"});
    EXPECT_EQ(r.out, listing("Directory       0         2\n"
                             "foo.c           2         3\n"
                             "readme.         6        10\n",
                             "Total blocks             15\n\n"
                             "Library demo.lbr has 8 slots, 1 deleted, 2 active, 4 unused\n"
                             "foo.c : not in library.\n"
                             "nothere.txt : not in library.\n"
                             "old.txt : not in library.\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "demo.lbr"), demo_library());
}

} // namespace
