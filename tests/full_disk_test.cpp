// Writes that fail part way: by the file size limit with its signal
// ignored, so that the write fails with an error instead of ending the
// process, and on a full disk (a small file system of its own, where the
// host lets a test mount one). Each function reports its write error, the
// library is byte for byte as it was, and an extract leaves no part of a
// file: a file that it would have replaced stays as it was.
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
    std::string command;                                    // mox's arguments, or moxx's
    int limit_kib;
    std::string input;
    std::string out;
    names members; // what the library must still hold, in slot order
    // Of moxx: standard error after "moxx: lib.lbr: ", the host's reason
    // left out; standard output names only the files written. Of an
    // extract: the files that it made whole.
    std::string err = "";
    names made = {};
    // Full only by the size limit: a full disk would take the little it needs.
    bool limit_only = false;
};

bool of_moxx(const full_disk_case& c) {
    return c.command.rfind("extract", 0) == 0;
}

bool extracts(const full_disk_case& c) {
    return of_moxx(c) || c.command.rfind("e ", 0) == 0;
}

std::string program_line(const full_disk_case& c) {
    return (of_moxx(c) ? "\"$MOXX\" " : "\"$MOX\" ") + c.command;
}

std::string cmd_line(const full_disk_case& c) {
    return "trap '' XFSZ; ulimit -f " + std::to_string(c.limit_kib) + " && exec " + program_line(c);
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
         {"large.dat"},
         "",
         {},
         true},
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
         {"small.dat", "large.dat"},
         "",
         {"small.dat"}},
        {"extract over existing files, a member larger than the room",
         library_of({"small.dat", "large.dat"}),
         {{"small.dat", "the old small.dat"}, {"large.dat", "the old large.dat"}},
         "e lib",
         64,
         "",
         "Extracting small.dat\nExtracting large.dat\nMOX: acopy: write error\n",
         {"small.dat", "large.dat"},
         "",
         {"small.dat"}},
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
         "MOX: Can't write directory - library not updated\n",
         {"small.dat", "old.dat", "large.dat"}},
        {"moxx extract: a member larger than the room",
         library_of({"small.dat", "large.dat"}),
         {},
         "extract lib.lbr",
         64,
         "",
         "small.dat\n",
         {"small.dat", "large.dat"},
         "large.dat: can't write large.dat: ",
         {"small.dat"}},
        {"moxx extract over existing files: a member larger than the room",
         library_of({"large.dat", "small.dat"}),
         {{"small.dat", "the old small.dat"}, {"large.dat", "the old large.dat"}},
         "extract --overwrite lib.lbr",
         64,
         "",
         "small.dat\n",
         {"large.dat", "small.dat"},
         "large.dat: can't write large.dat: ",
         {"small.dat"}},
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

// What a run under a limit left: its messages, the library byte for byte as
// before (none when the run made it), no temporary file, and of moxx's
// outputs only whole files.
void expect_left_as_before(const full_disk_case& c, const run_result& r, const std::string& dir,
                           const std::string& reason) {
    EXPECT_EQ(r.out, of_moxx(c) ? c.out : crlf(c.out));
    EXPECT_EQ(r.err, c.err.empty() ? "" : "moxx: lib.lbr: " + c.err + reason + "\n");
    EXPECT_EQ(r.status, 1);
    names left = dir_names(dir);
    EXPECT_EQ(std::count(left.begin(), left.end(), "lib.tmp"), 0);
    if (extracts(c)) {
        names expected{"lib.lbr"};
        for (const std::string& name : c.made) expected.push_back(name);
        for (const auto& [name, bytes] : c.files) expected.push_back(name);
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(left, expected);
        for (const std::string& name : c.made)
            EXPECT_EQ(read_file(dir + "/" + name), padded(content_of(name))) << name;
        for (const auto& [name, bytes] : c.files)
            if (std::count(c.made.begin(), c.made.end(), name) == 0) {
                EXPECT_TRUE(read_file(dir + "/" + name) == bytes) << name << " changed";
            }
    }
    if (c.library.empty()) {
        // The run made the library and could not finish it: it is gone.
        EXPECT_EQ(std::count(left.begin(), left.end(), "lib.lbr"), 0);
        return;
    }
    EXPECT_TRUE(read_file(dir + "/lib.lbr") == c.library) << "library changed";
    expect_holds(c.library, c.members);
}

TEST(FullDisk, EachFunctionReportsItsWriteErrorAndTheLibraryKeepsItsMembers) {
    for (const full_disk_case& c : cases()) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        if (!c.library.empty()) write_file(dir / "lib.lbr", c.library);
        for (const auto& [name, bytes] : c.files) write_file(dir / name, bytes);
        run_result r = run_shell(dir.path, cmd_line(c), c.input);
        expect_left_as_before(c, r, dir.path, "File too large");
    }
}

// The same on a file system that is full: a few KiB left beside the files.
TEST(FullDisk, OnAFullFileSystemTheSameHolds) {
    scratch_dir probe;
    if (run_shell(probe.path, "mkdir m && unshare -rm sh -c 'mount -t tmpfs -o size=1m tmpfs m'")
            .status != 0)
        GTEST_SKIP() << "no file system of its own can be mounted here (unshare -rm, tmpfs)";
    for (const full_disk_case& c : cases()) {
        // A run that makes its library has nothing to keep.
        if (c.library.empty() || c.limit_only) continue;
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        ASSERT_EQ(mkdir((dir / "in").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir / "disk").c_str(), 0755), 0);
        write_file(dir / "in/lib.lbr", c.library);
        for (const auto& [name, bytes] : c.files) write_file(dir / ("in/" + name), bytes);
        // The files go onto a file system of 4 MiB that a filler then fills
        // up to the limit of the case; afterwards what is there comes back
        // into "in" for the checks.
        std::string script =
            "mount -t tmpfs -o size=4m tmpfs disk || exit 99; cp -a in/. disk/ && cd disk && "
            "free=$(df -k --output=avail . | tail -1) && "
            "head -c $(( (free - " +
            std::to_string(c.limit_kib) + ") * 1024 )) /dev/zero > .filler; " + program_line(c) +
            "; s=$?; rm -f .filler; cd .. && rm -rf in && mkdir in && cp -a disk/. in/; "
            "exit $s";
        run_result r = run_shell(dir.path, "unshare -rm sh -c '" + script + "'", c.input);
        ASSERT_NE(r.status, 99) << r.err;
        expect_left_as_before(c, r, dir / "in", "No space left on device");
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
