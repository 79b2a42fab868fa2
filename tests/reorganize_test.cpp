// Reorganize: the new library byte for byte, the temporary file next to the
// library, and every way the run ends early leaving the old library alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "harness.h"

namespace {

// The line end comes straight after the prompt because input is piped: the answer is not echoed,
// so whatever the run prints next starts a new line.
const std::string PROMPT = "Number of slots to allocate: \r\n";
const std::string NOT_UPDATED = "Errors, library not updated\r\n";

// What r prints before its first "Copying" line when the first answer is accepted. The count is
// that of the old library, not the answer.
std::string header(int old_slots) {
    return "Old library has " + std::to_string(old_slots) + " slots\r\n" + PROMPT;
}

// Expects the 11-character stored form, blanks included: fcb("A", "TXT") gives "Copying: A
// .TXT". A name shorter than 8 characters would make substr throw, and NUL bytes would pass
// through unchanged, so a test with NULs must spell out its own line.
std::string copying(const std::string& stored) {
    return "Copying: " + stored.substr(0, 8) + "." + stored.substr(8, 3) + "\r\n";
}

// Eight slots of 32 bytes fill two blocks of 128, so data starts at block 2. The blocks are then a
// at 2, b at 3, stale s at 4 and 5, c at 6 and 7; the new library should hold a at 2 and c at 3
// and 4.
TEST(Reorganize, SameSlotCountDropsDeletedAndReplacedData) {
    // Slot 3's member was replaced by Add: its old data at blocks 4 and 5
    // is referred to by nothing. Slot 4 is unused but holds leftovers.
    std::vector<test_entry> old = {
        {0x00, fcb("A", "TXT"), 2, 1, "A-crc-and-dates!"},
        {0xFE, fcb("B", "TXT"), 3, 1, "B-crc-and-dates!"},
        {0x00, fcb("C", "TXT"), 6, 2, "C-crc-and-dates!"},
        {0xFF, fcb(""), 9, 9, "slot 4 leftover!"},
    };
    std::string old_dir = lay_out_directory(8, old);
    // An entry is 32 bytes: status, 11 name bytes, index at 12, length at 14, then 16 reserved
    // bytes. The text is exactly 16 characters, so the replacement does not shift the entries
    // behind it.
    old_dir.replace(16, 16, "entry 0 reserved");
    // The order and sizes here must agree with the index and length fields above, since the
    // entries find their data by block number alone.
    std::string old_lib = old_dir + filled_blocks('a') + filled_blocks('b') +
                          filled_blocks('s', 2) + filled_blocks('c', 2);
    scratch_dir dir;
    write_file(dir / "lib.lbr", old_lib);
    run_result r = run_mox(dir.path, {"r", "lib"}, "8\n");
    // The deleted B gets no line: a member is announced when it is copied, not when its slot is
    // passed over.
    EXPECT_EQ(r.out, header(8) + copying(fcb("A", "TXT")) + copying(fcb("C", "TXT")));
    EXPECT_EQ(r.status, 0);

    // Members packed from block 2 on, each with its own reserved bytes; the
    // slots left over keep the bytes of the old slot of the same number.
    std::vector<test_entry> expected = {
        {0x00, fcb("A", "TXT"), 2, 1, "A-crc-and-dates!"},
        {0x00, fcb("C", "TXT"), 3, 2, "C-crc-and-dates!"},
        {0xFF, fcb(""), 6, 2, "C-crc-and-dates!"},
        {0xFF, fcb(""), 9, 9, "slot 4 leftover!"},
    };
    // Slot 3 shows how leftovers are treated: C has moved to slot 2, so slot 3 becomes unused with
    // a blank name but still carries C's old index 6, length 2 and reserved bytes. The new entries
    // are thus written over a copy of the old directory, not over a cleared one.
    std::string new_dir = lay_out_directory(8, expected);
    new_dir.replace(16, 16, "entry 0 reserved");
    EXPECT_EQ(read_file(dir / "lib.lbr"), new_dir + filled_blocks('a') + filled_blocks('c', 2));
    EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"lib.lbr"});
    // The total is 2 directory blocks plus 1 and 2 for the members. Entry 0 describes the
    // directory and is in none of the three counts, so 0 + 2 + 5 is one less than 8.
    EXPECT_EQ(run_mox(dir.path, {"l", "lib"}).out,
              crlf("Name         Index    Length (128 byte blocks)\n"
                   "Directory       0         2\n"
                   "a.txt           2         1\n"
                   "c.txt           3         2\n"
                   "-----------------------------\n"
                   "Total blocks              5\n"
                   "\n"
                   "Library lib.lbr has 8 slots, 0 deleted, 2 active, 5 unused\n"));
}

