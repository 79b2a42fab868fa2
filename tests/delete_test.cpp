// Delete: all or nothing, and nothing but status bytes changes.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

// Runs mox's "d" function on small libraries in scratch directories and compares console output,
// exit status and the library's bytes. The expected bytes come from with_status, given the library
// as it was built and the slots to mark, so a stray change elsewhere in the file fails the
// comparison. demo_library is the shared fixture; its members count from slot 1, because slot 0
// describes the directory itself.
const std::string NOT_UPDATED = "errors - library not updated\r\n";

// Eight slots: three members with checksums and dates behind their names,
// one deleted entry, unused slots 5 to 7; member data behind.
std::vector<test_entry> demo_entries() {
    // Without a third argument lay_out_directory makes slot 0 itself, so FOO.C lands in slot 1 and
    // README in slot 4.
    return {
        {0x00, fcb("FOO", "C"), 2, 1, "crc-and-dates-01"},
        {0x00, fcb("BAR", "H"), 3, 2, "crc-and-dates-02"},
        {0xFE, fcb("OLD", "TXT"), 5, 1, "crc-and-dates-03"},
        {0x00, fcb("README"), 6, 1, "crc-and-dates-04"},
    };
}

// Eight slots of 32 bytes fill blocks 0 and 1, so the first member starts at block 2. The lengths
// 1 + 2 + 1 + 1 make the five data blocks.
std::string demo_library() {
    return lay_out_directory(8, demo_entries()) + std::string(5 * 128, 'd');
}

struct delete_case {
    const char* what;
    std::vector<std::string> names;
    std::string output;
    std::vector<int> deleted; // slots whose status becomes DELETED
};

// One absent name stops the whole delete: foo.c exists in the "present and absent" row, yet no
// slot changes. Each absent name gets its own line before the closing message.
TEST(Delete, MarksOnlyTheStatusBytesOrLeavesTheFileAlone) {
    const std::vector<delete_case> cases = {
        // clang-format off
        {"one member", {"bar.h"}, "", {2}},
        {"two members", {"readme.", "foo.c"}, "", {1, 4}},
        {"already deleted counts as found", {"old.txt"}, "", {3}},
        {"a pattern", {"*.c"}, "", {1}},
        // Entry 0 has the blank name too, but stays the directory's entry.
        {"the name of blank slots", {"."}, "", {5, 6, 7}},
        {"present and absent", {"foo.c", "nope.txt"}, "nope.txt : not in library.\r\n" + NOT_UPDATED, {}},
        {"absent and present", {"nope.txt", "foo.c", "gone."}, "nope.txt : not in library.\r\ngone. : not in library.\r\n" + NOT_UPDATED, {}},
        {"a drive prefix never matches", {"b:foo.c"}, "b:foo.c : not in library.\r\n" + NOT_UPDATED, {}},
        {"the letter case of the name does not matter", {"FOO.C"}, "", {1}},
        // clang-format on
    };
    for (const delete_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        write_file(dir / "demo.lbr", demo_library());
        std::vector<std::string> args = {"d", "demo"};
        args.insert(args.end(), c.names.begin(), c.names.end());
        run_result r = run_mox(dir.path, args);
        EXPECT_EQ(r.out, c.output);
        // The status is 0 even in the rows that refuse the delete; there the message alone tells
        // of it.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(dir / "demo.lbr"), with_status(demo_library(), c.deleted));
    }
}

// One name marks several slots, whatever their status: 1 and 4 are active, 3 is already deleted,
// and 5 is unused with status 0xFF, which becomes DELETED too.
TEST(Delete, EveryEntryOfTheNameIsMarked) {
    scratch_dir dir;
    std::string lib = lay_out_directory(8,
                                        {
                                            {0x00, fcb("DUP", "TXT"), 2, 1, ""},
                                            {0x00, fcb("KEEP", "TXT"), 3, 1, ""},
                                            {0xFE, fcb("DUP", "TXT"), 4, 1, ""},
                                            {0x00, fcb("DUP", "TXT"), 5, 1, ""},
                                            {0xFF, fcb("DUP", "TXT"), 0, 0, ""},
                                        }) +
                      std::string(4 * 128, 'd');
    write_file(dir / "dup.lbr", lib);
    run_result r = run_mox(dir.path, {"d", "dup", "dup.txt"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir / "dup.lbr"), with_status(lib, {1, 3, 4, 5}));
    // The member is gone for the read side.
    EXPECT_EQ(run_mox(dir.path, {"e", "dup", "dup.txt"}).out, "dup.txt : not in library.\r\n");
}

