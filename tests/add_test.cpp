// Add and update: what lands in the directory and at the end of the file,
// what is refused, and that the read side gets the files back.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace {

// Appears only in runs where the library does not exist yet. The answer is the number passed to
// run_mox as input, and the directory is rounded up to whole blocks of four slots, so the answers
// 1, 3 and 4 used below all give four slots.
const std::string PROMPT = "Number of slots to allocate: \r\n";
// Closes the output of a run that a counted error cut short. The directory is still written with
// the files added before the error, and the exit status is 0, so the tests recognise such a run by
// this line and not by its status.
const std::string GAVE_UP = "fatal errors - last file may be bad\r\n";

// Status 0 marks an active entry and 0xFE a deleted one. Index and length count blocks of 128
// bytes, the index from the start of the library file. An entry that Add has just written is
// compared with an empty reserved part, so leave that argument out for expected results.
test_entry member(uint8_t status, const std::string& stored, uint16_t index, uint16_t length,
                  const std::string& reserved = "") {
    return test_entry{status, stored, index, length, reserved};
}

// Slot i of a library image, as stored.
std::string slot(const std::string& lib, int i) {
    return lib.substr(std::size_t(i) * 32, 32);
}

// Lays the entry out in a small directory and cuts it out again, so that expected slots get the
// same byte layout as whole expected libraries. Slot 0 is the directory's own entry, which puts
// the first given entry at bytes 32 to 63.
std::string entry_bytes(const test_entry& e) {
    return lay_out_directory(4, {e}).substr(32, 32);
}

TEST(Add, NewLibraryOfFourSlotsWithOneAndTwoBlockFiles) {
    scratch_dir dir;
    std::string one = "x", two(200, 'y');
    write_file(dir / "one.txt", one);
    write_file(dir / "two.txt", two);
    run_result r = run_mox(dir.path, {"a", "lib", "one.txt", "two.txt"}, "4\n");
    EXPECT_EQ(r.out, PROMPT + "Adding new file one.txt\r\nAdding new file two.txt\r\n");
    EXPECT_EQ(r.status, 0);
    // Four slots of 32 bytes fill block 0, so the first member starts at block 1. One byte takes
    // one block and 200 bytes take two, which puts the second member at index 2 and makes the file
    // 128 + 128 + 256 = 512 bytes long.
    std::string expected = lay_out_directory(4, {member(0, fcb("ONE", "TXT"), 1, 1),
                                                 member(0, fcb("TWO", "TXT"), 2, 2)}) +
                           padded(one) + padded(two);
    EXPECT_EQ(read_file(dir / "lib.lbr"), expected);
    EXPECT_EQ(expected.size(), 512u);
}

// A library of 8 slots whose slots 1 to 3 are given, members' data behind.
std::string library_with(const std::vector<test_entry>& entries, int data_blocks) {
    return lay_out_directory(8, entries) + std::string(std::size_t(data_blocks) * 128, 'o');
}

struct slot_case {
    const char* what;
    std::vector<test_entry> before;
    std::string message;
    int slot;                      // where the new data is recorded
    // Position i stands for slot i + 1. The list may still hold the old entry of the slot that was
    // taken, as in the case of the earlier free slot; it only keeps the positions right and is
    // skipped in the comparison.
    std::vector<test_entry> after; // the other given slots afterwards
};