// A directory block holds four entries, so the answer is rounded up to a multiple of four: 5 gives
// 8 and 2 gives 4.
TEST(Reorganize, NewSlotCountsAndMembersOfLengthZero) {
    struct resize_case {
        const char* what;
        int old_slots;
        std::vector<test_member> members;
        std::string answer;
        int new_slots;
    };
    // Entry 0 takes a slot too, which is why three members just fit in 4 slots. A member of length
    // 0 takes up no block but still needs a slot and gets its "Copying" line.
    const std::vector<resize_case> cases = {
        // clang-format off
        {"answer 5 gives 8 slots", 4, {{fcb("ONE"), "1"}, {fcb("TWO"), "22"}}, "5\n", 8},
        {"fewer slots", 16, {{fcb("ONE"), "1"}, {fcb("TWO"), "22"}}, "2\n", 4},
        {"exactly enough slots", 8, {{fcb("ONE"), "1"}, {fcb("TWO"), std::string(300, '2')}, {fcb("SIX"), "6"}}, "4\n", 4},
        {"no members", 8, {}, "1\n", 4},
        {"members of length 0", 4, {{fcb("EMPTY"), ""}, {fcb("FULL"), "full"}, {fcb("EMPTY2"), ""}}, "3\n", 4},
        {"most slots", 4, {{fcb("ONE"), "1"}}, "256\n", 256},
        // clang-format on
    };
    // Old and expected libraries both come from pack_library, so each run must give the same bytes
    // as packing the members afresh with the new slot count.
    for (const resize_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        write_file(dir / "lib.lbr", pack_library(c.old_slots, c.members));
        run_result r = run_mox(dir.path, {"r", "lib"}, c.answer);
        std::string out = header(c.old_slots);
        for (const test_member& m : c.members) out += copying(m.stored);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.status, 0);
        // Beyond the old directory the new slots have nothing to keep.
        EXPECT_EQ(read_file(dir / "lib.lbr"), pack_library(c.new_slots, c.members));
        EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"lib.lbr"});
    }
}

// Four slots less entry 0 leave room for three members, and the library has five.
TEST(Reorganize, NotEnoughRoomLeavesTheOldLibraryAndNoTemporaryFile) {
    std::vector<test_member> members = {{fcb("M1", "A"), "1"},
                                        {fcb("M2", "B"), "2"},
                                        {fcb("M3", "C"), "3"},
                                        {fcb("M4", "D"), "4"},
                                        {fcb("M5", "E"), "5"}};
    std::string old_lib = pack_library(8, members);
    scratch_dir dir;
    write_file(dir / "test.lbr", old_lib);
    run_result r = run_mox(dir.path, {"r", "test"}, "4\n");
    // M4 is announced before the run finds that no slot is left for it. The run ends there, so M5
    // is never mentioned.
    EXPECT_EQ(r.out, header(8) + copying(fcb("M1", "A")) + copying(fcb("M2", "B")) +
                         copying(fcb("M3", "C")) + copying(fcb("M4", "D")) +
                         "Not enough room in new library\r\n" + NOT_UPDATED);
    // The status is 0 although nothing was updated; the text of the output is what tells this
    // outcome from a success.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "test.lbr"), old_lib);
    EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"test.lbr"});
}

