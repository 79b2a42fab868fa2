// Every file out is whole or absent, nothing outside the output directory
// is touched, and a hostile library costs what its size allows: end to end
// with the real binaries, against links, signals, terminals, other users'
// files and crafted libraries.
#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace {

using names = std::vector<std::string>;

const std::string readme_data = padded("the member's own text\r\n");

// One member, README.TXT.
std::string readme_library() {
    return pack_library(4, {{fcb("README", "TXT"), "the member's own text\r\n"}});
}

// The names in `dir` that a run of moxx leaves as temporary files.
names temporaries_in(const std::string& dir) {
    names found;
    for (const std::string& name : dir_names(dir))
        if (name.rfind(".mox-", 0) == 0) found.push_back(name);
    return found;
}

// A hard link in the output directory to a file outside it: the name is
// replaced with --overwrite, never written through, and refused without.
TEST(SafeOutput, AHardLinkInTheDirectoryIsReplacedNeverWrittenThrough) {
    struct row {
        bool overwrite;
        int status;
        std::string out, err;
        bool replaced;
    };
    const row rows[] = {
        {false, 1, "",
         "moxx: t.lbr: readme.txt: readme.txt exists (--overwrite replaces it), not extracted\n"
         "moxx: 0 written, 1 exists (--overwrite replaces it)\n",
         false},
        {true, 0, "readme.txt\n", "", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.overwrite ? "--overwrite" : "without --overwrite");
        scratch_dir dir;
        write_file(dir / "t.lbr", readme_library());
        write_file(dir / "outside.txt", "outside, never to change\n");
        ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
        ASSERT_EQ(link((dir / "outside.txt").c_str(), (dir / "out/readme.txt").c_str()), 0);
        std::vector<std::string> args{"extract", "-C", "out"};
        if (r.overwrite) args.push_back("--overwrite");
        args.push_back("t.lbr");
        run_result x = run_moxx(dir.path, args);
        EXPECT_EQ(x.status, r.status);
        EXPECT_EQ(x.out, r.out);
        EXPECT_EQ(x.err, r.err);
        EXPECT_EQ(read_file(dir / "outside.txt"), "outside, never to change\n");
        struct stat st;
        ASSERT_EQ(stat((dir / "outside.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, r.replaced ? 1u : 2u);
        EXPECT_EQ(read_file(dir / "out/readme.txt"),
                  r.replaced ? readme_data : "outside, never to change\n");
        EXPECT_EQ(dir_names(dir / "out"), names{"readme.txt"});
    }
}

// A signal while a member is written: the ending signals leave nothing of
// it; SIGKILL, which no program can catch, leaves the temporary file, which
// the next run names and steps around.
TEST(SafeOutput, ASignalDuringExtractLeavesNoPartOfAFile) {
    std::string why;
    if (!strace_usable(why)) SKIP_WITHOUT_TOOL(why);
    const std::string lib = pack_library(4, {{fcb("ONE", "DAT"), varied_bytes(1, 5000, 3)},
                                             {fcb("TWO", "DAT"), varied_bytes(2, 7000, 3)}});
    // Which write of the run is the first into the temporary file.
    int first_file_write = 0;
    {
        scratch_dir dir;
        write_file(dir / "l.lbr", lib);
        ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
        ASSERT_EQ(run_shell(dir.path,
                            strace_moxx("-o trace -e trace=openat,write", "extract -C out l.lbr"))
                      .status,
                  0);
        std::vector<int> into_file = writes_into(read_file(dir / "trace"), ".mox-");
        ASSERT_FALSE(into_file.empty()) << read_file(dir / "trace");
        first_file_write = into_file[0];
    }
    struct row {
        std::string signal;
        int status;
        bool temporary_left;
    };
    const row rows[] = {{"INT", 128 + 2, false},
                        {"TERM", 128 + 15, false},
                        {"HUP", 128 + 1, false},
                        {"KILL", 128 + 9, true}};
    for (const row& r : rows) {
        SCOPED_TRACE("SIG" + r.signal);
        scratch_dir dir;
        write_file(dir / "l.lbr", lib);
        ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
        run_result x =
            run_shell(dir.path, strace_moxx("-o /dev/null -e inject=write:signal=" + r.signal +
                                                ":when=" + std::to_string(first_file_write),
                                            "extract -C out l.lbr"));
        EXPECT_EQ(x.status, r.status);
        EXPECT_EQ(x.out, "") << "a file that was not written is named";
        EXPECT_EQ(x.err, "");
        names left = dir_names(dir / "out");
        EXPECT_EQ(left, temporaries_in(dir / "out")) << "an output file is there";
        EXPECT_EQ(left.size(), r.temporary_left ? 1u : 0u);
        EXPECT_EQ(read_file(dir / "l.lbr"), lib);
        if (!r.temporary_left) continue;
        // The next run names what is left and extracts as if it were not there.
        run_result again = run_moxx(dir.path, {"extract", "-C", "out", "l.lbr"});
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.out, "one.dat\ntwo.dat\n");
        EXPECT_EQ(again.err, "moxx: out/" + left[0] +
                                 ": leftover temporary file of a run that was ended early, "
                                 "remove it\n");
        EXPECT_EQ(read_file(dir / "out/one.dat"), padded(varied_bytes(1, 5000, 3)));
        EXPECT_EQ(read_file(dir / "out/two.dat"), padded(varied_bytes(2, 7000, 3)));
    }
}

// Bytes of a name that a terminal would take as commands: shown as '?' on
// a terminal, as they are through a pipe, in both programs.
TEST(SafeOutput, ControlBytesOfNamesReachNoTerminal) {
    if (run_shell("/", "command -v script").status != 0)
        SKIP_WITHOUT_TOOL("no script(1) to give the run a terminal");
    // A stored name that sets the window's title (and holds a control byte
    // of the upper half), and a squeezed member's original name that clears
    // the screen.
    std::string squeezed = std::string("\x76\xff\0\0\x1b[2Jclear.txt\0", 17) + le16(1) +
                           le16(unsigned(-257) & 0xFFFF) + le16(unsigned(-257) & 0xFFFF) +
                           std::string(1, '\0');
    std::string lib = pack_library(
        4, {{std::string("\x1b]0;X\x07\x9b TXT", 11), "text\r\n"}, {fcb("SQ", "TQT"), squeezed}});
    lib[32 + 16] = 1; // a wrong CRC, so that test names the member
    const char* commands[] = {
        "\"$MOXX\" list l.lbr",        "\"$MOXX\" test l.lbr", "\"$MOXX\" extract -C out l.lbr",
        "\"$MOXX\" list --json l.lbr", "\"$MOX\" l l",         "\"$MOX\" e l",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        auto run_in = [&](bool terminal) {
            scratch_dir dir;
            write_file(dir / "l.lbr", lib);
            EXPECT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
            std::string line = std::string(command) + " 2>&1";
            if (terminal) line = "script -qec '" + std::string(command) + "' /dev/null";
            run_result r = run_shell(dir.path, line);
            // The terminal turns each LF into CR LF.
            std::string text;
            for (char c : r.out)
                if (c != '\r') text += c;
            return text;
        };
        std::string piped = run_in(false), shown = run_in(true);
        std::string expected = piped;
        // JSON escapes them itself; elsewhere each control byte is '?'.
        if (std::string(command).find("--json") == std::string::npos) {
            EXPECT_NE(piped.find('\x1b'), std::string::npos)
                << "the pipe gets the bytes as they are";
            for (char& c : expected)
                if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') ||
                    (static_cast<unsigned char>(c) >= 0x7F &&
                     static_cast<unsigned char>(c) <= 0x9F))
                    c = '?';
        }
        EXPECT_EQ(shown, expected);
    }
}

// A replacement (mox r, moxx stamp) as root of another user's library keeps
// its owner, group and mode.
TEST(SafeOutput, AReplacementKeepsTheOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the library to another user";
    struct row {
        std::string command, input;
    };
    const row rows[] = {{"\"$MOX\" r lib", "8\n"}, {"\"$MOXX\" stamp lib.lbr", ""}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.command);
        scratch_dir dir;
        write_file(dir / "lib.lbr", pack_library(8, {{fcb("A", "TXT"), "some text\r\n"}}));
        ASSERT_EQ(chown((dir / "lib.lbr").c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod((dir / "lib.lbr").c_str(), 0640), 0);
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0); // for the owner's run below
        run_result x = run_shell(dir.path, r.command, r.input);
        EXPECT_EQ(x.status, 0) << x.out << x.err;
        struct stat st;
        ASSERT_EQ(stat((dir / "lib.lbr").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // The owner can read it.
        if (run_shell("/", "command -v setpriv").status != 0) {
            // Where CI provides setpriv, its absence is a failure, not a pass.
            if (tools_required())
                ADD_FAILURE() << "MOX_REQUIRE_TOOLS is set, but setpriv is missing";
            continue;
        }
        run_result read = run_shell(dir.path, "setpriv --reuid=65534 --regid=65534 "
                                              "--clear-groups \"$MOXX\" test lib.lbr");
        EXPECT_EQ(read.status, 0) << read.err;
    }
}

// Squeezed data of 'A' and `repeats` repeats of 254 more: 1 + 254 x repeats
// bytes, four bits a repeat.
std::string squeezed_repeats(std::size_t repeats, const std::string& name) {
    // Node 0: (node 1, node 2); node 1: (0x90, 0xFF); node 2: ('A', stop).
    auto leaf = [](int symbol) { return le16(unsigned(-(symbol + 1)) & 0xFFFF); };
    std::string tree = le16(3) + le16(1) + le16(2) + leaf(0x90) + leaf(0xFF) + leaf('A') +
                       le16(unsigned(-257) & 0xFFFF);
    std::string bits = "10";
    for (std::size_t i = 0; i < repeats; ++i) bits += "0001";
    bits += "11";
    std::string data;
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        unsigned char byte = 0;
        for (std::size_t b = 0; b < 8 && i + b < bits.size(); ++b)
            if (bits[i + b] == '1') byte = static_cast<unsigned char>(byte | 1 << b);
        data += char(byte);
    }
    unsigned sum = unsigned(('A' * (1 + 254 * uint64_t(repeats))) & 0xFFFF);
    std::string member("\x76\xff");
    member += le16(sum);
    member += name;
    member += '\0';
    return member + tree + data;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint64_t bytes_in(const std::string& dir) {
    uint64_t total = 0;
    for (const std::string& name : dir_names(dir)) total += read_file(dir + "/" + name).size();
    return total;
}

// Crafted libraries cost what their size allows: each stored extent is
// taken once, and the output, the CRC checks and the decoding stay within
// 16 times the library's size and 64 MiB.
TEST(SafeOutput, CraftedLibrariesStayWithinTheirBounds) {
    constexpr uint64_t CAP = uint64_t(64) << 20;
    const std::string long_extent = varied_bytes(5, 65535 * 128, 9);
    struct row {
        std::string what;
        std::function<std::string()> library;
        std::string command;
        int status;
        uint64_t most_output; // bytes the output directory may hold
        std::string err_has;  // a line that standard error holds
        double most_seconds;
    };
    auto at_cap = [](int members, std::size_t repeats) {
        std::vector<test_member> list;
        for (int i = 0; i < members; ++i) {
            std::string number = std::to_string(i);
            list.push_back({fcb(std::string(1, 'S') + number, "DQT"),
                            squeezed_repeats(repeats, std::string(1, 's') + number + ".dat")});
        }
        return pack_library((members + 4) / 4 * 4, list);
    };
    // 264208 repeats make 67108833 bytes, within the cap; one more passes it.
    const row rows[] = {
        {"262139 entries on one extent of 65535 blocks (a 16 MiB library)",
         [&] { return entries_on_one_extent(262140, 262139, long_extent, 0x1234); },
         "\"$MOXX\" extract -C out l.lbr", 1, 65535 * 128,
         "moxx: l.lbr: m1.dat: overlaps m0.dat, not extracted", 20},
        {"the same listed",
         [&] { return entries_on_one_extent(262140, 262139, long_extent, 0x1234); },
         "\"$MOXX\" list l.lbr >/dev/null", 0, 0, "", 20},
        {"the same tested",
         [&] { return entries_on_one_extent(262140, 262139, long_extent, 0x1234); },
         "\"$MOXX\" test l.lbr >/dev/null", 1, 0, "", 20},
        {"the same stamped", [&] { return entries_on_one_extent(262140, 262139, long_extent); },
         "\"$MOXX\" stamp l.lbr >/dev/null", 1, 0, "", 20},
        {"999 entries on one squeezed member of 16 MiB",
         [&] { return entries_on_one_extent(1000, 999, squeezed_repeats(66052, "big.dat")); },
         "\"$MOXX\" extract -C out l.lbr", 1, 1 + 254 * 66052,
         "moxx: l.lbr: m998.dat: overlaps m0.dat, not extracted", 10},
        {"the same converted",
         [&] { return entries_on_one_extent(1000, 999, squeezed_repeats(66052, "big.dat")); },
         "\"$MOXX\" convert l.lbr out/l.tar", 1, 1 + 254 * 66052 + 4096,
         "moxx: l.lbr: m998.dat: overlaps m0.dat, left out", 10},
        {"the same tested",
         [&] { return entries_on_one_extent(1000, 999, squeezed_repeats(66052, "big.dat")); },
         "\"$MOXX\" test l.lbr >/dev/null", 1, 0, "", 5},
        {"255 squeezed members that each pass the cap", [&] { return at_cap(255, 264209); },
         "\"$MOXX\" extract -C out l.lbr", 1, 255 * 133000, "spent, extraction stopped", 20},
        {"the same tested", [&] { return at_cap(255, 264209); }, "\"$MOXX\" test l.lbr >/dev/null",
         1, 0, "", 20},
        {"8 squeezed members at the cap: the output bound stops the run",
         [&] { return at_cap(8, 264208); }, "\"$MOXX\" extract -C out l.lbr", 1,
         16 * 8 * 133000 + CAP, "extraction stopped", 20},
        // mox extracts every entry, within the same bound on its output.
        {"mox: 255 entries on one extent of 512 blocks",
         [&] { return entries_on_one_extent(256, 255, long_extent.substr(0, 512 * 128)); },
         "cd out && \"$MOX\" e ../l.lbr", 0, 255 * 512 * 128, "", 20},
        {"mox: 255 entries on one extent of 65535 blocks",
         [&] { return entries_on_one_extent(256, 255, long_extent); },
         "cd out && \"$MOX\" e ../l.lbr | grep -c \"output would pass 16 times\" >&2", 0,
         16 * (65535 + 64) * 128 + CAP, "231", 20},
        {"mox: the same printed", [&] { return entries_on_one_extent(256, 255, long_extent); },
         "\"$MOX\" p l.lbr | grep -ac \"output would pass 16 times\" >&2", 0, 0, "231", 20},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scratch_dir dir;
        std::string lib = r.library();
        write_file(dir / "l.lbr", lib);
        ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
        auto start = std::chrono::steady_clock::now();
        run_result x = run_shell(dir.path, r.command);
        double took = seconds_since(start);
        EXPECT_EQ(x.status, r.status) << x.err.substr(0, 2000);
        EXPECT_LT(took, r.most_seconds);
        uint64_t written = bytes_in(dir / "out");
        EXPECT_LE(written, r.most_output);
        EXPECT_LE(written, 16 * uint64_t(lib.size()) + CAP);
        if (!r.err_has.empty()) {
            EXPECT_NE(x.err.find(r.err_has), std::string::npos) << x.err.substr(0, 2000);
        }
        std::cout << "[ bound    ] " << r.what << ": " << took << " s, " << written
                  << " bytes written, library " << lib.size() << " bytes" << std::endl;
    }
}

} // namespace

namespace {

// A write that fails in mox a: the library is cut back to its old length,
// or, where that fails too, the run says so and the old directory stands.
TEST(SafeOutput, AFailedAddLeavesTheLibraryAsItWasOrSaysWhy) {
    const std::string old_library = pack_library(8, {{fcb("OLD", "DAT"), "old data\r\n"}});
    // Written in passes: the first one reaches the library, the second fails.
    const std::string big = varied_bytes(7, 1500000, 5);
    struct row {
        std::string fault;
        std::string out;
        bool kept; // the library byte for byte as before
    };
    const row rows[] = {
        {"write:3:ENOSPC", "Adding new file big.dat\nMOX: fcopy: write error\n", true},
        {"write:3:ENOSPC,truncate:1:EIO",
         "Adding new file big.dat\nMOX: fcopy: write error\n"
         "MOX: can't cut lib.lbr back to its old length - the data of this run stay in it, "
         "unreferenced\n",
         false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.fault);
        scratch_dir dir;
        write_file(dir / "lib.lbr", old_library);
        write_file(dir / "big.dat", big);
        run_result x = run_program(dir.path, {"/usr/bin/env", "MOX_FAULT=" + r.fault,
                                              faults_binary_path(), "a", "lib", "big.dat"});
        EXPECT_EQ(x.status, 1);
        EXPECT_EQ(x.out, crlf(r.out));
        std::string now = read_file(dir / "lib.lbr");
        if (r.kept) {
            EXPECT_TRUE(now == old_library) << "library changed";
            continue;
        }
        // The old directory and members, the run's data behind them.
        ASSERT_GT(now.size(), old_library.size());
        EXPECT_EQ(now.substr(0, old_library.size()), old_library);
    }
}

} // namespace

namespace {

// A file that takes the name while the member is being written is never
// replaced without --overwrite: by a rename that does not replace, and,
// where the file system lacks it, by a link and an unlink.
TEST(SafeOutput, AFileThatAppearsMeanwhileIsNotReplaced) {
    std::string why;
    if (!strace_usable(why)) SKIP_WITHOUT_TOOL(why);
    struct row {
        std::string what, inject;
    };
    const row rows[] = {
        {"a rename that does not replace", ""},
        {"a link and an unlink", " -e inject=renameat2:error=EINVAL"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scratch_dir dir;
        write_file(dir / "t.lbr", readme_library());
        ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
        // The sync of the finished file (--sync asks for it) waits a while;
        // meanwhile another program makes a file of the member's name.
        run_result x = run_shell(
            dir.path, strace_moxx("-o /dev/null -e inject=fsync:delay_exit=1000000" + r.inject,
                                  "extract --sync -C out t.lbr") +
                          " & sleep 0.3; echo theirs > out/readme.txt; wait $!");
        EXPECT_EQ(x.status, 1);
        EXPECT_EQ(x.out, "readme.txt\n");
        EXPECT_EQ(x.err, "moxx: t.lbr: readme.txt: readme.txt appeared meanwhile, not replaced, "
                         "not extracted\n");
        EXPECT_EQ(read_file(dir / "out/readme.txt"), "theirs\n");
        EXPECT_EQ(dir_names(dir / "out"), names{"readme.txt"});
    }
}

} // namespace
