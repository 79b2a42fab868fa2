// What a library costs extract, convert and test: a decoding is charged what
// it made, so a damaged member costs what it cost and the members behind it
// are still written, while a crafted library stays within its stated bound.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "harness.h"

namespace {

constexpr uint64_t CAP = uint64_t(64) << 20;

// Crunch version 2 codes at the widths the decoder reads them with, most
// significant bit first, and the checksum behind them.
std::string crunch_v2_codes(const std::vector<unsigned>& codes, unsigned sum) {
    std::string bytes;
    uint64_t pending = 0;
    int bits = 0, width = 9;
    unsigned next_free = 0x104;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        pending = pending << width | codes[i];
        bits += width;
        for (; bits >= 8; bits -= 8) bytes += char(pending >> (bits - 8) & 0xFF);
        if (i > 0 && next_free < 4096 && ++next_free >= (1u << width) - 1 && width < 12) ++width;
    }
    if (bits > 0) bytes += char(pending << (8 - bits) & 0xFF);
    return bytes + le16(sum);
}

// A crunched member that makes 64 MiB from some 2 KiB and fails there: 'A',
// then strings of 0x90 one longer each, every two of which are a repeat
// marker and its count, 143 more A's.
std::string crunched_bomb(const std::string& name) {
    std::vector<unsigned> codes = {'A', 0x90};
    for (unsigned code = 0x105; code < 0x105 + 1500; ++code) codes.push_back(code);
    std::string member("\x76\xfe");
    member += name;
    member += std::string("\0\x20\x20\x00\x00", 5);
    return member + crunch_v2_codes(codes, 0);
}

std::string bomb_library(int members) {
    std::vector<test_member> list;
    for (int i = 0; i < members; ++i) {
        std::string base = std::to_string(i);
        base.insert(base.begin(), 'B');
        list.push_back({fcb(base, "DZT"), crunched_bomb("B.DAT")});
    }
    return pack_library((members + 4) / 4 * 4, list);
}

// Members that decode to 64 MiB and then fail: each is charged its 64 MiB,
// and the run stops at the first member met once the bound is spent.
// Charged a guess (4096 times its stored bytes), some 2 KiB cost 8 MiB, and
// eight of them were decoded where the bound allows one.
TEST(MoxxCosts, MembersThatDecodeLargeAndFailStayWithinTheBound) {
    const std::string lib = bomb_library(40);
    const uint64_t bound = 16 * uint64_t(lib.size()) + CAP;
    struct row {
        const char* command;
        const char* damaged; // the line of each member decoded
        const char* spent;   // the line where the bound stops the run
    };
    const row rows[] = {
        {"\"$MOXX\" extract -C out l.lbr", "data damaged (decodes to more than 64 MiB)",
         "is spent, extraction stopped"},
        {"\"$MOXX\" convert l.lbr out/l.tar", "data damaged (decodes to more than 64 MiB)",
         "the bound on decoding is spent, conversion stopped"},
        {"\"$MOXX\" test l.lbr", "data damaged: decodes to more than 64 MiB",
         "data not checked: the bound on work for the library is spent"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.command);
        scratch_dir dir;
        write_file(dir / "l.lbr", lib);
        std::filesystem::create_directory(dir / "out");
        run_result x = run_shell(dir.path, std::string(r.command) + " 2>&1");
        EXPECT_EQ(x.status, 1);
        // Each member decoded made 64 MiB: the first is within the bound,
        // the second is the one met before it is spent.
        uint64_t decoded = uint64_t(count_of(x.out, r.damaged)) * CAP;
        EXPECT_GE(decoded, CAP) << x.out.substr(0, 2000);
        EXPECT_LE(decoded, bound + CAP) << x.out.substr(0, 2000);
        EXPECT_NE(x.out.find(r.spent), std::string::npos) << x.out.substr(0, 2000);
    }
}

// VFILR4-2.LBR of the corpus with one byte flipped in each of three crunched
// members: the three are reported and kept as stored, and every other member
// is written as the sound library has it.
TEST(MoxxCosts, DamagedMembersOfARealLibraryLeaveTheRestWritten) {
    SKIP_WITHOUT_CORPUS();
    scratch_dir dir;
    std::string name = copy_corpus_library(dir.path, "VFILR4-2.LBR");
    ASSERT_FALSE(name.empty());
    std::string lib = read_file(dir / name);
    std::filesystem::create_directory(dir / "sound");
    run_result sound = run_moxx(dir.path, {"extract", "-C", "sound", name});
    ASSERT_EQ(sound.status, 0) << sound.err;
    const std::vector<std::string> damaged = {"VFCMDS1 ZZ0", "VFCMDS3 ZZ0", "VFCMDS5 ZZ0"};
    for (const read_slot& e : active_slots_of(lib))
        for (const std::string& stored : damaged)
            if (e.stored == stored) lib[e.index * 128 + 1000] ^= 0x5A;
    write_file(dir / "bad.lbr", lib);
    std::filesystem::create_directory(dir / "bad");
    std::filesystem::create_directory(dir / "zip");
    struct row {
        std::vector<std::string> command;
        std::string unpack; // what makes the files of the output in bad/
    };
    const row rows[] = {
        {{"extract", "-C", "bad", "bad.lbr"}, ""},
        {{"convert", "bad.lbr", "zip/bad.zip"}, "unzip -q -d bad zip/bad.zip"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.command[0]);
        if (!r.unpack.empty() && run_shell("/", "command -v unzip >/dev/null").status != 0)
            SKIP_WITHOUT_TOOL("unzip is not installed");
        std::filesystem::remove_all(dir / "bad");
        std::filesystem::create_directory(dir / "bad");
        run_result x = run_moxx(dir.path, r.command);
        EXPECT_EQ(x.status, 1);
        for (const char* member : {"vfcmds1.zz0", "vfcmds3.zz0", "vfcmds5.zz0"}) {
            std::string line = std::string("bad.lbr: ") + member + ": crunched data damaged";
            EXPECT_EQ(count_of(x.err, line), 1) << x.err;
        }
        EXPECT_EQ(x.err.find("spent"), std::string::npos) << x.err;
        if (!r.unpack.empty()) {
            ASSERT_EQ(run_shell(dir.path, r.unpack).status, 0);
        }
        std::vector<std::string> sound_files = dir_names(dir / "sound");
        std::vector<std::string> bad_files = dir_names(dir / "bad");
        EXPECT_EQ(bad_files.size(), 24u);
        int same = 0;
        for (const std::string& file : sound_files)
            if (file_exists(dir / ("bad/" + file)) &&
                read_file(dir / ("bad/" + file)) == read_file(dir / ("sound/" + file)))
                ++same;
        EXPECT_EQ(same, 21);
    }
}