TEST(Reorganize, CopyingLineShowsTheStoredBlanks) {
    scratch_dir dir;
    // The last name needs its explicit length of 11, because a string made from the bare literal
    // would end at the first NUL.
    write_file(dir / "lib.lbr", pack_library(8, {{fcb("README"), "read"},
                                                 {fcb("A", "C"), "c"},
                                                 {fcb("12345678", "ABC"), "x"},
                                                 {std::string("N\0\0\0\0\0\0\0X\0\0", 11), "n"}}));
    run_result r = run_mox(dir.path, {"r", "lib"}, "8\n");
    // Each field is a C string: a NUL ends it, the name is padded on the
    // right and the extension on the left.
    EXPECT_EQ(r.out, header(8) + "Copying: README  .   \r\nCopying: A       .C  \r\n"
                                 "Copying: 12345678.ABC\r\nCopying: N       .  X\r\n");
}

// Each case runs twice in the same directory: first with the temporary name taken, then with it
// free.
TEST(Reorganize, TemporaryFileLiesBesideTheLibrary) {
    // A file already under the temporary name shows which name the run
    // would take: it stops, naming it, and touches neither file.
    struct name_case {
        std::string library; // as typed
        std::string file;    // the library on disk
        std::string temporary;
    };
    // The temporary name is what follows the last "/", cut at its first dot or after 8 characters,
    // plus ".tmp"; the path before it stays as typed. A backslash is an ordinary character here,
    // so "project\docs\a" is cut to its first 8, "project\", and "..\lib.lbr" has its first dot at
    // the very start, which leaves nothing but ".tmp". A dot in a directory name, as in
    // "dir.v2/lib", does not count.
    const std::vector<name_case> cases = {
        {"test.lbr", "test.lbr", "test.tmp"},
        {"test", "test.lbr", "test.tmp"},
        {"archive1.lbr", "archive1.lbr", "archive1.tmp"},
        {"longername.lbr", "longername.lbr", "longerna.tmp"},
        {"a.b.lbr", "a.b.lbr", "a.tmp"},
        {"sub\\lib.lbr", "sub\\lib.lbr", "sub\\lib.tmp"},
        {"project\\docs\\a.lbr", "project\\docs\\a.lbr", "project\\.tmp"},
        {"..\\lib.lbr", "..\\lib.lbr", ".tmp"},
        {"sub/lib.lbr", "sub/lib.lbr", "sub/lib.tmp"},
        {"project/docs/a.lbr", "project/docs/a.lbr", "project/docs/a.tmp"},
        {"project/docs/longername.lbr", "project/docs/longername.lbr", "project/docs/longerna.tmp"},
        {"dir.v2/lib", "dir.v2/lib.lbr", "dir.v2/lib.tmp"},
        {"./test.lbr", "test.lbr", "./test.tmp"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.library);
        scratch_dir dir;
        // The order matters: "project" has to exist before "project/docs" can be made in it.
        for (const char* sub : {"sub", "project", "project/docs", "dir.v2"})
            mkdir((dir / sub).c_str(), 0755);
        std::string lib = pack_library(4, {{fcb("M"), "m"}});
        write_file(dir / c.file, lib);
        write_file(dir / c.temporary, "not a library");
        run_result r = run_mox(dir.path, {"r", c.library}, "4\n");
        // No header is expected before the message: the name is checked before the slot prompt, so
        // the answer on the input goes unread.
        EXPECT_EQ(r.out, "MOX: " + c.temporary +
                             " already exists - remove or rename it, then run again\r\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(dir / c.file), lib);
        EXPECT_EQ(read_file(dir / c.temporary), "not a library");

        // Without it, the run succeeds there and leaves nothing beside.
        ASSERT_EQ(unlink((dir / c.temporary).c_str()), 0);
        // The answer is now 8 where the library has 4 slots, so the result differs from the old
        // file and the comparison below cannot pass on a library left untouched.
        r = run_mox(dir.path, {"r", c.library}, "8\n");
        EXPECT_EQ(r.out, header(4) + copying(fcb("M")));
        EXPECT_EQ(read_file(dir / c.file), pack_library(8, {{fcb("M"), "m"}}));
        EXPECT_FALSE(file_exists(dir / c.temporary));
    }
}

TEST(Reorganize, ExistingFileUnderTheTemporaryNameIsKept) {
    // The library's own name is the temporary name: it must not be emptied.
    scratch_dir dir;
    // The name "notes.tmp" has an extension already and is used as typed. Its stem plus ".tmp" is
    // the same name again, so creating the temporary file would destroy the library being read.
    std::string lib = pack_library(4, {{fcb("M"), "m"}});
    write_file(dir / "notes.tmp", lib);
    run_result r = run_mox(dir.path, {"r", "notes.tmp"}, "4\n");
    EXPECT_EQ(r.out, "MOX: notes.tmp already exists - remove or rename it, then run again\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "notes.tmp"), lib);
    EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"notes.tmp"});

    // Under another letter case too.
    scratch_dir other;
    // The message gives the name the run would have created, "test.tmp", not the spelling found on
    // disk. On a file system that tells case apart, a plain lookup of that name would miss the
    // file.
    write_file(other / "test.lbr", lib);
    write_file(other / "TEST.TMP", "the user's");
    r = run_mox(other.path, {"r", "test"}, "4\n");
    EXPECT_EQ(r.out, "MOX: test.tmp already exists - remove or rename it, then run again\r\n");
    EXPECT_EQ(read_file(other / "TEST.TMP"), "the user's");
    EXPECT_EQ(read_file(other / "test.lbr"), lib);
    // The extra parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(dir_names(other.path), (std::vector<std::string>{"TEST.TMP", "test.lbr"}));
}

