// Add killed outright, or refused a write as on a full disk, at chosen write
// calls while it updates and adds several large files: whatever the moment,
// the library lists cleanly and every member it held comes back whole, in
// its old version or, for a member that the run updated, in its new one.
#include <gtest/gtest.h>

#include <map>

#include "harness.h"

namespace {

using names = std::vector<std::string>;

constexpr std::size_t DIRECTORY_BYTES = 8 * 32;

struct add_fixture {
    std::string old_lib, new_lib;
    std::string old_listing, new_listing;
    std::map<std::string, std::string> old_members, new_members; // display name -> data
    std::map<std::string, std::string> files;                    // what the run adds
};

// Four members in eight slots, with a few stray bytes behind the last one,
// as real libraries have; the run updates two of them and adds two more.
add_fixture make_fixture() {
    add_fixture f;
    f.old_members = {{"a.dat", varied_bytes(1, 200000, 0)},
                     {"b.dat", varied_bytes(2, 150000, 0)},
                     {"c.dat", varied_bytes(3, 250000, 0)},
                     {"d.dat", varied_bytes(4, 100000, 0)}};
    std::vector<test_member> packed;
    for (const auto& [name, data] : f.old_members)
        packed.push_back({fcb(name.substr(0, 1), "DAT"), data});
    f.old_lib = pack_library(8, packed) + "stray";
    f.files = {{"b.dat", varied_bytes(5, 180000, 0)},
               {"d.dat", varied_bytes(6, 1300000, 0)}, // two copy passes
               {"e.dat", varied_bytes(7, 220000, 0)},
               {"f.dat", varied_bytes(8, 90000, 0)}};
    f.new_members = f.old_members;
    for (const auto& [name, data] : f.files) f.new_members[name] = data;
    return f;
}

const std::string add_args = "a lib b.dat d.dat e.dat f.dat";

// A run of add_args under strace, its trace thrown away.
std::string traced_add(const std::string& options) {
    return strace_run("-f -o /dev/null " + options, add_args);
}

void set_up(const scratch_dir& dir, const add_fixture& f) {
    write_file(dir / "lib.lbr", f.old_lib);
    for (const auto& [name, data] : f.files) write_file(dir / name, data);
}

// Extract gives back exactly these members, byte for byte.
void expect_members(const scratch_dir& dir, const std::map<std::string, std::string>& members) {
    scratch_dir out;
    run_result e = run_mox(out.path, {"e", dir / "lib.lbr"});
    EXPECT_EQ(e.status, 0) << e.out;
    names expected;
    for (const auto& [name, data] : members) {
        expected.push_back(name);
        EXPECT_TRUE(read_file(out / name) == padded(data)) << name << " is not whole";
    }
    EXPECT_EQ(dir_names(out.path), expected);
}

// The library after a broken run: the old bytes are all still in place but
// for the directory, which is the old one or the new one as a whole; it
// lists as that one does, and every member extracts byte for byte in the
// version that directory names. Returns "old" or "new".
std::string check_library(const scratch_dir& dir, const add_fixture& f) {
    std::string lib = read_file(dir / "lib.lbr");
    EXPECT_GE(lib.size(), f.old_lib.size());
    EXPECT_TRUE(lib.compare(DIRECTORY_BYTES, f.old_lib.size() - DIRECTORY_BYTES, f.old_lib,
                            DIRECTORY_BYTES) == 0)
        << "data of the old library changed";
    std::string directory = lib.substr(0, DIRECTORY_BYTES);
    bool is_old = directory == f.old_lib.substr(0, DIRECTORY_BYTES);
    bool is_new = directory == f.new_lib.substr(0, DIRECTORY_BYTES);
    EXPECT_TRUE(is_old || is_new) << "the directory is neither the old nor the new one";
    if (!is_old && !is_new) return "neither";

    run_result l = run_mox(dir.path, {"l", "lib"});
    EXPECT_EQ(l.out, is_old ? f.old_listing : f.new_listing);
    EXPECT_EQ(l.status, 0);
    expect_members(dir, is_old ? f.old_members : f.new_members);
    return is_old ? "old" : "new";
}

// A whole traced run: the new library, its listing and the number of writes.
int whole_run(add_fixture& f) {
    scratch_dir traces, dir;
    set_up(dir, f);
    f.old_listing = run_mox(dir.path, {"l", "lib"}).out;
    run_result r = run_shell(
        dir.path, strace_run("-f -o '" + (traces / "writes") + "' -e trace=write", add_args));
    EXPECT_EQ(r.out, crlf("Updating existing file b.dat\nUpdating existing file d.dat\n"
                          "Adding new file e.dat\nAdding new file f.dat\n"));
    EXPECT_EQ(r.status, 0);
    f.new_lib = read_file(dir / "lib.lbr");
    f.new_listing = run_mox(dir.path, {"l", "lib"}).out;
    EXPECT_EQ(check_library(dir, f), "new");
    return count_of(read_file(traces / "writes"), " write(");
}

TEST(AddKill, KilledAtAnyWriteKeepsEveryMemberWhole) {
    std::string why;
    if (!strace_usable(why)) SKIP_WITHOUT_TOOL(why);
    add_fixture f = make_fixture();
    // A write for each message, for each pass of up to 1 MiB of a file and for
    // the directory: the trace saw the whole run.
    const int writes = whole_run(f);
    ASSERT_GT(writes, 10);

    std::map<std::string, int> seen;
    for (int n = 1; n <= writes; ++n) {
        SCOPED_TRACE("killed at write " + std::to_string(n) + " of " + std::to_string(writes));
        scratch_dir dir;
        set_up(dir, f);
        run_result r = run_shell(
            dir.path, traced_add("-e inject=write:signal=KILL:when=" + std::to_string(n)));
        EXPECT_EQ(r.status, 128 + 9);
        std::string version = check_library(dir, f);
        ++seen[version];
        // The run can be made again on what the broken one left; the data
        // left behind by the broken run stays unreachable.
        if (n % 8 == 4) {
            run_result again = run_shell(dir.path, "\"$MOX\" " + add_args);
            EXPECT_EQ(again.status, 0) << again.out;
            EXPECT_EQ(run_mox(dir.path, {"l", "lib"}).status, 0);
            expect_members(dir, f.new_members);
        }
    }
    // The directory is the last write of the run, and a process killed at a
    // write never makes it: every kill leaves the old directory.
    EXPECT_EQ(seen["old"], writes);
}

TEST(AddKill, AFailedWriteEndsTheRunWithTheOldDirectory) {
    std::string why;
    if (!strace_usable(why)) SKIP_WITHOUT_TOOL(why);
    add_fixture f = make_fixture();
    // A write for each message, for each pass of up to 1 MiB of a file and for
    // the directory: the trace saw the whole run.
    const int writes = whole_run(f);
    ASSERT_GT(writes, 10);

    int data_failures = 0, directory_failures = 0, console_failures = 0;
    for (int n = 1; n <= writes; ++n) {
        SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) +
                     " fails with ENOSPC");
        scratch_dir dir;
        set_up(dir, f);
        run_result r = run_shell(
            dir.path, traced_add("-e inject=write:error=ENOSPC:when=" + std::to_string(n)));
        std::string version = check_library(dir, f);
        bool data = r.out.find("MOX: fcopy: write error\r\n") != std::string::npos;
        bool directory = r.out.find("MOX: Can't write directory - library may be botched\r\n") !=
                         std::string::npos;
        data_failures += data;
        directory_failures += directory;
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(version, "old") << r.out;
        if (data || directory) {
            EXPECT_EQ(r.err, "");
        } else {
            // The refused write was console text: the console cannot say it.
            ++console_failures;
            EXPECT_EQ(r.err, "MOX: can't write to standard output: No space left on device\n");
        }
    }
    // Each file's data fail at least once, the larger ones at each pass.
    EXPECT_GE(data_failures, 6);
    EXPECT_EQ(directory_failures, 1);
    EXPECT_EQ(console_failures, 4);
}

} // namespace