// The search stops at the first slot from 1 on that either has the name or is not active. A live
// foo.c further on is therefore not looked for once a free slot turns up: it stays as it was, and
// the message says "Adding". A deleted entry that has the name counts as a match, so there the
// message says "Updating".
TEST(Add, SlotSearchTakesTheNameOrTheFirstFreeSlot) {
    // Bytes other than zero in the reserved part of each entry, so that anything left over from
    // the old entry shows up when the rewritten slot is compared.
    const std::string crc(16, '\x5a');
    const test_entry foo = member(0, fcb("FOO", "C"), 2, 1, crc);
    const test_entry bar = member(0, fcb("BAR", "C"), 3, 1, crc);
    const test_entry gone_bar = member(0xFE, fcb("BAR", "C"), 3, 1, crc);
    const test_entry gone_foo = member(0xFE, fcb("FOO", "C"), 3, 1, crc);
    const test_entry odd = member(0x42, fcb("ODD"), 3, 1, crc);
    const std::vector<slot_case> cases = {
        // clang-format off
        {"update in place", {bar, foo}, "Updating existing file foo.c", 2, {bar}},
        {"earlier free slot", {bar, gone_bar, foo}, "Adding new file foo.c", 2, {bar, gone_bar, foo}},
        {"deleted entry of the name first", {gone_foo, foo}, "Updating existing file foo.c", 1, {gone_foo, foo}},
        {"unknown status is free", {bar, odd, foo}, "Adding new file foo.c", 2, {bar, odd, foo}},
        {"unused slot after actives", {bar}, "Adding new file foo.c", 2, {bar}},
        // clang-format on
    };
    for (const slot_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        std::string data(300, 'n');
        write_file(dir / "foo.c", data);
        // Eight slots take two blocks and the data four more, so the library is 768 bytes long and
        // the new member must get index 6. The 300 bytes of foo.c are padded to three blocks, the
        // 384 bytes by which the file grows.
        std::string before = library_with(c.before, 4);
        write_file(dir / "lib.lbr", before);
        run_result r = run_mox(dir.path, {"a", "lib", "foo.c"});
        EXPECT_EQ(r.out, c.message + "\r\n");
        EXPECT_EQ(r.status, 0);
        std::string lib = read_file(dir / "lib.lbr");
        // The old bytes stay; the new data goes behind them.
        ASSERT_EQ(lib.size(), before.size() + 384);
        EXPECT_EQ(lib.substr(256, before.size() - 256), before.substr(256));
        EXPECT_EQ(lib.substr(before.size()), padded(data));
        // The old member's checksum and dates are gone from the slot.
        EXPECT_EQ(slot(lib, c.slot), entry_bytes(member(0, fcb("FOO", "C"), 6, 3)));
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            if (int(i) + 1 == c.slot) continue;
            EXPECT_EQ(slot(lib, int(i) + 1), entry_bytes(c.after[i])) << "slot " << i + 1;
        }
        EXPECT_EQ(slot(lib, 0), slot(before, 0));
    }
}

// Each search has to see the entries written earlier in the same run. Judged by the directory as
// it was read from disk, slot 1 would still carry the name bar.c, and the second file would
// overwrite the entry just made for foo.c.
TEST(Add, ASlotThatAnEarlierFileOfTheRunTookHasItsNewName) {
    // foo.c takes the deleted bar.c's slot 1; bar.c then finds its live
    // slot 2, not slot 1, and baz.c the free slot after them, 3.
    const test_entry gone_bar = member(0xFE, fcb("BAR", "C"), 2, 1);
    const test_entry bar = member(0, fcb("BAR", "C"), 3, 1);
    scratch_dir dir;
    for (const char* name : {"foo.c", "bar.c", "baz.c"}) write_file(dir / name, name);
    std::string before = library_with({gone_bar, bar}, 4);
    write_file(dir / "lib.lbr", before);
    run_result r = run_mox(dir.path, {"a", "lib", "foo.c", "bar.c", "baz.c"});
    EXPECT_EQ(r.out, "Adding new file foo.c\r\nUpdating existing file bar.c\r\n"
                     "Adding new file baz.c\r\n");
    EXPECT_EQ(r.status, 0);
    std::string lib = read_file(dir / "lib.lbr");
    // The first block behind the old data, 768 / 128 = 6. Each of the three files fits in one
    // block, so they land at 6, 7 and 8 in the order typed, whichever slots they take.
    uint16_t end = uint16_t(before.size() / 128);
    EXPECT_EQ(slot(lib, 1), entry_bytes(member(0, fcb("FOO", "C"), end, 1)));
    EXPECT_EQ(slot(lib, 2), entry_bytes(member(0, fcb("BAR", "C"), uint16_t(end + 1), 1)));
    EXPECT_EQ(slot(lib, 3), entry_bytes(member(0, fcb("BAZ", "C"), uint16_t(end + 2), 1)));
}