// Two kinds of ending are covered. Where no usable answer or directory is read, the status is 1;
// where copying has begun and a member proves cut short, the run reports it and the status is 0.
TEST(Reorganize, EarlyEndsRemoveTheTemporaryFileAndKeepTheLibrary) {
    struct early_case {
        const char* what;
        std::string library;
        std::string input;
        std::string output;
        int status;
    };
    // The 300 bytes take three blocks, so the file is 128 + 384 = 512 bytes long. With 100 cut
    // off, the member's last block is incomplete.
    const std::string one_member = pack_library(4, {{fcb("M", "TXT"), std::string(300, 'm')}});
    // A's single block ends at byte 256, where M's data begins. Cut to 256 bytes, the library
    // still yields A whole, so the run fails with one member already copied to the temporary file.
    const std::string two_members =
        pack_library(4, {{fcb("A", "TXT"), "a"}, {fcb("M", "TXT"), std::string(300, 'm')}});
    // An empty file and a directory of 256 bytes cut to 200 fail with different messages, both
    // before the header. The answer 0 is refused and the prompt repeated, so the end of input is
    // met at the second prompt.
    const std::vector<early_case> cases = {
        // clang-format off
        {"end of input at the prompt", one_member, "", header(4) + "MOX: no answer to the slot prompt (end of input)\r\n", 1},
        {"end of input after a wrong answer", one_member, "0\n", header(4) + "Must have at least one!\r\n" + PROMPT + "MOX: no answer to the slot prompt (end of input)\r\n", 1},
        {"not a library", "", "4\n", "MOX: No directory\r\n\r\n", 1},
        {"directory longer than the file", lay_out_directory(8, {}).substr(0, 200), "4\n", "MOX: Can't read directory - is it a library?\r\n", 1},
        {"library ends inside a member", one_member.substr(0, one_member.size() - 100), "4\n", header(4) + copying(fcb("M", "TXT")) + "m.txt : cut short - the library ends inside this member\r\n" + NOT_UPDATED, 0},
        {"a later member starts beyond the end", two_members.substr(0, 256), "4\n", header(4) + copying(fcb("A", "TXT")) + copying(fcb("M", "TXT")) + "m.txt : cut short - the library ends inside this member\r\n" + NOT_UPDATED, 0},
        // clang-format on
    };
    for (const early_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        write_file(dir / "lib.lbr", c.library);
        run_result r = run_mox(dir.path, {"r", "lib"}, c.input);
        EXPECT_EQ(r.out, c.output);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(read_file(dir / "lib.lbr"), c.library);
        // The directory listing is what proves the temporary file gone; the comparison before it
        // speaks for the library alone.
        EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"lib.lbr"});
    }
    // With no library at all the message has another form, without the "MOX: " prefix, and the run
    // must not create any file.
    scratch_dir dir;
    run_result r = run_mox(dir.path, {"r", "lib"}, "4\n");
    EXPECT_EQ(r.out, "lib.lbr: File open error\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(dir_names(dir.path).empty());
}