// Members F0.TXT, F1.TXT, ... holding what `data` gives for each number.
std::string numbered_library(int count, const std::function<std::string(int)>& data) {
    std::vector<test_member> members;
    for (int i = 0; i < count; ++i) {
        std::string base = std::to_string(i);
        base.insert(base.begin(), 'F');
        members.push_back({fcb(base, "TXT"), data(i)});
    }
    return pack_library((count + 4) / 4 * 4, members);
}

// Extraction syncs what a crash could lose: a file that replaces one, and
// with --sync every file, in batches, then the folder once; a new file
// alone is never synced, its bytes being still in the library.
TEST(MoxxCosts, OnlyWhatACrashCouldLoseIsSyncedAndOnceAFolder) {
    std::string why;
    if (!strace_usable(why)) SKIP_WITHOUT_TOOL(why);
    const std::string lib = numbered_library(300, [](int i) { return std::to_string(i); });
    struct row {
        const char* what;
        const char* options;
        int before; // files there before the run, from F0.TXT on
        int syncs;  // of files and of the folder
    };
    const row rows[] = {
        {"new files", "", 0, 0},
        {"some replaced", "--overwrite ", 10, 10 + 1},
        {"--sync", "--sync ", 0, 300 + 1},
        {"--sync, some replaced", "--sync --overwrite ", 10, 300 + 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scratch_dir dir;
        write_file(dir / "l.lbr", lib);
        std::filesystem::create_directory(dir / "out");
        for (int i = 0; i < r.before; ++i)
            write_file(dir / ("out/f" + std::to_string(i) + ".txt"), "old");
        run_result x = run_shell(
            dir.path, strace_moxx("-f -o trace -e trace=fsync,fdatasync,sync,syncfs",
                                  std::string("extract ") + r.options + "-C out l.lbr >/dev/null"));
        EXPECT_EQ(x.status, 0) << x.err;
        EXPECT_EQ(count_of(read_file(dir / "trace"), "sync("), r.syncs) << read_file(dir / "trace");
        EXPECT_EQ(dir_names(dir / "out").size(), 300u);
        EXPECT_EQ(read_file(dir / "out/f0.txt"), padded("0"));
        EXPECT_EQ(read_file(dir / "out/f299.txt"), padded("299"));
    }
}

// A signal while files wait for their sync in a batch removes every one of
// them: nothing but whole files under their names is left.
TEST(MoxxCosts, ASignalDuringABatchLeavesOnlyWholeFiles) {
    std::string why;
    if (!strace_usable(why)) SKIP_WITHOUT_TOOL(why);
    const std::string lib =
        numbered_library(200, [](int i) { return varied_bytes(uint32_t(i), 300, 1); });
    for (const char* signal : {"INT", "TERM", "HUP"}) {
        SCOPED_TRACE(signal);
        scratch_dir dir;
        write_file(dir / "l.lbr", lib);
        std::filesystem::create_directory(dir / "out");
        // The fifth sync: the first batch is written, four of it are synced.
        run_result x =
            run_shell(dir.path, strace_moxx(std::string("-o /dev/null -e inject=fsync:signal=") +
                                                signal + ":when=5",
                                            "extract --sync -C out l.lbr >/dev/null"));
        EXPECT_GE(x.status, 128) << x.err;
        // A batch is named only once all of it is durable: none was yet.
        std::vector<std::string> left = dir_names(dir / "out");
        EXPECT_TRUE(left.empty()) << left.size() << " files left";
        for (const std::string& name : left) {
            EXPECT_NE(name.rfind(".mox-", 0), 0u) << name;
            std::string number = name.substr(1, name.find('.') - 1);
            EXPECT_EQ(read_file(dir / ("out/" + name)),
                      padded(varied_bytes(uint32_t(std::stoi(number)), 300, 1)))
                << name;
        }
    }
}

// A library of 262139 empty members makes as many files, at the cost of
// making each, as the manual page says: some 20 seconds, where a sync a
// file made it some 90.
TEST(MoxxCosts, EveryEmptyMemberOfACrowdedLibraryCostsAFileAlone) {
    constexpr int members = 262139;
    scratch_dir dir;
    write_file(dir / "l.lbr", entries_on_one_extent(members + 1, members, ""));
    std::filesystem::create_directory(dir / "out");
    auto start = std::chrono::steady_clock::now();
    run_result x = run_shell(dir.path, "\"$MOXX\" extract -C out l.lbr >/dev/null");
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(x.status, 0) << x.err.substr(0, 2000);
    EXPECT_EQ(dir_names(dir / "out").size(), std::size_t(members));
    EXPECT_LT(took, 60);
    std::cout << "[ cost     ] " << members << " empty members: " << took << " s" << std::endl;
}

} // namespace