// An error does not undo the files added before it: their data and entries must be in the library,
// while c.txt, which comes after the error, must leave no trace in the output or in the file.
TEST(Add, EachCountedErrorKeepsTheFilesBeforeItAndStopsTheRest) {
    struct error_case {
        const char* what;
        std::vector<std::string> files; // "a.txt" etc., created unless named missing*
        int slots;
        std::string output;
        bool a_added;
    };
    const std::vector<error_case> cases = {
        // clang-format off
        {"full library", {"a.txt", "b.txt", "c.txt"}, 4, "Adding new file a.txt\r\nCan't add b.txt, library is full\r\n" + GAVE_UP, true},
        {"missing file", {"a.txt", "missing.txt", "c.txt"}, 8, "Adding new file a.txt\r\n--- can't find library missing.txt\r\n" + GAVE_UP, true},
        {"missing first", {"missing.txt", "a.txt"}, 8, "--- can't find library missing.txt\r\n" + GAVE_UP, false},
        // clang-format on
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        // A quarter of the slot count is the number of directory blocks, and so the index of the
        // first data block. With four slots a second old member leaves just slot 3 free: a.txt
        // takes it and b.txt finds the library full.
        std::vector<test_entry> entries = {member(0, fcb("OLD1"), uint16_t(c.slots / 4), 1)};
        if (c.slots == 4) entries.push_back(member(0, fcb("OLD2"), uint16_t(c.slots / 4 + 1), 1));
        std::string before = lay_out_directory(c.slots, entries) + std::string(256, 'o');
        write_file(dir / "lib.lbr", before);
        std::vector<std::string> args = {"a", "lib"};
        for (const std::string& f : c.files) {
            // A name that starts with "missing" is passed on the command line, but no file is made
            // for it.
            if (f.rfind("missing", 0) != 0) write_file(dir / f, "data of " + f);
            args.push_back(f);
        }
        run_result r = run_mox(dir.path, args);
        EXPECT_EQ(r.out, c.output);
        EXPECT_EQ(r.status, 0);
        std::string expected = before;
        if (c.a_added) {
            test_entry e = member(0, fcb("A", "TXT"), uint16_t(expected.size() / 128), 1);
            // The new entry goes right behind the old ones, with slot 0 counted in: at byte 96,
            // slot 3, in the library of four slots, and at byte 64, slot 2, in the one of eight.
            expected.replace((entries.size() + 1) * 32, 32, entry_bytes(e));
            expected += padded("data of a.txt");
        }
        EXPECT_EQ(read_file(dir / "lib.lbr"), expected);
    }
}

// A member of length zero takes no block, so the next file starts at the same index: both entries
// say 1. The answer 3 is rounded up to four slots, which fill one block.
TEST(Add, EmptyFileBecomesMemberOfLengthZeroAtTheEnd) {
    scratch_dir dir;
    write_file(dir / "empty.dat", "");
    write_file(dir / "after.dat", "z");
    run_result r = run_mox(dir.path, {"a", "lib", "empty.dat", "after.dat"}, "3\n");
    EXPECT_EQ(r.out, PROMPT + "Adding new file empty.dat\r\nAdding new file after.dat\r\n");
    EXPECT_EQ(read_file(dir / "lib.lbr"),
              lay_out_directory(
                  4, {member(0, fcb("EMPTY", "DAT"), 1, 0), member(0, fcb("AFTER", "DAT"), 1, 1)}) +
                  padded("z"));
}

// Runs `mox a x.lbr` with no files as another user, for whom mode bits count.
run_result run_unprivileged(const scratch_dir& dir, const std::string& args) {
    // Root may write to a file whatever its mode, so a run as root has to give up its user, group
    // and supplementary groups first. The directory is opened to everyone so that the refusal
    // comes from the mode of x.lbr itself, and so that a file made by mistake could really appear
    // in the listing.
    if (geteuid() != 0) return run_shell(dir.path, "\"$MOX\" " + args);
    chmod(dir.path.c_str(), 0777);
    return run_shell(dir.path,
                     "setpriv --reuid=65534 --regid=65534 --clear-groups \"$MOX\" " + args);
}

