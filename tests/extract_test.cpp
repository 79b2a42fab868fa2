// Extract and print, end to end: selection, the files left behind, member
// names from the library as outside input, damaged libraries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>

#include "harness.h"

namespace {

// A scratch directory with a "work" directory inside, where mox runs: the
// scratch directory must hold nothing else afterwards.
struct work_dir {
    scratch_dir root;
    std::string path = root / "work";
    work_dir() {
        mkdir(path.c_str(), 0755);
    }
    std::string operator/(const std::string& name) const {
        return path + "/" + name;
    }
};

using names = std::vector<std::string>;

const std::string alpha = "alpha\n";
const std::string readme_text = std::string(200, 'r') + "\nend\n";

// Slot 1 a.txt, slot 2 a deleted gone.txt whose data is still there,
// slot 3 readme (no extension), slot 4 a member of length 0.
std::string demo_library() {
    return with_status(pack_library(8, {{fcb("A", "TXT"), alpha},
                                        {fcb("GONE", "TXT"), "deleted data\n"},
                                        {fcb("README"), readme_text},
                                        {fcb("EMPTY"), ""}}),
                       {2});
}

TEST(Extract, EveryActiveMemberInSlotOrderOverwritingExistingFiles) {
    work_dir dir;
    write_file(dir / "demo.lbr", demo_library());
    write_file(dir / "a.txt", std::string(1000, 'o'));
    write_file(dir / "empty", "was here");
    run_result r = run_mox(dir.path, {"e", "demo"});
    EXPECT_EQ(r.out, crlf("Extracting a.txt\nExtracting readme.\nExtracting empty.\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "a.txt"), padded(alpha));
    EXPECT_EQ(read_file(dir / "readme"), padded(readme_text));
    EXPECT_EQ(read_file(dir / "empty"), "");
    EXPECT_EQ(dir_names(dir.path), (names{"a.txt", "demo.lbr", "empty", "readme"}));
    EXPECT_EQ(read_file(dir / "demo.lbr"), demo_library());
}

TEST(Extract, SelectedMembersOnlyAndUnmatchedNamesReported) {
    struct row {
        std::vector<std::string> args;
        std::string out;
        names files;
    };
    for (const row& r : std::vector<row>{
             // clang-format off
             {{"e", "demo", "readme", "gone.txt"}, "Extracting readme.\ngone.txt : not in library.\n", {"demo.lbr", "readme"}},
             {{"e", "demo", "EMPTY", "a.txt", "nothere"}, "Extracting a.txt\nExtracting empty.\nnothere. : not in library.\n", {"a.txt", "demo.lbr", "empty"}},
             {{"e", "demo", "gone.txt"}, "gone.txt : not in library.\n", {"demo.lbr"}},
             {{"e", "demo", "x:a.txt"}, "x:a.txt : not in library.\n", {"demo.lbr"}},
             {{"p", "demo", "readme", "a.txt"}, "Extracting a.txt\nalpha\n\n\nExtracting readme.\n" + readme_text + "\n\n", {"demo.lbr"}},
             {{"p", "demo"}, "Extracting a.txt\nalpha\n\n\nExtracting readme.\n" + readme_text + "\n\nExtracting empty.\n", {"demo.lbr"}},
             {{"p", "demo", "gone.txt", "empty"}, "Extracting empty.\ngone.txt : not in library.\n", {"demo.lbr"}},
             // clang-format on
         }) {
        work_dir dir;
        write_file(dir / "demo.lbr", demo_library());
        run_result res = run_mox(dir.path, r.args);
        EXPECT_EQ(res.out, crlf(r.out)) << r.args[0] << " " << r.args.size();
        EXPECT_EQ(res.status, 0);
        EXPECT_EQ(dir_names(dir.path), r.files) << r.out;
        EXPECT_EQ(read_file(dir / "demo.lbr"), demo_library());
    }
}

TEST(Extract, TwoActiveEntriesOfOneNameAreBothHandled) {
    work_dir dir;
    write_file(dir / "d.lbr",
               pack_library(4, {{fcb("DUP", "TXT"), "first\n"}, {fcb("DUP", "TXT"), "second\n"}}));
    run_result e = run_mox(dir.path, {"e", "d"});
    EXPECT_EQ(e.out, crlf("Extracting dup.txt\nExtracting dup.txt\n"));
    EXPECT_EQ(read_file(dir / "dup.txt"), padded("second\n"));
    run_result p = run_mox(dir.path, {"p", "d", "dup.txt"});
    EXPECT_EQ(p.out, crlf("Extracting dup.txt\nfirst\n\n\nExtracting dup.txt\nsecond\n\n\n"));
}

TEST(Extract, AFileThatCannotBeCreatedIsCountedAndTheRunGoesOn) {
    work_dir dir;
    write_file(dir / "demo.lbr", demo_library());
    mkdir((dir / "a.txt").c_str(), 0755);
    run_result r = run_mox(dir.path, {"e", "demo", "a.txt", "readme"});
    EXPECT_EQ(r.out,
              crlf("Extracting a.txt\na.txt - can't create output file\nExtracting readme.\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "readme"), padded(readme_text));
}

// The name of an output file comes from the member, not from the user:
// of files that differ only in case, the one spelled exactly so, else none.
TEST(Extract, OfFilesThatDifferInCaseOnlyTheOneSpelledSoIsWritten) {
    struct row {
        std::vector<std::string> on_disk;
        std::string written; // "" when the name is ambiguous
    };
    for (const row& r : std::vector<row>{
             {{"a.txt", "A.TXT"}, "a.txt"},
             {{"A.TXT"}, "A.TXT"},
             {{"A.TXT", "A.txt"}, ""},
         }) {
        SCOPED_TRACE(r.on_disk.back());
        work_dir dir;
        write_file(dir / "lib.lbr", pack_library(4, {{fcb("A", "TXT"), alpha}}));
        for (const std::string& f : r.on_disk) write_file(dir / f, "old " + f);
        run_result e = run_mox(dir.path, {"e", "lib"});
        EXPECT_EQ(e.out,
                  crlf("Extracting a.txt\n" +
                       std::string(r.written.empty() ? "a.txt - can't create output file\n" : "")));
        for (const std::string& f : r.on_disk) {
            EXPECT_EQ(read_file(dir / f), f == r.written ? padded(alpha) : "old " + f) << f;
        }
        names files = r.on_disk;
        files.push_back("lib.lbr");
        std::sort(files.begin(), files.end());
        EXPECT_EQ(dir_names(dir.path), files);
    }
}

TEST(Print, StopsEachPassAtItsFirstEndOfTextMark) {
    // 600 blocks: passes of 255, 255 and 90 blocks, each with its own text
    // and a mark; the bytes behind each mark are never shown.
    std::string data;
    for (const char* text : {"first pass\n", "second pass\n", "third\n"}) {
        std::string pass = text + std::string(1, '\x1a') + "hidden\n";
        pass.resize(data.size() < 2 * 32640 ? 32640 : 90 * 128, 'h');
        data += pass;
    }
    work_dir dir;
    write_file(dir / "big.lbr", pack_library(4, {{fcb("BIG", "TXT"), data}}));
    run_result p = run_mox(dir.path, {"p", "big"});
    EXPECT_EQ(p.out, crlf("Extracting big.txt\nfirst pass\n\n\nsecond pass\n\n\nthird\n\n\n"));
    run_result e = run_mox(dir.path, {"e", "big"});
    EXPECT_EQ(read_file(dir / "big.txt"), data);
}

// Member names from the file: each row is one hostile stored name, with a
// well-formed member behind it that must still be extracted.
struct hostile_row {
    const char* what;
    std::string stored;
    std::string library = "lib.lbr";
    std::string setup = ""; // "link", "dangling", "case-link", "hard-link"
    std::string out;        // what the hostile member prints
    names files;            // in the work directory, besides lib and ok.txt
};

// False when the directory could not be prepared.
bool set_up(const work_dir& dir, const hostile_row& r) {
    if (r.setup == "link") return symlink("../victim", (dir / "a.txt").c_str()) == 0;
    if (r.setup == "dangling") return symlink("../nothing", (dir / "a.txt").c_str()) == 0;
    if (r.setup == "case-link") return symlink("../victim", (dir / "A.TXT").c_str()) == 0;
    if (r.setup == "hard-link")
        return link((dir / r.library).c_str(), (dir / "other.lbr").c_str()) == 0;
    return true;
}

TEST(Extract, HostileMemberNamesNeverLeaveTheCurrentDirectory) {
    const std::string no_safe = " - no safe file name, not extracted\n";
    for (const hostile_row& r : std::vector<hostile_row>{
             // clang-format off
             {"parent path", fcb("../x"), "lib.lbr", "", "Extracting ../x.\n  saved as .._x\n", {".._x"}},
             // An absolute path into a directory that does not exist, so that
             // a fault shows as a failed create rather than a stray file.
             {"absolute path", fcb("/QZX/PAS", "S"), "lib.lbr", "", "Extracting /qzx/pas.s\n  saved as _qzx_pas.s\n", {"_qzx_pas.s"}},
             {"slash alone", fcb("/", "AZM"), "lib.lbr", "", "Extracting /.azm\n  saved as _.azm\n", {"_.azm"}},
             {"dot dot", fcb(".."), "lib.lbr", "", "Extracting ...\n..." + no_safe, {}},
             {"dot", fcb("."), "lib.lbr", "", "Extracting ..\n.." + no_safe, {}},
             {"blank name", fcb(""), "lib.lbr", "", "Extracting .\n." + no_safe, {}},
             {"dots in both fields", fcb(".", "."), "lib.lbr", "", "Extracting ...\n..." + no_safe, {}},
             {"NUL byte", fcb(std::string("a\0b", 3)), "lib.lbr", "", "Extracting a\n  saved as a_b\n", {"a_b"}},
             {"escape sequence", fcb("\x1b[2J", "TXT"), "lib.lbr", "", "Extracting \x1b[2j.txt\n  saved as _[2j.txt\n", {"_[2j.txt"}},
             {"backslash, DEL, tab", fcb("A\\B\x7f\tC"), "lib.lbr", "", "Extracting a\\b\x7f\tc.\n  saved as a_b__c\n", {"a_b__c"}},
             {"the library itself", fcb("LIB", "LBR"), "lib.lbr", "", "Extracting lib.lbr\nlib.lbr - same file as the library, not extracted\n", {}},
             {"the library in another case", fcb("LIB", "LBR"), "LIB.LBR", "", "Extracting lib.lbr\nlib.lbr - same file as the library, not extracted\n", {}},
             {"a hard link to the library", fcb("OTHER", "LBR"), "lib.lbr", "hard-link", "Extracting other.lbr\nother.lbr - same file as the library, not extracted\n", {"other.lbr"}},
             {"a symbolic link", fcb("A", "TXT"), "lib.lbr", "link", "Extracting a.txt\na.txt - a symbolic link has that name, not extracted\n", {"a.txt"}},
             {"a dangling symbolic link", fcb("A", "TXT"), "lib.lbr", "dangling", "Extracting a.txt\na.txt - a symbolic link has that name, not extracted\n", {"a.txt"}},
             {"a symbolic link in another case", fcb("A", "TXT"), "lib.lbr", "case-link", "Extracting a.txt\na.txt - a symbolic link has that name, not extracted\n", {"A.TXT"}},
             // clang-format on
         }) {
        work_dir dir;
        std::string library =
            pack_library(4, {{r.stored, "payload\n"}, {fcb("OK", "TXT"), "ok\n"}});
        write_file(dir / r.library, library);
        write_file(dir.root / "victim", "keep");
        ASSERT_TRUE(set_up(dir, r)) << r.what;
        run_result res = run_mox(dir.path, {"e", "lib"});
        EXPECT_EQ(res.out, crlf(r.out + "Extracting ok.txt\n")) << r.what;
        EXPECT_EQ(res.status, 0) << r.what;
        EXPECT_EQ(read_file(dir / r.library), library) << r.what;
        EXPECT_EQ(read_file(dir / "ok.txt"), padded("ok\n")) << r.what;
        std::set<std::string> expected(r.files.begin(), r.files.end());
        expected.insert({r.library, "ok.txt"});
        EXPECT_EQ(dir_names(dir.path), names(expected.begin(), expected.end())) << r.what;
        EXPECT_EQ(dir_names(dir.root.path), (names{"victim", "work"})) << r.what;
        EXPECT_EQ(read_file(dir.root / "victim"), "keep") << r.what;
        if (!r.setup.empty()) continue;
        for (const std::string& f : r.files)
            EXPECT_EQ(read_file(dir / f), padded("payload\n")) << r.what;
    }
    EXPECT_FALSE(file_exists("/qzx"));
}

TEST(Extract, ATruncatedLibraryGivesBackWhatItHolds) {
    // whole.txt lies inside the file; cut.txt starts inside and ends past
    // the end (one block and 50 bytes held); past.txt starts past the end;
    // label. has length 0 and starts right at the end.
    std::string whole = std::string(256, 'w');
    std::string cut_held = std::string(178, 'c');
    std::string directory = lay_out_directory(8, {{0x00, fcb("CUT", "TXT"), 4, 3, ""},
                                                  {0x00, fcb("PAST", "TXT"), 9, 2, ""},
                                                  {0x00, fcb("WHOLE", "TXT"), 2, 2, ""},
                                                  {0x00, fcb("LABEL"), 6, 0, ""}});
    std::string library = directory + whole + cut_held;
    const std::string cut = " : cut short - the library ends inside this member\n";

    work_dir dir;
    write_file(dir / "t.lbr", library);
    write_file(dir / "past.txt", "keep me");
    run_result e = run_mox(dir.path, {"e", "t"});
    EXPECT_EQ(e.out, crlf("Extracting cut.txt\ncut.txt" + cut + "Extracting past.txt\npast.txt" +
                          cut + "Extracting whole.txt\nExtracting label.\n"));
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(read_file(dir / "cut.txt"), cut_held);
    EXPECT_EQ(read_file(dir / "past.txt"), "keep me");
    EXPECT_EQ(read_file(dir / "whole.txt"), whole);
    EXPECT_EQ(read_file(dir / "label"), "");
    EXPECT_EQ(dir_names(dir.path), (names{"cut.txt", "label", "past.txt", "t.lbr", "whole.txt"}));
    EXPECT_EQ(read_file(dir / "t.lbr"), library);

    work_dir fresh;
    write_file(fresh / "t.lbr", library);
    run_result p = run_mox(fresh.path, {"p", "t", "cut.txt", "past.txt"});
    EXPECT_EQ(p.out, crlf("Extracting cut.txt\n" + cut_held + "\ncut.txt" + cut +
                          "Extracting past.txt\npast.txt" + cut));
    EXPECT_EQ(dir_names(fresh.path), (names{"t.lbr"}));
}

TEST(Extract, DamagedSampleLibraries) {
    // Every member is given back as far as the file holds it; exactly the
    // members that run past the end are reported, and none of those that
    // start past the end leaves a file.
    struct row {
        const char* sample;
        int cut_short;
        int saved_as;
    };
    for (const row& r : std::vector<row>{
             // clang-format off
             {"SLANT.LBR", 0, 3},
             {"ZDE16.LBR", 9, 0},
             {"RATFOR.LBR", 1, 0},
             // clang-format on
         }) {
        std::string source = sample_path(r.sample);
        if (source.empty()) SKIP_WITHOUT_TOOL(r.sample << " is not in this clone's samples");
        work_dir dir;
        std::string lib = read_file(source);
        write_file(dir / r.sample, lib);
        run_result e = run_mox(dir.path, {"e", r.sample});
        EXPECT_EQ(e.status, 0) << r.sample;
        std::vector<step> steps = transcript_of(r.sample);
        EXPECT_EQ(e.out, crlf(output_of(steps, "mox e lib"))) << r.sample;
        EXPECT_EQ(count_of(e.out, " : cut short - the library ends inside this member\r\n"),
                  r.cut_short)
            << r.sample;
        EXPECT_EQ(count_of(e.out, "\r\n  saved as "), r.saved_as) << r.sample;
        std::vector<read_slot> slots = slots_of(lib);
        names expected_files{r.sample};
        for (const auto& [file, slot] : files_of(output_of(steps, "ls"))) {
            expected_files.push_back(file);
            ASSERT_LT(std::size_t(slot), slots.size()) << r.sample << " " << file;
            const read_slot& held = slots[std::size_t(slot)];
            EXPECT_EQ(read_file(dir / file), blocks_of(lib, held.index, held.length))
                << r.sample << " " << file;
        }
        std::sort(expected_files.begin(), expected_files.end());
        EXPECT_EQ(dir_names(dir.path), expected_files) << r.sample;
        EXPECT_EQ(read_file(dir / r.sample), lib) << r.sample;
    }
}

TEST(Extract, MembersBeyondBlock32767AndLongerThan32767Blocks) {
    // A sparse library of about 4.2 MB: far.dat starts at block 33000,
    // long.dat is 32800 blocks long.
    work_dir dir;
    std::string path = dir / "big.lbr";
    write_file(path, lay_out_directory(4, {{0x00, fcb("FAR", "DAT"), 33000, 2, ""},
                                           {0x00, fcb("LONG", "DAT"), 2, 32800, ""}}));
    std::string far = padded("far data\n" + std::string(130, 'f'));
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_EQ(pwrite(fd, far.data(), far.size(), 33000L * 128), ssize_t(far.size()));
    ASSERT_EQ(pwrite(fd, "S", 1, 2 * 128), 1);
    ASSERT_EQ(pwrite(fd, "E", 1, 32802L * 128 - 1), 1);
    close(fd);
    std::string library = read_file(path);

    run_result l = run_mox(dir.path, {"l", "big"});
    EXPECT_EQ(l.out, crlf("Name         Index    Length (128 byte blocks)\n"
                          "Directory       0         1\n"
                          "far.dat      33000         2\n"
                          "long.dat        2     32800\n"
                          "-----------------------------\n"
                          "Total blocks          32803\n\n"
                          "Library big.lbr has 4 slots, 0 deleted, 2 active, 1 unused\n"));
    run_result e = run_mox(dir.path, {"e", "big"});
    EXPECT_EQ(e.out, crlf("Extracting far.dat\nExtracting long.dat\n"));
    EXPECT_EQ(read_file(dir / "far.dat"), far);
    EXPECT_EQ(read_file(dir / "long.dat"), library.substr(2 * 128, 32800L * 128));
    run_result p = run_mox(dir.path, {"p", "big", "far.dat"});
    EXPECT_EQ(p.out, crlf("Extracting far.dat\nfar data\n" + std::string(130, 'f') + "\n\n"));
}

// read and write calls of one run, as strace counts them; false when
// strace cannot trace here.
// The run's standard output goes to the file "shown" beside the library.
bool count_calls(const std::string& dir, const std::string& args, long& reads, long& writes) {
    run_result r = run_shell(dir, strace_run("-f -c -e trace=read,pread64,write -o calls", args) +
                                      " >shown 2>&1 && cat calls");
    if (r.status != 0) return false;
    reads = writes = 0;
    for (const std::string& line : lines_of(r.out)) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        if (w.size() < 5) continue;
        long calls = std::atol(w[3].c_str());
        if (w.back() == "read" || w.back() == "pread64") reads += calls;
        if (w.back() == "write") writes += calls;
    }
    return reads > 0 && writes > 0;
}

TEST(Extract, ALargeMemberCostsAFewCallsPerPass) {
    // 32768 blocks go into a file in four writes from windows of 1 MiB
    // mapped from the library, or else in 33 reads and writes of 1000
    // blocks; onto the console they go in 129 passes of 255 blocks, which
    // show. The calls of a one-block member are the fixed cost of a run;
    // what the large member adds must stay within two calls a piece or pass,
    // and every byte arrives, in its place.
    std::string text;
    while (text.size() < 32768 * 128) text += "a line of member text\n";
    text.resize(32768 * 128);
    work_dir dir;
    write_file(dir / "big.lbr", pack_library(4, {{fcb("BIG", "TXT"), text}}));
    write_file(dir / "small.lbr", pack_library(4, {{fcb("BIG", "TXT"), "one\n"}}));
    for (const char* function : {"e", "p"}) {
        long small_reads, small_writes, big_reads, big_writes;
        if (!count_calls(dir.path, std::string(function) + " small.lbr", small_reads,
                         small_writes) ||
            !count_calls(dir.path, std::string(function) + " big.lbr", big_reads, big_writes))
            SKIP_WITHOUT_TOOL("strace cannot trace a run here");
        long passes = std::string(function) == "p" ? 129 : 33;
        EXPECT_LE(big_reads - small_reads, 2 * 33) << function;
        EXPECT_LE(big_writes - small_writes, 2 * passes) << function;
        if (std::string(function) == "p") {
            EXPECT_GE(big_reads - small_reads, 32) << function;
            EXPECT_GE(big_writes - small_writes, passes - 1) << function;
            EXPECT_TRUE(read_file(dir / "shown") == crlf("Extracting big.txt\n" + text))
                << "the text shown is not the member's";
        } else {
            EXPECT_GE(big_writes - small_writes, 4) << function;
            EXPECT_TRUE(read_file(dir / "big.txt") == text) << "the file is not the member";
        }
    }
}

} // namespace