TEST(Reorganize, ReplacedLibraryKeepsItsModeAndNamesAfterItAreIgnored) {
    // None of these modes is 0644, the usual mode of a new file under a umask of 022. A
    // replacement that did not take over the old file's mode would show.
    for (mode_t mode : {mode_t(0640), mode_t(0604), mode_t(0755)}) {
        scratch_dir dir;
        std::vector<test_member> members = {{fcb("A", "TXT"), "a"}, {fcb("B", "TXT"), "b"}};
        write_file(dir / "LIB.LBR", pack_library(8, members));
        chmod((dir / "LIB.LBR").c_str(), mode);
        // The names after the library neither limit the run, since B is copied as well, nor cause
        // an error when no such member exists.
        run_result r = run_mox(dir.path, {"r", "lib", "a.txt", "nothere.txt"}, "4\n");
        EXPECT_EQ(r.out, header(8) + copying(fcb("A", "TXT")) + copying(fcb("B", "TXT")));
        EXPECT_EQ(read_file(dir / "LIB.LBR"), pack_library(4, members));
        // Replaced under the name it has on disk, not beside it.
        EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"LIB.LBR"});
        struct stat st;
        ASSERT_EQ(stat((dir / "LIB.LBR").c_str(), &st), 0);
        // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky
        // bits.
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
}

// Renaming the new file onto "lib.lbr" itself would put a regular file in place of the link and
// leave the old library in "store". The replacement therefore has to happen at the link's target.
TEST(Reorganize, LibraryReachedThroughALinkIsReplacedWhereTheLinkLeads) {
    scratch_dir dir;
    std::vector<test_member> members = {{fcb("A", "TXT"), "a"}, {fcb("B", "TXT"), "b"}};
    ASSERT_EQ(mkdir((dir / "store").c_str(), 0755), 0);
    write_file(dir / "store/real.lbr", pack_library(8, members));
    // A relative link target is resolved from the directory that holds the link, so it is given
    // without the scratch path.
    ASSERT_EQ(symlink("store/real.lbr", (dir / "lib.lbr").c_str()), 0);
    run_result r = run_mox(dir.path, {"r", "lib"}, "4\n");
    EXPECT_EQ(r.out, header(8) + copying(fcb("A", "TXT")) + copying(fcb("B", "TXT")));
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the regular file in "store".
    ASSERT_EQ(lstat((dir / "lib.lbr").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(dir / "store/real.lbr"), pack_library(4, members));
    EXPECT_EQ(dir_names(dir / "store"), std::vector<std::string>{"real.lbr"});
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"lib.lbr", "store"}));
}

// Large files: where they first differ, not their whole text.
testing::AssertionResult same_bytes(const std::string& a, const std::string& b) {
    if (a == b) return testing::AssertionSuccess();
    // If one string is the beginning of the other, the count stops at the shorter size, and the
    // two sizes in the message show that case.
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return testing::AssertionFailure()
           << "sizes " << a.size() << " and " << b.size() << ", first difference at byte " << at;
}

