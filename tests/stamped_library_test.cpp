// Libraries whose entries carry stamps: a directory CRC that was right stays
// right through Add, Delete and Reorganize, members that Add stores get the
// stamps that the others have, and a library without a right directory CRC
// keeps its bytes as they are.
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

#include "harness.h"

namespace {

// 1986-05-17 is day 3059, 01:02:04 is packed 0x0842.
const unsigned OLD_DAY = 3059, OLD_TIME = 0x0842;

// A library of eight slots with two stamped members; entry 0 holds
// `entry0` as its reserved bytes, its CRC field included.
std::string fixture(const std::string& entry0) {
    std::string a = "alpha\r\n", b(300, 'b');
    std::vector<test_entry> entries(8, test_entry{});
    entries[0] = {0x00, fcb(""), 0, 2, entry0};
    entries[1] = {0x00, fcb("A", "TXT"), 2, 1,
                  reserved_of({crc16(padded(a)), OLD_DAY, OLD_DAY, OLD_TIME, OLD_TIME, 121})};
    entries[2] = {0x00, fcb("B", "DAT"), 3, 3,
                  reserved_of({crc16(padded(b)), OLD_DAY, OLD_DAY + 1, OLD_TIME, OLD_TIME, 84})};
    return lay_out_directory(8, entries, true) + padded(a) + padded(b);
}

const std::string dated_entry0 = reserved_of({0, OLD_DAY, OLD_DAY + 2, OLD_TIME, OLD_TIME + 1, 0});
// Right directory CRC, entry 0 keeps a change date.
std::string stamped_dated() {
    return with_directory_crc(fixture(dated_entry0));
}

unsigned day_of(const struct tm& t) {
    struct tm copy = t;
    copy.tm_hour = 12, copy.tm_min = 0, copy.tm_sec = 0, copy.tm_isdst = -1;
    struct tm start = {};
    start.tm_year = 78, start.tm_mon = 0, start.tm_mday = 1, start.tm_hour = 12;
    start.tm_isdst = -1;
    double days = difftime(mktime(&copy), mktime(&start)) / 86400.0;
    return unsigned(days + 1.5);
}

unsigned packed_of(const struct tm& t) {
    return unsigned(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
}

// Whether entry 0's change date and time are those of a second in
// [before, after], local time.
bool dated_between(const std::string& lib, time_t before, time_t after) {
    for (time_t t = before; t <= after; ++t) {
        struct tm local;
        if (!localtime_r(&t, &local)) return false;
        if (u16(lib, 20) == day_of(local) && u16(lib, 24) == packed_of(local)) return true;
    }
    return false;
}

// Sets a file's modification time to a local time.
time_t set_mtime(const std::string& path, int year, int month, int day, int hour, int minute,
                 int second) {
    struct tm t = {};
    t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
    t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second, t.tm_isdst = -1;
    time_t when = mktime(&t);
    struct timespec times[2] = {{when, 0}, {when, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    return when;
}

// The library with entry 0's change date and time taken from `now` and
// the right directory CRC: what a change leaves in a stamped library.
std::string dated_like(std::string lib, const std::string& now) {
    lib.replace(20, 2, now, 20, 2);
    lib.replace(24, 2, now, 24, 2);
    return with_directory_crc(lib);
}

TEST(StampedLibrary, AddStampsTheMemberFromTheFileAndDatesTheDirectory) {
    struct row {
        const char* what;
        std::string file;
        std::string data;
        int slot;
        unsigned pad;
    };
    for (const row& r : std::vector<row>{
             {"new member, partial last block", "new.txt", std::string(300, 'n'), 3, 84},
             {"new member, one byte", "new.txt", "n", 3, 127},
             {"new member, whole blocks", "new.txt", std::string(256, 'n'), 3, 0},
             {"empty file", "new.txt", "", 3, 0},
             {"update of a stamped member", "a.txt", "changed\r\n", 1, 119},
         }) {
        SCOPED_TRACE(r.what);
        scratch_dir dir;
        std::string original = stamped_dated();
        write_file(dir / "lib.lbr", original);
        write_file(dir / r.file, r.data);
        set_mtime(dir / r.file, 2001, 2, 3, 4, 5, 6);
        time_t before = time(nullptr);
        run_result out = run_mox(dir.path, {"a", "lib", r.file});
        time_t after = time(nullptr);
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.out, crlf((r.slot == 1 ? "Updating existing file " : "Adding new file ") +
                                r.file + "\n"));
        std::string now = read_file(dir / "lib.lbr");
        std::vector<read_slot> slots = slots_of(now);
        const read_slot& e = slots[std::size_t(r.slot)];
        // 2001-02-03 is day 8435, 04:05:06 is packed 8355.
        EXPECT_EQ(e.reserved, reserved_of({crc16(padded(r.data)), 8435, 8435, 8355, 8355, r.pad}));
        EXPECT_EQ(e.length, (r.data.size() + 127) / 128);
        EXPECT_TRUE(blocks_of(now, e.index, e.length) == padded(r.data));
        EXPECT_TRUE(dated_between(now, before, after))
            << "change date " << u16(now, 20) << " time " << u16(now, 24);
        EXPECT_EQ(u16(now, 16), directory_crc_of(now)) << "directory CRC";
        // Nothing else of the directory moved: the new slot aside, it is the
        // old one with the change dated and the CRC made right for it.
        std::string expected = dated_like(original, now).substr(0, 256);
        expected.replace(std::size_t(r.slot) * 32, 32, now, std::size_t(r.slot) * 32, 32);
        expected = with_directory_crc(expected);
        EXPECT_EQ(now.substr(0, 256), expected);
        EXPECT_EQ(now.substr(256, original.size() - 256), original.substr(256));
    }
}

TEST(StampedLibrary, DeleteAndReorganizeKeepTheCrcRightAndTheStampsOfEveryMember) {
    for (const std::string& entry0 : {dated_entry0, reserved_of({0, OLD_DAY, 0, OLD_TIME, 0, 0})}) {
        bool dated = u16(entry0, 4) != 0;
        SCOPED_TRACE(dated ? "entry 0 keeps a change date" : "entry 0 keeps none");
        scratch_dir dir;
        std::string original = with_directory_crc(fixture(entry0));
        write_file(dir / "lib.lbr", original);

        time_t before = time(nullptr);
        run_result d = run_mox(dir.path, {"d", "lib", "a.txt"});
        time_t after = time(nullptr);
        EXPECT_EQ(d.out, "");
        EXPECT_EQ(d.status, 0);
        std::string deleted = read_file(dir / "lib.lbr");
        std::string expected = original;
        expected[32] = char(0xFE);
        expected = dated ? dated_like(expected, deleted) : with_directory_crc(expected);
        EXPECT_EQ(deleted, expected);
        if (dated) {
            EXPECT_TRUE(dated_between(deleted, before, after));
        }

        // Sixteen slots where there were eight: the CRC covers the new size.
        before = time(nullptr);
        run_result r = run_mox(dir.path, {"r", "lib"}, "16\n");
        after = time(nullptr);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, crlf("Old library has 8 slots\nNumber of slots to allocate: \n"
                              "Copying: B       .DAT\n"));
        std::string reorganized = read_file(dir / "lib.lbr");
        std::vector<read_slot> slots = slots_of(reorganized);
        ASSERT_EQ(slots.size(), 16u);
        EXPECT_EQ(u16(reorganized, 16), directory_crc_of(reorganized));
        // A dated directory's CRC follows the clock and is 0 once in 65,536.
        if (!dated) {
            EXPECT_NE(u16(reorganized, 16), 0u);
        }
        // Entry 0 keeps its creation stamp and all but the change.
        std::string entry0_now = slots[0].reserved;
        EXPECT_EQ(entry0_now.substr(2, 2) + entry0_now.substr(6, 2) + entry0_now.substr(10),
                  entry0.substr(2, 2) + entry0.substr(6, 2) + entry0.substr(10));
        if (dated) {
            EXPECT_TRUE(dated_between(reorganized, before, after));
        } else {
            EXPECT_EQ(u16(reorganized, 20), 0u);
            EXPECT_EQ(u16(reorganized, 24), 0u);
        }
        EXPECT_EQ(slots[1].stored, fcb("B", "DAT"));
        EXPECT_EQ(slots[1].reserved, slots_of(original)[2].reserved);
        EXPECT_EQ(crc16(blocks_of(reorganized, slots[1].index, slots[1].length)),
                  u16(slots[1].reserved, 0));
    }
}

// Entry 0 holding 0 (every library MOX makes) or a wrong CRC: bytes as
// they were, no stamps on new members, no date of the change.
TEST(StampedLibrary, WithoutARightDirectoryCrcNothingIsStamped) {
    std::string right = stamped_dated();
    unsigned wrong_crc = u16(right, 16) ^ 0x0100;
    for (unsigned crc : {0u, wrong_crc}) {
        SCOPED_TRACE(crc == 0 ? "no CRC" : "wrong CRC");
        std::string original =
            fixture(reserved_of({crc, OLD_DAY, OLD_DAY + 2, OLD_TIME, OLD_TIME, 0}));
        scratch_dir dir;
        write_file(dir / "lib.lbr", original);
        write_file(dir / "new.txt", "new\r\n");

        run_result a = run_mox(dir.path, {"a", "lib", "new.txt"});
        EXPECT_EQ(a.status, 0);
        std::string added = read_file(dir / "lib.lbr");
        std::string expected = original.substr(0, 256);
        expected.replace(3 * 32, 32, lay_out_directory(4, {{0x00, fcb("NEW", "TXT"), 6, 1, ""}}),
                         32, 32);
        EXPECT_EQ(added, expected + original.substr(256) + padded("new\r\n"));

        run_result d = run_mox(dir.path, {"d", "lib", "a.txt"});
        EXPECT_EQ(d.status, 0);
        expected = added;
        expected[32] = char(0xFE);
        EXPECT_EQ(read_file(dir / "lib.lbr"), expected);

        run_result r = run_mox(dir.path, {"r", "lib"}, "8\n");
        EXPECT_EQ(r.status, 0);
        std::string reorganized = read_file(dir / "lib.lbr");
        std::vector<read_slot> slots = slots_of(reorganized);
        ASSERT_EQ(slots.size(), 8u);
        EXPECT_EQ(slots[0].reserved, slots_of(original)[0].reserved);
        EXPECT_EQ(slots[1].reserved, slots_of(original)[2].reserved);
        EXPECT_EQ(slots[2].reserved, std::string(16, '\0'));
    }
}

// A file whose time cannot be read is refused before a byte of it is
// stored; the faults binary fails each stat call of the run in turn until
// it is that one.
TEST(StampedLibrary, AFileWhoseTimeCannotBeReadIsRefused) {
    const std::string refused = "Can't add new.txt, can't read when it was last changed\r\n";
    bool met = false;
    for (int n = 1; n <= 40 && !met; ++n) {
        scratch_dir dir;
        std::string original = stamped_dated();
        write_file(dir / "lib.lbr", original);
        write_file(dir / "new.txt", "new\r\n");
        run_result r = run_shell(dir.path, "MOX_FAULT=stat:" + std::to_string(n) + ":EIO " +
                                               MOX_FAULTS_BINARY + " a lib new.txt");
        if (r.out.find(refused) == std::string::npos) continue;
        met = true;
        SCOPED_TRACE("stat call " + std::to_string(n));
        EXPECT_EQ(r.out, refused + "fatal errors - last file may be bad\r\n");
        std::string now = read_file(dir / "lib.lbr");
        EXPECT_EQ(now, dated_like(original, now)) << "no member, nothing appended";
    }
    EXPECT_TRUE(met) << "no stat call of the run gave the refusal";
}

// A library that MOX makes stays as it was made: no CRC, no stamps.
TEST(StampedLibrary, ANewLibraryGetsNone) {
    scratch_dir dir;
    write_file(dir / "new.txt", "new\r\n");
    run_result a = run_mox(dir.path, {"a", "lib", "new.txt"}, "4\n");
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(read_file(dir / "lib.lbr"),
              lay_out_directory(4, {{0x00, fcb("NEW", "TXT"), 1, 1, ""}}) + padded("new\r\n"));
}

} // namespace
