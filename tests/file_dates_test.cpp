// Members' dates and the files' times in a time zone with summer time (the
// other tests pin TZ=UTC0): a date is the local time that held then, under
// the zone's rule for that day, from the library to the file and from the
// file to the library and back. The zone is a POSIX rule, which needs no
// zone files: central Europe, one hour east, two in summer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "harness.h"

namespace {

const char* const ZONE = "TZ='CET-1CEST,M3.5.0,M10.5.0/3'";

// Days from 1970-01-01 to a civil date, by the calendar alone.
int64_t days_from_civil(int y, int m, int d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct local_time {
    int year, month, day, hour, minute, second;
    int offset_hours; // east of UTC on that day in the zone
    time_t utc() const {
        return time_t(days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                      second - offset_hours * 3600);
    }
    // The stamps' day number, day 1 = 1978-01-01, and the packed time.
    unsigned day_number() const {
        return unsigned(days_from_civil(year, month, day) - days_from_civil(1978, 1, 1) + 1);
    }
    unsigned packed_time() const {
        return unsigned(hour << 11 | minute << 5 | second / 2);
    }
};

const local_time TIMES[] = {
    {1990, 7, 19, 20, 2, 0, 2},   // summer
    {1990, 1, 19, 20, 2, 0, 1},   // winter
    {2024, 3, 31, 3, 30, 10, 2},  // the first hour of summer time
    {2024, 10, 27, 1, 59, 58, 2}, // the last of it
};

// "d0.txt" and the like, a name for each time.
std::string numbered(const char* prefix, std::size_t i, const char* suffix) {
    std::string name = prefix;
    name += std::to_string(i);
    name += suffix;
    return name;
}

time_t mtime_of(const std::string& path) {
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mtime;
}

TEST(FileDates, AMembersDateIsTheLocalTimeOfItsDay) {
    scratch_dir dir;
    std::vector<test_member> members;
    for (std::size_t i = 0; i < std::size(TIMES); ++i)
        members.push_back({fcb(numbered("D", i, ""), "TXT"), "dated\r\n"});
    std::string lib = pack_library(8, members);
    for (std::size_t i = 0; i < std::size(TIMES); ++i) {
        const local_time& t = TIMES[i];
        set_stamps(lib, int(i) + 1,
                   {0, t.day_number(), t.day_number(), t.packed_time(), t.packed_time(), 0});
    }
    write_file(dir / "k.lbr", lib);
    run_result r = run_shell(dir.path, std::string(ZONE) + " \"$MOXX\" extract k.lbr");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    for (std::size_t i = 0; i < std::size(TIMES); ++i)
        EXPECT_EQ(mtime_of(dir / numbered("d", i, ".txt")), TIMES[i].utc()) << "member " << i;
    // convert dates its entries by the same local time.
    r = run_shell(dir.path, std::string(ZONE) + " \"$MOXX\" convert k.lbr k.tar && mkdir back && "
                                                "cd back && bsdtar -xf ../k.tar");
    if (r.err.find("not in this build") != std::string::npos) return;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.status, 0);
    for (std::size_t i = 0; i < std::size(TIMES); ++i)
        EXPECT_EQ(mtime_of(dir / numbered("back/d", i, ".txt")), TIMES[i].utc()) << "entry " << i;
}

TEST(FileDates, AFilesTimeGoesIntoTheLibraryAndBack) {
    scratch_dir dir;
    write_file(dir / "k.lbr", with_directory_crc(pack_library(8, {})));
    std::string names;
    for (std::size_t i = 0; i < std::size(TIMES); ++i) {
        std::string name = numbered("f", i, ".txt");
        write_file(dir / name, numbered("file ", i, "\n"));
        struct timespec times[2] = {{TIMES[i].utc(), 0}, {TIMES[i].utc(), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
        names += " " + name;
    }
    run_result a = run_shell(dir.path, std::string(ZONE) + " \"$MOX\" a k" + names);
    ASSERT_EQ(a.status, 0) << a.out;
    std::vector<read_slot> slots = active_slots_of(read_file(dir / "k.lbr"));
    ASSERT_EQ(slots.size(), std::size(TIMES));
    for (std::size_t i = 0; i < std::size(TIMES); ++i) {
        SCOPED_TRACE(numbered("file ", i, ""));
        EXPECT_EQ(u16(slots[i].reserved, 4), TIMES[i].day_number());
        EXPECT_EQ(u16(slots[i].reserved, 8), TIMES[i].packed_time());
    }
    std::filesystem::create_directory(dir / "back");
    run_result x = run_shell(dir.path, std::string(ZONE) + " \"$MOXX\" extract -C back k.lbr");
    EXPECT_EQ(x.err, "");
    EXPECT_EQ(x.status, 0);
    for (std::size_t i = 0; i < std::size(TIMES); ++i)
        EXPECT_EQ(mtime_of(dir / numbered("back/f", i, ".txt")), TIMES[i].utc()) << "file " << i;
}

} // namespace