TEST(Reorganize, SampleLibrariesKeepEveryMemberWithItsChecksum) {
    for (const char* name : {"Z3TCAP.LBR", "ZSLSRC36.LBR", "TURBSCR.LBR", "PRNTXT14.LBR",
                             "ZCPR2-MD.LBR", "SLANT.LBR"}) {
        SCOPED_TRACE(name);
        std::string path = sample_path(name);
        if (path.empty()) SKIP_WITHOUT_TOOL("the sample libraries are not in this clone");
        std::string old_lib = read_file(path);
        scratch_dir dir;
        write_file(dir / "s.lbr", old_lib);
        // The count includes entry 0. Giving it back as the answer keeps the directory the same
        // size, so there is a slot for each active member.
        unsigned old_slots = unsigned(slots_of(old_lib).size());
        run_result r = run_mox(dir.path, {"r", "s"}, std::to_string(old_slots) + "\n");
        ASSERT_EQ(r.status, 0) << r.out;
        // A run that gives up on a member also ends with status 0, so the output has to be
        // searched for its "Errors" line.
        EXPECT_EQ(r.out.find("Errors"), std::string::npos) << r.out;
        std::string new_lib = read_file(dir / "s.lbr");

        std::vector<read_slot> before = active_slots_of(old_lib), after = active_slots_of(new_lib);
        ASSERT_EQ(after.size(), before.size());
        // The block where the next member must start. The directory takes a block for every four
        // slots, and each member then has to begin where the one before it ended, with no gap.
        unsigned next = old_slots / 4;
        for (std::size_t i = 0; i < after.size(); ++i) {
            const read_slot &o = before[i], &n = after[i];
            SCOPED_TRACE(o.stored);
            EXPECT_EQ(n.status, o.status);
            EXPECT_EQ(n.stored, o.stored);
            EXPECT_EQ(n.length, o.length);
            EXPECT_EQ(n.reserved, o.reserved);
            EXPECT_EQ(n.index, next);
            std::string data = new_lib.substr(std::size_t(n.index) * 128, n.length * 128u);
            EXPECT_TRUE(
                same_bytes(data, old_lib.substr(std::size_t(o.index) * 128, o.length * 128u)));
            // Where the old entry's checksum was right, it still is; these
            // three samples have every one right.
            unsigned stored = u16(n.reserved, 0);
            // The comparison goes through std::string because name is a plain pointer, and ==
            // between two pointers would compare addresses and not text.
            bool all_right = name == std::string("Z3TCAP.LBR") ||
                             name == std::string("ZSLSRC36.LBR") ||
                             name == std::string("PRNTXT14.LBR");
            // For these three samples the check is unconditional. For the others, a stored
            // checksum that did not match the old data either says nothing about the copy and is
            // passed over. The sum runs over whole blocks, padding included.
            if (all_right ||
                crc16(old_lib.substr(std::size_t(o.index) * 128, o.length * 128u)) == stored) {
                EXPECT_EQ(crc16(data), stored);
            }
            next += n.length;
        }
        // The file must end with the last member's last block, so that no stale data is carried
        // along behind it.
        EXPECT_EQ(new_lib.size(), std::size_t(next) * 128);
    }
}

TEST(Reorganize, SampleLibrariesThatEndInsideAMemberStayAsTheyWere) {
    for (const char* name : {"RATFOR.LBR", "ZDE16.LBR"}) {
        SCOPED_TRACE(name);
        std::string path = sample_path(name);
        if (path.empty()) SKIP_WITHOUT_TOOL("the sample libraries are not in this clone");
        std::string old_lib = read_file(path);
        scratch_dir dir;
        write_file(dir / "s.lbr", old_lib);
        // 256 is the highest slot count used in these tests; with so many slots, want of room
        // should not end the run before it reaches the cut member.
        run_result r = run_mox(dir.path, {"r", "s"}, "256\n");
        EXPECT_EQ(r.status, 0);
        // The member's name differs between the samples, so the search starts just after it.
        // NOT_UPDATED follows directly: the run stops at the first member that is cut short.
        EXPECT_NE(
            r.out.find(" : cut short - the library ends inside this member\r\n" + NOT_UPDATED),
            std::string::npos)
            << r.out;
        EXPECT_TRUE(same_bytes(read_file(dir / "s.lbr"), old_lib));
        EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"s.lbr"});
    }
}

} // namespace
