// Reorganize killed outright at chosen system calls: whatever the moment,
// the library under its own name is whole, the old one or the new one.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace {

const std::string ANSWER = "32\n";

struct kill_fixture {
    std::string old_lib, new_lib;         // before and after a whole run
    std::string old_listing, new_listing; // what l prints for each
    std::vector<test_member> live;        // what e must give back
};

// About 4 MiB in 32 slots: members of many sizes with 0x1A bytes inside,
// some deleted and one replaced, so that a run has much to copy and
// changes the file.
kill_fixture make_fixture() {
    kill_fixture f;
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    std::vector<test_member> members;
    for (int i = 0; i < 26; ++i) {
        std::size_t size = 60000 + next() % 200000;
        std::string data(size, '\0');
        for (char& c : data) c = char(next() >> 16);
        char name[9];
        std::snprintf(name, sizeof name, "MEMBER%02d", i);
        members.push_back({fcb(name, "DAT"), data});
    }
    f.old_lib = pack_library(32, members);
    for (int slot : {3, 9, 17}) f.old_lib[std::size_t(slot) * 32] = char(0xFE);
    // Slot 5 updated: its new data appended, its old blocks left stale.
    std::string replacement = members[4].data.substr(1000) + "replaced";
    f.old_lib.replace(5 * 32 + 12, 2, le16(unsigned(f.old_lib.size() / 128)));
    f.old_lib.replace(5 * 32 + 14, 2, le16(unsigned(padded(replacement).size() / 128)));
    f.old_lib += padded(replacement);
    for (std::size_t i = 0; i < members.size(); ++i) {
        int slot = int(i) + 1;
        if (slot == 3 || slot == 9 || slot == 17) continue;
        f.live.push_back({members[i].stored, slot == 5 ? replacement : members[i].data});
    }
    return f;
}

// A run of "r lib" under strace, its trace thrown away.
std::string traced_reorganize(const std::string& options) {
    return strace_run("-f -o /dev/null " + options, "r lib");
}