// Only a library that is truly absent may be created. Any other failure to open must end the run
// with status 1 before the slot prompt, and the directory listing must show that nothing was added
// beside what was there.
TEST(Add, OpenFailureOtherThanMissingCreatesNothing) {
    {
        scratch_dir dir;
        mkdir((dir / "x.lbr").c_str(), 0755);
        run_result r = run_mox(dir.path, {"a", "x"});
        EXPECT_EQ(r.out, "x.lbr: File open error\r\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"x.lbr"});
    }
    {
        // Two case variants: neither may be taken, nor a third made.
        scratch_dir dir;
        write_file(dir / "X.LBR", "one");
        write_file(dir / "x.Lbr", "two");
        run_result r = run_mox(dir.path, {"a", "x", "x.lbr"});
        EXPECT_EQ(r.out, "x.lbr: File open error\r\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"X.LBR", "x.Lbr"}));
        EXPECT_EQ(read_file(dir / "X.LBR"), "one");
    }
    // A name that leads nowhere, or only back to itself, is still taken:
    // nothing is made behind it.
    for (const char* target : {"target.lbr", "x.lbr"}) {
        SCOPED_TRACE(target);
        scratch_dir dir;
        // The first link points to a file that does not exist, the second to itself. An open that
        // creates missing files would follow the first link and make target.lbr, which the listing
        // below would show.
        ASSERT_EQ(symlink(target, (dir / "x.lbr").c_str()), 0);
        run_result r = run_mox(dir.path, {"a", "x"});
        EXPECT_EQ(r.out, "x.lbr: File open error\r\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"x.lbr"});
    }
    {
        // Stands in the last block, so the cases above have already run when this one has to be
        // skipped.
        if (geteuid() == 0 && run_shell("/", "command -v setpriv").status != 0)
            SKIP_WITHOUT_TOOL("running as root without setpriv: a read-only file opens anyway");
        scratch_dir dir;
        std::string lib = lay_out_directory(4, {});
        write_file(dir / "x.lbr", lib);
        chmod((dir / "x.lbr").c_str(), 0444);
        run_result r = run_unprivileged(dir, "a x");
        EXPECT_EQ(r.out, "x.lbr: File open error\r\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(dir / "x.lbr"), lib);
        EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"x.lbr"});
    }
}

TEST(Add, SlotZeroIsNeverTaken) {
    // Entry 0 made by another program: not active, and with the member's name.
    for (uint8_t status : {uint8_t(0xFE), uint8_t(0xFF), uint8_t(0x00)}) {
        SCOPED_TRACE(int(status));
        scratch_dir dir;
        // The last argument of lay_out_directory makes the given list start at slot 0, unlike in
        // the other tests. The entry there tempts a search that starts too early in two ways: by a
        // status that is not active and by the very name being added. The status 0x00 leaves only
        // the name.
        std::vector<test_entry> all = {member(status, fcb("A", "TXT"), 0, 1, "junk")};
        for (int i = 1; i < 4; ++i) all.push_back(test_entry{});
        std::string before = lay_out_directory(4, all, true);
        write_file(dir / "lib.lbr", before);
        write_file(dir / "a.txt", "aaa");
        run_result r = run_mox(dir.path, {"a", "lib", "a.txt"});
        EXPECT_EQ(r.out, "Adding new file a.txt\r\n");
        std::string lib = read_file(dir / "lib.lbr");
        EXPECT_EQ(slot(lib, 0), slot(before, 0));
        EXPECT_EQ(slot(lib, 1), entry_bytes(member(0, fcb("A", "TXT"), 1, 1)));
        EXPECT_EQ(lib.substr(128), padded("aaa"));
    }
}

// The names reach the library by another case, a symbolic link, a hard link and a detour through a
// subdirectory. Comparing names cannot catch them all: hard.lbr shares nothing with X.lbr but the
// file itself. The refusal counts as an error, so first.txt stays added and last.txt is not tried.
TEST(Add, TheLibraryItselfIsRefusedByAnyName) {
    for (std::string name : {"x.lbr", "./x.lbr", "X.LBR", "link.lbr", "hard.lbr", "sub/../x.lbr"}) {
        SCOPED_TRACE(name);
        scratch_dir dir;
        mkdir((dir / "sub").c_str(), 0755);
        std::string before = lay_out_directory(4, {});
        write_file(dir / "X.lbr", before);
        ASSERT_EQ(symlink("X.lbr", (dir / "link.lbr").c_str()), 0);
        ASSERT_EQ(link((dir / "X.lbr").c_str(), (dir / "hard.lbr").c_str()), 0);
        write_file(dir / "first.txt", "first");
        write_file(dir / "last.txt", "last");
        run_result r = run_mox(dir.path, {"a", "x", "first.txt", name, "last.txt"});
        // Messages show file names in lower case, and X.LBR is the only one of these names that
        // this changes.
        std::string shown = name == "X.LBR" ? "x.lbr" : name;
        EXPECT_EQ(r.out, "Adding new file first.txt\r\nCan't add " + shown +
                             ", it is the library itself\r\n" + GAVE_UP);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(dir / "X.lbr"),
                  lay_out_directory(4, {member(0, fcb("FIRST", "TXT"), 1, 1)}) + padded("first"));
    }
}

// Extends the file to its size without writing the rest, which reads as zero bytes, so the files
// of 8 MiB below cost little. A failed assertion here leaves only this function, and the calling
// test goes on.
void sparse_file(const std::string& path, const std::string& head, int64_t size) {
    write_file(path, head);
    ASSERT_EQ(truncate(path.c_str(), off_t(size)), 0);
}

TEST(Add, TooLargeFileOrLibraryIsRefusedBeforeAnyByteIsAppended) {
    const int64_t block = 128, limit = 65536 * block; // the first size that 16 bits cannot count
    struct size_case {
        const char* what;
        int64_t file_size, library_size;
        std::string message;
    };
    // Sizes are judged in blocks, rounded up. In the second case 65535 * 128 + 1 = 8388481 bytes
    // need 65536 blocks, one more than the length field holds. For the library the same rounding
    // gives the index of the new member, so a library of that size has no index left to give.
    const std::vector<size_case> cases = {
        // clang-format off
        {"file of 65536 blocks", limit, 4 * block, "Can't add big.dat, file too large for a library member\r\n"},
        {"file one byte into block 65536", limit - block + 1, 4 * block, "Can't add big.dat, file too large for a library member\r\n"},
        {"library of 65536 blocks", 1, limit, "Can't add big.dat, library too large to grow\r\n"},
        {"library one byte into block 65536", 1, limit - block + 1, "Can't add big.dat, library too large to grow\r\n"},
        // clang-format on
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        std::string head = lay_out_directory(4, {member(0, fcb("OLD"), 1, 1)});
        sparse_file(dir / "lib.lbr", head, c.library_size);
        sparse_file(dir / "big.dat", "", c.file_size);
        run_result r = run_mox(dir.path, {"a", "lib", "big.dat"});
        EXPECT_EQ(r.out, c.message + GAVE_UP);
        EXPECT_EQ(r.status, 0);
        struct stat st;
        ASSERT_EQ(stat((dir / "lib.lbr").c_str(), &st), 0);
        EXPECT_EQ(int64_t(st.st_size), c.library_size);
        EXPECT_EQ(read_file(dir / "lib.lbr").substr(0, 128), head);
    }
}

// The other side of the limits above. A file of 65535 blocks has the largest length that fits, and
// a library of 65535 blocks gives its new member the largest index. Both libraries end up 65536
// blocks long, a size that the test above shows can take no further member.
TEST(Add, LargestFileAndLibraryThatFitAreTaken) {
    const int64_t block = 128;
    {
        scratch_dir dir;
        sparse_file(dir / "big.dat", "start", 65535 * block);
        run_result r = run_mox(dir.path, {"a", "lib", "big.dat"}, "1\n");
        EXPECT_EQ(r.out, PROMPT + "Adding new file big.dat\r\n");
        std::string lib = read_file(dir / "lib.lbr");
        EXPECT_EQ(slot(lib, 1), entry_bytes(member(0, fcb("BIG", "DAT"), 1, 65535)));
        EXPECT_EQ(lib.size(), std::size_t(65536 * block));
    }
    {
        scratch_dir dir;
        sparse_file(dir / "lib.lbr", lay_out_directory(4, {}), 65535 * block);
        write_file(dir / "a.txt", "a");
        run_result r = run_mox(dir.path, {"a", "lib", "a.txt"});
        EXPECT_EQ(r.out, "Adding new file a.txt\r\n");
        std::string lib = read_file(dir / "lib.lbr");
        EXPECT_EQ(slot(lib, 1), entry_bytes(member(0, fcb("A", "TXT"), 65535, 1)));
        EXPECT_EQ(lib.substr(std::size_t(65535 * block)), padded("a"));
    }
}

TEST(Add, LibraryNotAWholeNumberOfBlocksGetsAnIndexAtTheData) {
    scratch_dir dir;
    std::string tail(50, 't');
    // The library is 128 + 128 + 50 = 306 bytes long and ends inside block 2. The new member must
    // start at the next whole block, index 3 or byte 384, because an index cannot point into a
    // block. The old 178 bytes behind the directory stay where they were.
    std::string before =
        lay_out_directory(4, {member(0, fcb("OLD"), 1, 2)}) + std::string(128, 'o') + tail;
    write_file(dir / "lib.lbr", before);
    write_file(dir / "new.txt", "new data");
    run_result r = run_mox(dir.path, {"a", "lib", "new.txt"});
    EXPECT_EQ(r.out, "Adding new file new.txt\r\n");
    std::string lib = read_file(dir / "lib.lbr");
    EXPECT_EQ(slot(lib, 2), entry_bytes(member(0, fcb("NEW", "TXT"), 3, 1)));
    EXPECT_EQ(lib.substr(128, 178), before.substr(128));
    ASSERT_EQ(lib.size(), 512u);
    EXPECT_EQ(lib.substr(384), padded("new data"));
    // Extracts from a copy in another directory, so that new.txt can only have come out of the
    // library.
    scratch_dir out;
    write_file(out / "lib.lbr", lib);
    run_mox(out.path, {"e", "lib", "new.txt"});
    EXPECT_EQ(read_file(out / "new.txt"), padded("new data"));
}

// Every part of a path is matched without regard to case, directories included. Messages show the
// typed path in lower case, with a dot at the end when there is no extension, while the entry
// keeps only the last part.
TEST(Add, NamesFindTheFileWhateverItsCaseAndAreStoredWithoutTheirPath) {
    scratch_dir dir;
    mkdir((dir / "Src").c_str(), 0755);
    mkdir((dir / "Src/Deep").c_str(), 0755);
    write_file(dir / "Src/Deep/Main.C", "int main;");
    write_file(dir / "NOTES.TXT", "notes");
    write_file(dir / "Src/ReadMe", "read me");
    run_result r =
        run_mox(dir.path, {"a", "lib", "SRC/deep/main.c", "notes.txt", "src/README"}, "4\n");
    EXPECT_EQ(r.out, PROMPT + "Adding new file src/deep/main.c\r\n"
                              "Adding new file notes.txt\r\n"
                              "Adding new file src/readme.\r\n");
    EXPECT_EQ(read_file(dir / "lib.lbr"),
              lay_out_directory(4, {member(0, fcb("MAIN", "C"), 1, 1),
                                    member(0, fcb("NOTES", "TXT"), 2, 1),
                                    member(0, fcb("README"), 3, 1)}) +
                  padded("int main;") + padded("notes") + padded("read me"));
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"NOTES.TXT", "Src", "lib.lbr"}));
    // The same name again, in another case and path, updates the member.
    write_file(dir / "Src/Deep/Main.C", "int main2;");
    r = run_mox(dir.path, {"a", "lib", "src/DEEP/Main.c"});
    EXPECT_EQ(r.out, "Updating existing file src/deep/main.c\r\n");
    // The directory block and three members of one block each come first, so the new data is at
    // index 4. The slot is still 1, and the old data in block 1 is merely no longer pointed to.
    EXPECT_EQ(slot(read_file(dir / "lib.lbr"), 1), entry_bytes(member(0, fcb("MAIN", "C"), 4, 1)));
}