TEST(Delete, EntryZeroIsNeverMarked) {
    // Written by another program: entry 0 with a member's name.
    std::vector<test_entry> all = {{0x00, fcb("FOO", "C"), 0, 1, "junk"},
                                   {0x00, fcb("FOO", "C"), 1, 0, ""},
                                   {0xFF, fcb(""), 0, 0, ""},
                                   {0xFF, fcb(""), 0, 0, ""}};
    for (const std::string& name : {std::string("foo.c"), std::string(".")}) {
        SCOPED_TRACE(name);
        scratch_dir dir;
        // The third argument makes the first entry of the list slot 0 itself, so FOO.C stands in
        // slots 0 and 1.
        std::string lib = lay_out_directory(4, all, true);
        // Bytes 1 to 11 are entry 0's name and extension, behind its status byte. Blanking them
        // makes "." fit slot 0 as well as slots 2 and 3, yet just the last two may be marked.
        if (name == ".") lib.replace(1, 11, std::string(11, ' '));
        write_file(dir / "zero.lbr", lib);
        run_result r = run_mox(dir.path, {"d", "zero", name});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(dir / "zero.lbr"),
                  with_status(lib, name == "." ? std::vector<int>{2, 3} : std::vector<int>{1}));
        // A later Add does not take the directory's own slot.
        write_file(dir / "new.txt", "new");
        EXPECT_EQ(run_mox(dir.path, {"a", "zero", "new.txt"}).out, "Adding new file new.txt\r\n");
        // The first 32 bytes are the whole of entry 0, reserved bytes included.
        EXPECT_EQ(read_file(dir / "zero.lbr").substr(0, 32), lib.substr(0, 32));
    }
}

// The status is 1 here, unlike a delete refused for an absent name. A pattern without a match adds
// no name, so the run ends as if none had been given.
TEST(Delete, NeedsNamesAndALibrary) {
    struct case_row {
        const char* what;
        bool library;
        std::vector<std::string> args;
        std::string output;
    };
    const std::vector<case_row> cases = {
        // clang-format off
        {"no names", true, {"d", "demo"}, "MOX: delete by name only\r\n"},
        {"a pattern that matches nothing", true, {"d", "demo", "*.zip"}, "wildexp: ????????ZIP not matched\r\nMOX: delete by name only\r\n"},
        {"no library, no names", false, {"d", "demo"}, "demo.lbr: File open error\r\n"},
        {"no library", false, {"d", "demo", "foo.c"}, "demo.lbr: File open error\r\n"},
        // clang-format on
    };
    for (const case_row& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        if (c.library) write_file(dir / "demo.lbr", demo_library());
        run_result r = run_mox(dir.path, c.args);
        EXPECT_EQ(r.out, c.output);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(dir / "demo.lbr"), c.library ? demo_library() : "");
        // read_file gives an empty string for a missing file, so the count of names is what shows
        // that no library was created.
        EXPECT_EQ(dir_names(dir.path).size(), c.library ? 1u : 0u);
    }
}

TEST(Delete, SecondRunOfTheSameDeleteChangesNothing) {
    scratch_dir dir;
    write_file(dir / "demo.lbr", demo_library());
    ASSERT_EQ(run_mox(dir.path, {"d", "demo", "foo.c"}).out, "");
    std::string once = read_file(dir / "demo.lbr");
    run_result r = run_mox(dir.path, {"d", "demo", "foo.c"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "demo.lbr"), once);
    // Comparing the two runs alone would also pass if neither had marked anything.
    EXPECT_EQ(once, with_status(demo_library(), {1}));
}

} // namespace