// The library under its own name: old or new, byte for byte, listing and
// extracting every live member whole. Returns which one it is.
std::string check_library(const scratch_dir& dir, const kill_fixture& f) {
    std::string lib = read_file(dir / "lib.lbr");
    bool is_old = lib == f.old_lib, is_new = lib == f.new_lib;
    EXPECT_TRUE(is_old || is_new) << "library of " << lib.size() << " bytes is neither";
    if (!is_old && !is_new) return "neither";
    EXPECT_EQ(run_mox(dir.path, {"l", "lib"}).out, is_old ? f.old_listing : f.new_listing);
    scratch_dir out;
    run_result r = run_mox(out.path, {"e", dir / "lib.lbr"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir_names(out.path).size(), f.live.size());
    for (const test_member& m : f.live) {
        std::string name;
        for (char c : m.stored.substr(0, 8))
            if (c != ' ') name += char(std::tolower(c));
        name += ".dat";
        EXPECT_TRUE(read_file(out / name) == padded(m.data)) << name << " is not whole";
    }
    return is_old ? "old" : "new";
}

TEST(ReorganizeKill, KilledAtAnyPointLeavesTheOldOrTheNewLibrary) {
    std::string why;
    if (!strace_usable(why)) SKIP_WITHOUT_TOOL(why);
    kill_fixture f = make_fixture();
    ASSERT_GT(f.old_lib.size(), 3u << 20);

    // A whole run, traced, gives the new library and the number of writes.
    scratch_dir traces, dir;
    write_file(dir / "lib.lbr", f.old_lib);
    f.old_listing = run_mox(dir.path, {"l", "lib"}).out;
    run_result r = run_shell(
        dir.path, strace_run("-f -o '" + (traces / "writes") + "' -e trace=write,writev", "r lib"),
        ANSWER);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(dir_names(dir.path), std::vector<std::string>{"lib.lbr"});
    f.new_lib = read_file(dir / "lib.lbr");
    ASSERT_LT(f.new_lib.size(), f.old_lib.size());
    f.new_listing = run_mox(dir.path, {"l", "lib"}).out;
    const int writes = count_of(read_file(traces / "writes"), " write(");
    const int gathered = count_of(read_file(traces / "writes"), " writev(");
    // A message for each of the 23 live members and the directory twice;
    // the members' bytes in writes of their own or gathered several to a
    // write: the trace saw the whole run.
    ASSERT_GT(writes, 25);
    ASSERT_GT(writes + gathered, 25 + 3);
    EXPECT_EQ(check_library(dir, f), "new");

    std::vector<std::pair<const char*, int>> kill_at;
    for (int n = 1; n <= 6; ++n) kill_at.push_back({"write", n});
    for (int n = 7; n < writes - 6; n += std::max(1, (writes - 12) / 32))
        kill_at.push_back({"write", n});
    for (int n = writes - 5; n <= writes; ++n) kill_at.push_back({"write", n});
    for (int n = 1; n <= gathered; ++n) kill_at.push_back({"writev", n});

    bool leftover_refused = false;
    for (auto [call, n] : kill_at) {
        SCOPED_TRACE(std::string("killed at ") + call + " " + std::to_string(n) + " of " +
                     std::to_string(call == std::string("write") ? writes : gathered));
        write_file(dir / "lib.lbr", f.old_lib);
        r = run_shell(dir.path,
                      traced_reorganize(std::string("-e inject=") + call +
                                        ":signal=KILL:when=" + std::to_string(n)),
                      ANSWER);
        EXPECT_EQ(r.status, 128 + 9);
        // Every write comes before the replace.
        EXPECT_EQ(check_library(dir, f), "old");
        std::vector<std::string> left = dir_names(dir.path);
        if (left.size() == 2) {
            EXPECT_EQ(left, (std::vector<std::string>{"lib.lbr", "lib.tmp"}));
            if (!leftover_refused) {
                // The next run does not build over a leftover it cannot trust.
                run_result again = run_mox(dir.path, {"r", "lib"}, ANSWER);
                EXPECT_EQ(again.out, "MOX: lib.tmp already exists - remove or rename it, then "
                                     "run again\r\n");
                EXPECT_EQ(again.status, 1);
                EXPECT_EQ(check_library(dir, f), "old");
                leftover_refused = true;
            }
            unlink((dir / "lib.tmp").c_str());
        } else {
            EXPECT_EQ(left, std::vector<std::string>{"lib.lbr"});
        }
    }
    EXPECT_TRUE(leftover_refused);

    // Around the replace itself: before the data is durable, at the rename,
    // and once the new name is being made durable.
    struct call_case {
        std::string inject;
        std::string version;
    };
    for (const call_case& c : std::vector<call_case>{{"fsync:signal=KILL:when=1", "old"},
                                                     {"/^rename:signal=KILL:when=1", "old"},
                                                     {"fsync:signal=KILL:when=2", "new"}}) {
        SCOPED_TRACE(c.inject);
        write_file(dir / "lib.lbr", f.old_lib);
        r = run_shell(dir.path, traced_reorganize("-e inject=" + c.inject), ANSWER);
        EXPECT_EQ(r.status, 128 + 9);
        EXPECT_EQ(check_library(dir, f), c.version);
        unlink((dir / "lib.tmp").c_str());
    }
}

TEST(ReorganizeKill, FailedSyncOrReplaceIsReportedAndTheOldLibraryStands) {
    std::string why;
    if (!strace_usable(why)) SKIP_WITHOUT_TOOL(why);
    const std::string old_lib =
        pack_library(8, {{fcb("A", "TXT"), "aaa"}, {fcb("B", "TXT"), std::string(500, 'b')}});
    const std::string new_lib =
        pack_library(4, {{fcb("A", "TXT"), "aaa"}, {fcb("B", "TXT"), std::string(500, 'b')}});
    const std::string copied = "Old library has 8 slots\r\nNumber of slots to allocate: \r\n"
                               "Copying: A       .TXT\r\nCopying: B       .TXT\r\n";
    struct failure {
        const char* inject;
        std::string reported; // after the copying
        std::string left;     // the library under its name afterwards
    };
    const failure failures[] = {
        // The data never reached the disk: nothing of this run may stay.
        {"fsync:error=EIO:when=1", "MOX: can't write lib.tmp to disk\r\n", old_lib},
        // The old library stands as it was, and nothing else does.
        {"/^rename:error=EACCES", "MOX: can't replace lib.lbr - library not updated\r\n", old_lib},
        // Replaced, but the directory that records it was not synced: the
        // new library is there, and the run says it may not last.
        {"fsync:error=EIO:when=2",
         "MOX: lib.lbr is replaced, but the replacement may not be on disk yet\r\n", new_lib},
    };
    for (const failure& f : failures) {
        SCOPED_TRACE(f.inject);
        scratch_dir dir;
        write_file(dir / "lib.lbr", old_lib);
        run_result r =
            run_shell(dir.path, traced_reorganize(std::string("-e inject=") + f.inject), "4\n");
        EXPECT_EQ(r.out, copied + f.reported);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(dir / "lib.lbr"), f.left);
        EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"lib.lbr"});
    }
}

} // namespace
