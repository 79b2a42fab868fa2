// Writes that fail part way, as on a full disk, brought about by the file
// size limit with its signal ignored: the write fails with an error instead
// of ending the process. Each function reports its write error, and the
// library still holds every member it held before.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

namespace {

using names = std::vector<std::string>;

// Bytes that differ from block to block, so that a member shifted or mixed
// up with another cannot compare equal.
std::string data_of(char seed, std::size_t size) {
    return varied_bytes(uint32_t(seed), size, 1);
}

const std::string small = data_of('s', 1000);
const std::string big = data_of('b', 300000);
// A library past the 64 KiB limit of the reorganize cases.
const std::string large = data_of('l', 80000);

struct full_disk_case {
    std::string what;
    std::string library;                                    // "" for none
    std::vector<std::pair<std::string, std::string>> files; // beside the library
    std::string command;                                    // mox's arguments
    int limit_kib;
    std::string input;
    std::string out;
    names members; // what the library must still hold, in slot order
};

std::string cmd_line(const full_disk_case& c) {
    return "trap '' XFSZ; ulimit -f " + std::to_string(c.limit_kib) + " && exec \"$MOX\" " +
           c.command;
}

// Members of the test libraries, keyed by their display names.
std::string content_of(const std::string& name) {
    if (name == "small.dat") return small;
    if (name == "large.dat") return large;
    return data_of(name[0], 5000);
}

std::string library_of(const names& members) {
    std::vector<test_member> packed;
    for (const std::string& m : members) {
        std::string base = m.substr(0, m.find('.'));
        std::transform(base.begin(), base.end(), base.begin(), ::toupper);
        packed.push_back({fcb(base, "DAT"), content_of(m)});
    }
    return pack_library(8, packed);
}

std::vector<full_disk_case> cases() {
    std::string two = library_of({"small.dat", "old.dat"});
    std::string three = library_of({"small.dat", "old.dat", "large.dat"});
    std::string ragged = library_of({"large.dat"}) + "stray";
    return {
        {"add a file larger than the room left",
         two,
         {{"big.dat", big}},
         "a lib big.dat",
         64,
         "",
         "Adding new file big.dat\nMOX: fcopy: write error\n",
         {"small.dat", "old.dat"}},
        {"add two files, the second one does not fit",
         two,
         {{"new.dat", small}, {"big.dat", big}},
         "a lib new.dat big.dat",
         64,
         "",
         "Adding new file new.dat\nAdding new file big.dat\nMOX: fcopy: write error\n",
         {"small.dat", "old.dat"}},
        {"update a member with data that does not fit",
         two,
         {{"old.dat", big}},
         "a lib old.dat",
         64,
         "",
         "Updating existing file old.dat\nMOX: fcopy: write error\n",
         {"small.dat", "old.dat"}},
        {"add to a library that is not whole blocks, already at the limit",
         ragged,
         {{"new.dat", small}},
         "a lib new.dat",
         64,
         "",
         "Adding new file new.dat\nMOX: fcopy: write error\n",
         {"large.dat"}},
        {"new library whose directory does not fit",
         "",
         {{"new.dat", small}},
         "a lib new.dat",
         4,
         "256\n",
         "Number of slots to allocate: \nMOX: Can't write directory - library may be botched\n",
         {}},
        {"extract a member larger than the room",
         library_of({"small.dat", "large.dat"}),
         {},
         "e lib",
         64,
         "",
         "Extracting small.dat\nExtracting large.dat\nMOX: acopy: write error\n",
         {"small.dat", "large.dat"}},
        {"reorganize into a file that cannot hold the members",
         three,
         {},
         "r lib",
         64,
         "4\n",
         "Old library has 8 slots\nNumber of slots to allocate: \nCopying: SMALL   .DAT\n"
         "Copying: OLD     .DAT\nCopying: LARGE   .DAT\nMOX: acopy: write error\n",
         {"small.dat", "old.dat", "large.dat"}},
        {"reorganize into a file that cannot hold the directory",
         three,
         {},
         "r lib",
         4,
         "256\n",
         "Old library has 8 slots\nNumber of slots to allocate: \n"
         "MOX: Can't write directory - library may be botched\n",
         {"small.dat", "old.dat", "large.dat"}},
    };
}

// The library lists exactly these members and each one extracts byte for
// byte, in a directory of its own without any limit.
void expect_holds(const std::string& library, const names& members) {
    scratch_dir check;
    write_file(check / "lib.lbr", library);
    run_result e = run_mox(check.path, {"e", "lib"});
    std::string expected_out;
    for (const std::string& m : members) expected_out += "Extracting " + m + "\n";
    EXPECT_EQ(e.out, crlf(expected_out));
    EXPECT_EQ(e.status, 0);
    for (const std::string& m : members)
        EXPECT_EQ(read_file(check / m), padded(content_of(m))) << m;
}

TEST(FullDisk, EachFunctionReportsItsWriteErrorAndTheLibraryKeepsItsMembers) {
    for (const full_disk_case& c : cases()) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        if (!c.library.empty()) write_file(dir / "lib.lbr", c.library);
        for (const auto& [name, bytes] : c.files) write_file(dir / name, bytes);
        run_result r = run_shell(dir.path, cmd_line(c), c.input);
        EXPECT_EQ(r.out, crlf(c.out));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
        names left = dir_names(dir.path);
        EXPECT_EQ(std::count(left.begin(), left.end(), "lib.tmp"), 0);
        if (c.library.empty()) {
            // The run made the library and could not finish it: it is gone.
            EXPECT_EQ(std::count(left.begin(), left.end(), "lib.lbr"), 0);
            continue;
        }
        std::string now = read_file(dir / "lib.lbr");
        // Add may leave data behind the old end; the old bytes stay as they were.
        ASSERT_GE(now.size(), c.library.size());
        EXPECT_TRUE(now.compare(0, c.library.size(), c.library) == 0) << "old bytes changed";
        if (c.command[0] != 'a') {
            EXPECT_EQ(now.size(), c.library.size());
        }
        expect_holds(now, c.members);
    }
}

// After the limit is gone the same library takes the same file: the failed
// run left nothing in the way.
TEST(FullDisk, AFailedAddCanBeRepeatedOnceThereIsRoom) {
    scratch_dir dir;
    std::string library = library_of({"small.dat", "old.dat"});
    write_file(dir / "lib.lbr", library);
    write_file(dir / "big.dat", big);
    run_result full =
        run_shell(dir.path, "trap '' XFSZ; ulimit -f 64 && exec \"$MOX\" a lib big.dat");
    ASSERT_EQ(full.status, 1) << full.out;
    run_result again = run_mox(dir.path, {"a", "lib", "big.dat"});
    EXPECT_EQ(again.out, crlf("Adding new file big.dat\n"));
    EXPECT_EQ(again.status, 0);
    scratch_dir check;
    write_file(check / "lib.lbr", read_file(dir / "lib.lbr"));
    EXPECT_EQ(run_mox(check.path, {"e", "lib"}).out,
              crlf("Extracting small.dat\nExtracting old.dat\nExtracting big.dat\n"));
    EXPECT_EQ(read_file(check / "big.dat"), padded(big));
    EXPECT_EQ(read_file(check / "old.dat"), padded(content_of("old.dat")));
}

} // namespace