// Files that differ only in case: the one spelled exactly as typed, else
// the only one there is, else none (the name is ambiguous).
TEST(Add, OfFilesThatDifferInCaseTheOneSpelledAsTyped) {
    struct row {
        std::vector<std::string> on_disk;
        std::string typed;
        std::string added; // the file whose data the member gets; "" for none
    };
    for (const row& r : std::vector<row>{
             {{"a.txt", "A.TXT"}, "A.TXT", "A.TXT"},
             {{"a.txt", "A.TXT"}, "a.txt", "a.txt"},
             {{"a.txt", "A.TXT"}, "A.txt", ""},
             {{"A.TXT"}, "a.txt", "A.TXT"},
             {{"a.txt"}, "A.Txt", "a.txt"},
             {{"A.TXT", "A.txt"}, "a.txt", ""},
         }) {
        SCOPED_TRACE(r.typed);
        scratch_dir dir;
        std::string before = lay_out_directory(4, {});
        write_file(dir / "lib.lbr", before);
        for (const std::string& f : r.on_disk) write_file(dir / f, "data of " + f);
        run_result out = run_mox(dir.path, {"a", "lib", r.typed});
        // An ambiguous name gives the same message as a missing file, and the library must stay as
        // it was, byte for byte.
        if (r.added.empty()) {
            EXPECT_EQ(out.out, "--- can't find library a.txt\r\n" + GAVE_UP);
            EXPECT_EQ(read_file(dir / "lib.lbr"), before);
        } else {
            EXPECT_EQ(out.out, "Adding new file a.txt\r\n");
            EXPECT_EQ(read_file(dir / "lib.lbr"),
                      lay_out_directory(4, {member(0, fcb("A", "TXT"), 1, 1)}) +
                          padded("data of " + r.added));
        }
        std::vector<std::string> files = r.on_disk;
        files.push_back("lib.lbr");
        std::sort(files.begin(), files.end());
        EXPECT_EQ(dir_names(dir.path), files);
    }
}

TEST(Add, WhatAddStoresComesBackThroughListExtractAndPrint) {
    std::string binary;
    // The term i / 256 shifts the pattern by one every 256 bytes: byte 0 is 0 and byte 256 is 1.
    // Neighbouring stretches thus differ, and a block repeated or put in the wrong place shows up
    // in the comparison.
    for (int i = 0; i < 70000; ++i) binary += char((i * 7 + i / 256) & 0xFF);
    // The sizes lie on both sides of block borders: 128 bytes fill one block and 129 need two,
    // 32640 fill 255 and 32641 need 256. The empty file checks that a member without data passes
    // through listing and extraction too.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.txt", ""},
        {"one.txt", "1"},
        {"line.txt", "hello\nworld\n"},
        {"full.blk", std::string(128, 'b')},
        {"over.blk", std::string(129, 'c')},
        {"pass.dat", std::string(32640, 'p')},
        {"pass1.dat", std::string(32641, 'q')},
        {"bin.dat", binary},
    };
    scratch_dir dir;
    std::vector<std::string> args = {"a", "round"};
    for (const auto& [name, data] : files) {
        write_file(dir / name, data);
        args.push_back(name);
    }
    run_result r = run_mox(dir.path, args, "16\n");
    ASSERT_EQ(r.status, 0) << r.out;

    std::string listing = "Name         Index    Length (128 byte blocks)\n"
                          "Directory       0         4\n";
    // Sixteen slots take four blocks, so the first member has index 4 and the directory already
    // counts 4 in the total. The empty file adds nothing, which gives one.txt index 4 as well. Of
    // the sixteen slots, one is the directory's own and eight are active, leaving the seven unused
    // in the last line.
    unsigned index = 4, total = 4;
    char line[80];
    for (const auto& [name, data] : files) {
        unsigned length = unsigned(padded(data).size() / 128);
        std::snprintf(line, sizeof line, "%-12s %4u   %7u\n", name.c_str(), index, length);
        listing += line;
        index += length;
        total += length;
    }
    std::snprintf(line, sizeof line, "Total blocks        %7u\n", total);
    listing += std::string("-----------------------------\n") + line +
               "\nLibrary round.lbr has 16 slots, 0 deleted, 8 active, 7 unused\n";
    EXPECT_EQ(run_mox(dir.path, {"l", "round"}).out, crlf(listing));

    scratch_dir out;
    write_file(out / "round.lbr", read_file(dir / "round.lbr"));
    r = run_mox(out.path, {"e", "round"});
    EXPECT_EQ(r.status, 0);
    // The directory records lengths in blocks only, so extracted files come back with the padding
    // of their last block and not at their original size.
    for (const auto& [name, data] : files) EXPECT_EQ(read_file(out / name), padded(data)) << name;

    // The names are typed in the reverse of their order in the library, and the output follows the
    // library. Unlike extraction, printing leaves out the padding and ends lines with CR LF,
    // although the stored text has LF alone.
    r = run_mox(dir.path, {"p", "round", "line.txt", "one.txt"});
    EXPECT_EQ(r.out, crlf("Extracting one.txt\n1\n\nExtracting line.txt\nhello\nworld\n\n\n"));
}

} // namespace
