// moxx convert, end to end: the zip and tar files that it writes are read
// back by the tools of today (unzip, tar, bsdtar) and must hold what moxx
// extract writes, name for name, byte for byte, date for date; a run that
// fails or is ended leaves neither the output nor its temporary file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

// The tools that read the files back; "" when all are there.
std::string missing_tool() {
    for (const char* tool : {"bsdtar", "unzip", "tar", "gzip", "xz"})
        if (run_shell("/", std::string("command -v ") + tool + " >/dev/null").status != 0)
            return tool;
    return "";
}

// A moxx built without libarchive says so; its convert cannot be tested.
bool moxx_converts() {
    scratch_dir dir;
    return run_moxx(dir.path, {"convert", "none.lbr", "none.zip"}).err.find("not in this build") ==
           std::string::npos;
}

#define NEED_CONVERT()                                                                             \
    do {                                                                                           \
        if (!moxx_converts()) SKIP_WITHOUT_TOOL("moxx has no convert in this build");              \
        std::string tool = missing_tool();                                                         \
        if (!tool.empty()) SKIP_WITHOUT_TOOL(tool << " is not installed");                         \
    } while (0)

constexpr unsigned JULY_4_1984 = 2377, JULY_27_1984 = 2400;
constexpr unsigned HALF_PAST_TWO = 14 << 11 | 30 << 5 | 4; // 14:30:08

const std::string text_member = "hello\r\nworld\r\n";
const std::string crunched_member = std::string("\x76\xfeX.COM [1.0]\0\x20\x20\x00\x00zz", 20);

// Dated members with a pad count, one without a date, two whose safe names
// are the same, and a crunched member whose data is damaged.
std::string fixture_library(std::string& binary) {
    binary.clear();
    for (int i = 0; i < 256; ++i) binary += char(i);
    std::string lib = pack_library(8, {{fcb("READ", "ME"), text_member},
                                       {fcb("PROG", "COM"), binary},
                                       {fcb("A/B", "TXT"), "slash"},
                                       {fcb("A_B", "TXT"), "underscore"},
                                       {fcb("X", "CZM"), crunched_member},
                                       {fcb("NODATE", "TXT"), "no date"}});
    // No CRCs.
    set_stamps(lib, 1,
               {.created = JULY_4_1984,
                .create_time = HALF_PAST_TWO,
                .pad = unsigned(128 - text_member.size())});
    set_stamps(lib, 2, {.created = JULY_4_1984, .changed = JULY_27_1984});
    set_stamps(lib, 3, {.created = JULY_4_1984, .pad = 128 - 5});
    set_stamps(lib, 4, {.created = JULY_4_1984, .pad = 128 - 10});
    set_stamps(lib, 5, {.created = JULY_27_1984, .pad = unsigned(128 - crunched_member.size())});
    set_stamps(lib, 6, {.pad = 128 - 7});
    return lib;
}

struct kind_case {
    const char* output;
    const char* check; // the tool of today that tests it and lists its names
};
const kind_case kinds[] = {
    {"k.zip", "unzip -t k.zip"},       {"k.tar", "tar -tf k.tar"},
    {"k.tar.gz", "tar -tzf k.tar.gz"}, {"k.tgz", "tar -tzf k.tgz"},
    {"k.tar.xz", "tar -tJf k.tar.xz"}, {"K.TAR.XZ", "tar -tJf K.TAR.XZ"},
};

TEST(MoxxConvert, EachKindHoldsWhatExtractWrites) {
    NEED_CONVERT();
    scratch_dir dir;
    std::string binary;
    std::string lib = fixture_library(binary);
    write_file(dir / "k.lbr", lib);
    fs::create_directory(dir / "x");
    run_result x = run_shell(dir.path, "TZ=UTC0 \"$MOXX\" extract -C x k.lbr");
    ASSERT_EQ(x.status, 1) << x.err; // the crunched member is damaged
    // What extract says of the damaged member, convert says too.
    std::string damaged;
    for (const std::string& line : lines_of(x.err))
        if (line.rfind("moxx: k.lbr: x.czm: crunched data damaged (", 0) == 0)
            damaged = line + "\n";
    ASSERT_NE(damaged, "") << x.err;
    std::map<std::string, file_facts> extracted = files_under(dir / "x");
    ASSERT_EQ(extracted.size(), 6u);
    EXPECT_EQ(extracted["read.me"].bytes, text_member);
    EXPECT_EQ(extracted["prog.com"].bytes, binary);
    for (const kind_case& k : kinds) {
        SCOPED_TRACE(k.output);
        run_result c =
            run_shell(dir.path, std::string("TZ=UTC0 \"$MOXX\" convert k.lbr ") + k.output);
        EXPECT_EQ(c.out, "read.me\nprog.com\na/b.txt\n  a/b.txt saved as a_b.txt\na_b.txt\n"
                         "  a_b.txt saved as a_b~2.txt\nx.czm\nnodate.txt\n");
        EXPECT_EQ(c.out, x.out);
        EXPECT_EQ(c.err, damaged);
        EXPECT_EQ(c.status, 1); // the crunched member goes in as stored
        std::vector<std::string> names{k.output, "k.lbr", "x"};
        std::sort(names.begin(), names.end());
        EXPECT_EQ(dir_names(dir.path), names);
        run_result checked = run_shell(dir.path, k.check);
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
        for (const char* name :
             {"read.me", "prog.com", "a_b.txt", "a_b~2.txt", "x.czm", "nodate.txt"})
            EXPECT_NE(checked.out.find(name), std::string::npos) << name << "\n" << checked.out;
        run_result listed = run_shell(dir.path, std::string("bsdtar -tf ") + k.output);
        EXPECT_EQ(listed.out, "read.me\nprog.com\na_b.txt\na_b~2.txt\nx.czm\nnodate.txt\n");
        fs::create_directory(dir / "back");
        ASSERT_EQ(run_shell(dir / "back", std::string("bsdtar -xf ../") + k.output).status, 0);
        std::map<std::string, file_facts> back = files_under(dir / "back");
        EXPECT_EQ(back["a_b~2.txt"].bytes, "underscore");
        expect_same_files(extracted, back, k.output);
        EXPECT_EQ(back["read.me"].mtime, 457799408); // 1984-07-04T14:30:08 UTC
        fs::remove_all(dir / "back");
        fs::remove(dir / k.output);
    }
    // Info-ZIP's own reading gives the same bytes.
    ASSERT_EQ(run_shell(dir.path, "\"$MOXX\" convert k.lbr k.zip").status, 1);
    EXPECT_EQ(run_shell(dir.path, "unzip -p k.zip prog.com").out, binary);
    EXPECT_EQ(read_file(dir / "k.lbr"), lib);
}

TEST(MoxxConvert, RawStoresTheStoredBlocksUnderStoredNames) {
    NEED_CONVERT();
    scratch_dir dir;
    std::string binary;
    std::string lib = fixture_library(binary);
    write_file(dir / "k.lbr", lib);
    fs::create_directory(dir / "x");
    ASSERT_EQ(run_moxx(dir.path, {"extract", "--raw", "-C", "x", "k.lbr"}).status, 0);
    run_result c = run_moxx(dir.path, {"convert", "--raw", "k.lbr", "k.tar"});
    EXPECT_EQ(c.status, 0) << c.err; // nothing is to be decoded
    EXPECT_EQ(c.out, "read.me\nprog.com\na/b.txt\n  a/b.txt saved as a_b.txt\na_b.txt\n"
                     "  a_b.txt saved as a_b~2.txt\nx.czm\nnodate.txt\n");
    fs::create_directory(dir / "back");
    ASSERT_EQ(run_shell(dir / "back", "bsdtar -xf ../k.tar").status, 0);
    std::map<std::string, file_facts> back = files_under(dir / "back");
    EXPECT_EQ(back["a_b~2.txt"].bytes, padded("underscore").substr(0, 10));
    expect_same_files(files_under(dir / "x"), back, "--raw");
}

// A damaged squeezed member and one that the file cuts short go in as
// extract writes them, and are reported as extract reports them.
TEST(MoxxConvert, DamagedAndCutMembersGoInAsStoredAndAreReported) {
    NEED_CONVERT();
    scratch_dir dir;
    std::string lib = pack_library(4, {{fcb("S", "QQQ"), std::string("\x76\xff", 2) + "bad"},
                                       {fcb("OK", "TXT"), "fine"},
                                       {fcb("CUT"), std::string(200, 'c')}});
    lib.resize(lib.size() - 100);
    write_file(dir / "k.lbr", lib);
    fs::create_directory(dir / "x");
    run_result x = run_moxx(dir.path, {"extract", "-C", "x", "k.lbr"});
    ASSERT_EQ(x.status, 1);
    run_result c = run_moxx(dir.path, {"convert", "k.lbr", "k.tar"});
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.out, x.out);
    EXPECT_EQ(c.err, x.err);
    EXPECT_EQ(count_of(c.err, "moxx: k.lbr: s.qqq: squeezed data damaged ("), 1) << c.err;
    EXPECT_EQ(count_of(c.err, "moxx: k.lbr: cut.: cut short, 1 of its 2 blocks are in the file"), 1)
        << c.err;
    fs::create_directory(dir / "back");
    ASSERT_EQ(run_shell(dir / "back", "bsdtar -xf ../k.tar").status, 0);
    expect_same_files(files_under(dir / "x"), files_under(dir / "back"), "k.tar");
    EXPECT_EQ(read_file(dir / "back/cut"), std::string(256 - 100, 'c'));
}

// The name of an entry for a file that extract writes here: what Windows
// forbids in a name becomes '_', and a device name gets '_' behind its base.
std::string entry_form(std::string name) {
    for (char& c : name)
        if (std::string("<>:\"|?*").find(c) != std::string::npos) c = '_';
    std::string base = name.substr(0, name.find('.'));
    for (const char* device : {"con", "prn", "aux", "nul", "com1", "com9", "lpt1", "lpt9"})
        if (base == device) return base + "_" + name.substr(base.size());
    return name;
}

// The lines of a run without the "saved as" lines of names that only
// convert changes (`converted`), or that entry_form leaves alone.
std::string without_renames(const std::string& out, bool converted) {
    std::string kept;
    for (const std::string& line : lines_of(out)) {
        std::size_t as = line.find(" saved as ");
        bool rename = line.rfind("  ", 0) == 0 && as != std::string::npos;
        if (rename && converted) {
            std::string from = line.substr(2, as - 2);
            if (line.substr(as + 10) == entry_form(from)) continue;
        }
        kept += line + "\n";
    }
    return kept;
}

// Real libraries: the lines and the files of convert are those of extract.
TEST(MoxxConvert, RealLibrariesHoldWhatExtractWrites) {
    NEED_CONVERT();
    SKIP_WITHOUT_CORPUS();
    scratch_dir dir;
    int converted = 0;
    for (const std::string& path : libraries_in(corpus_dir())) {
        std::string name = std::string("l") + std::to_string(converted++);
        SCOPED_TRACE(fs::path(path).filename().string());
        fs::copy_file(path, dir / (name + ".lbr"));
        fs::create_directory(dir / name);
        // Both in the same zone, whichever it is.
        run_result x = run_moxx(dir.path, {"extract", "-C", name, name});
        // Zip and tar take turns, so that each meets every kind of member;
        // the fixture above has every kind of output.
        const char* const kinds[] = {".zip", ".tar", ".zip", ".tar.gz"};
        std::string output = name + kinds[converted % 4];
        run_result c = run_moxx(dir.path, {"convert", name, output});
        if (x.status == 2) { // no library: nothing is written
            EXPECT_EQ(c.status, 2);
            EXPECT_EQ(c.err, x.err);
            EXPECT_FALSE(file_exists(dir / output));
            continue;
        }
        // Names that Windows would not take are said by convert alone.
        EXPECT_EQ(without_renames(c.out, true), without_renames(x.out, false));
        // Compressed members not decoded are reported by convert alone.
        EXPECT_EQ(c.status, x.out.find(", kept as stored)") != std::string::npos ? 1 : x.status);
        fs::create_directory(dir / "back");
        ASSERT_EQ(run_shell(dir / "back", "bsdtar -xf ../" + output).status, 0);
        std::map<std::string, file_facts> extracted;
        for (auto& [file, facts] : files_under(dir / name)) extracted[entry_form(file)] = facts;
        expect_same_files(extracted, files_under(dir / "back"), output);
        fs::remove_all(dir / "back");
    }
    EXPECT_GT(converted, 100);
}

// What is refused leaves nothing behind, and an output that was there stays.
TEST(MoxxConvert, RefusalsLeaveEverythingAsItWas) {
    NEED_CONVERT();
    scratch_dir dir;
    std::string lib = pack_library(4, {{fcb("A"), "a"}});
    write_file(dir / "k.lbr", lib);
    write_file(dir / "k.zip", lib); // a library under a zip's name
    write_file(dir / "busy.zip", "before");
    write_file(dir / "busy.zip.tmp", "someone's");
    struct row {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const row rows[] = {
        {{"convert", "k.lbr", "k.rar"},
         2,
         "moxx: k.rar: no kind of archive that convert writes (.zip, .tar, .tar.gz, .tgz, "
         ".tar.xz)\n"},
        {{"convert", "k.lbr", "k.gz"},
         2,
         "moxx: k.gz: no kind of archive that convert writes (.zip, .tar, .tar.gz, .tgz, "
         ".tar.xz)\n"},
        {{"convert", "none", "n.zip"}, 2, "moxx: none.lbr: no such file\n"},
        {{"convert", "k.zip", "k.zip"},
         1,
         "moxx: k.zip: k.zip is the library itself, not written\n"},
        {{"convert", "--overwrite", "k", "busy.zip"},
         1,
         "moxx: busy.zip: can't make busy.zip.tmp (it exists: remove it, then run again)\n"},
        {{"convert", "k", "nodir/k.zip"},
         1,
         "moxx: nodir/k.zip: can't make nodir/k.zip.tmp: No such file or directory\n"},
        {{"convert", "k"}, 2, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args[1] + " " + (r.args.size() > 2 ? r.args[2] : ""));
        run_result c = run_moxx(dir.path, r.args);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.out, "");
        if (!r.err.empty()) {
            EXPECT_EQ(c.err, r.err);
        }
        EXPECT_NE(c.err, "");
        EXPECT_EQ(dir_names(dir.path),
                  (std::vector<std::string>{"busy.zip", "busy.zip.tmp", "k.lbr", "k.zip"}));
    }
    EXPECT_EQ(read_file(dir / "k.zip"), lib);
    // Nor when a look at a file fails, whichever look it is: where the
    // output cannot be told apart from the library, it is not written.
    for (int n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        run_result f =
            run_program(dir.path, {"/usr/bin/env", "MOX_FAULT=stat:" + std::to_string(n) + ":EIO",
                                   moxx_faults_binary_path(), "convert", "k.zip", "k.zip"});
        EXPECT_NE(f.status, 0);
        EXPECT_NE(f.err, "");
        EXPECT_EQ(read_file(dir / "k.zip"), lib);
    }
    EXPECT_EQ(read_file(dir / "busy.zip"), "before");
    EXPECT_EQ(read_file(dir / "busy.zip.tmp"), "someone's");
    // An output that is there is replaced with --overwrite, once the new one
    // is complete.
    write_file(dir / "old.tar", "old");
    EXPECT_EQ(run_moxx(dir.path, {"convert", "--overwrite", "k", "old.tar"}).status, 0);
    EXPECT_EQ(run_shell(dir.path, "tar -tf old.tar").out, "a\n");
    // Through a symbolic link the file that it leads to is replaced, beside
    // that file; the link stays a link.
    fs::create_directory(dir / "real");
    write_file(dir / "real/linked.tar", "old");
    fs::create_symlink("real/linked.tar", dir / "via.tar");
    EXPECT_EQ(run_moxx(dir.path, {"convert", "--overwrite", "k", "via.tar"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "via.tar"));
    EXPECT_EQ(run_shell(dir.path, "tar -tf real/linked.tar").out, "a\n");
    EXPECT_EQ(dir_names(dir / "real"), std::vector<std::string>{"linked.tar"});
    // The lines of standard output come once the archive is in place: when
    // they fail, the run ends with the archive whole and no temporary file.
    run_result full = run_shell(dir.path, "\"$MOXX\" convert k full.zip >/dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "moxx: can't write to standard output: No space left on device\n");
    EXPECT_EQ(run_shell(dir.path, "unzip -Z1 full.zip").out, "a\n");
    EXPECT_FALSE(file_exists(dir / "full.zip.tmp"));
}

// A write that fails, a sync or rename that fails, and a signal at a write
// of the temporary file: the output is as it was (here: none, or the old
// one), and no temporary file is left.
TEST(MoxxConvert, AFailureOrASignalLeavesNoOutput) {
    NEED_CONVERT();
    std::string why;
    if (!strace_usable(why)) SKIP_WITHOUT_TOOL(why);
    // Large enough that the tar file is written in many blocks.
    std::string lib = pack_library(
        4, {{fcb("BIG", "DAT"), varied_bytes(7, 200000, 1)}, {fcb("SMALL", "TXT"), "small"}});
    // The writes into the temporary file in a clean run.
    std::vector<int> temporary_writes;
    {
        scratch_dir dir;
        write_file(dir / "l.lbr", lib);
        ASSERT_EQ(run_shell(dir.path, strace_moxx("-o trace -e trace=openat,write,close",
                                                  "convert l.lbr l.tar"))
                      .status,
                  0);
        temporary_writes = writes_into(read_file(dir / "trace"), "\"l.tar.tmp\"");
        ASSERT_GT(temporary_writes.size(), 5u) << read_file(dir / "trace");
    }
    auto at = [&](std::size_t n) { return ":when=" + std::to_string(temporary_writes.at(n)); };
    struct fault {
        std::string inject;
        int status;
        const char* err;
    };
    const fault faults[] = {
        // clang-format off
        {"write:error=ENOSPC" + at(0), 1, "moxx: l.tar: can't write l.tar.tmp: No space left on device\n"},
        {"write:error=EIO" + at(4), 1, "moxx: l.tar: can't write l.tar.tmp: Input/output error\n"},
        {"fsync:error=EIO:when=1", 1, "moxx: l.tar: can't write l.tar.tmp: Input/output error\n"},
        {"rename,renameat2:error=EXDEV:when=1", 1, "moxx: l.tar: can't rename l.tar.tmp over it: Invalid cross-device link\n"},
        {"write:signal=INT" + at(0), 128 + 2, ""},
        {"write:signal=TERM" + at(3), 128 + 15, ""},
        {"write:signal=HUP" + at(temporary_writes.size() - 1), 128 + 1, ""},
        {"fsync:signal=TERM:when=1", 128 + 15, ""},
        // clang-format on
    };
    for (bool old_output : {false, true}) {
        for (const fault& f : faults) {
            SCOPED_TRACE(f.inject + (old_output ? ", over an old output" : ""));
            scratch_dir dir;
            write_file(dir / "l.lbr", lib);
            if (old_output) write_file(dir / "l.tar", "old");
            run_result r =
                run_shell(dir.path, strace_moxx("-o /dev/null -e inject=" + f.inject,
                                                old_output ? "convert --overwrite l.lbr l.tar"
                                                           : "convert l.lbr l.tar"));
            EXPECT_EQ(r.status, f.status);
            EXPECT_EQ(r.err, f.err);
            // No line names an entry of an archive that never appeared.
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(dir_names(dir.path), old_output ? (std::vector<std::string>{"l.lbr", "l.tar"})
                                                      : std::vector<std::string>{"l.lbr"});
            if (old_output) {
                EXPECT_TRUE(read_file(dir / "l.tar") == "old") << "the old output was replaced";
            }
            EXPECT_TRUE(read_file(dir / "l.lbr") == lib) << "the library changed";
        }
    }
}

// Without --overwrite an output that appears while the archive is being
// written (here while its temporary file is made durable) stays as it is:
// the run reports it as existing and leaves no temporary file.
TEST(MoxxConvert, AnOutputMadeMeanwhileIsNotReplaced) {
    NEED_CONVERT();
    std::string why;
    if (!strace_usable(why)) SKIP_WITHOUT_TOOL(why);
    scratch_dir dir;
    std::string lib = pack_library(4, {{fcb("A", "TXT"), "a"}});
    write_file(dir / "l.lbr", lib);
    run_result r = run_shell(
        dir.path,
        "( while [ ! -e l.zip.tmp ]; do sleep 0.01; done; echo theirs > l.zip ) & " +
            strace_moxx("-o /dev/null -e inject=fsync:delay_enter=1000000", "convert l.lbr l.zip") +
            "; status=$?; wait; exit $status");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "moxx: l.zip exists (--overwrite replaces it), not written\n"
                     "moxx: 0 written, 1 exists (--overwrite replaces it)\n");
    EXPECT_EQ(read_file(dir / "l.zip"), "theirs\n");
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"l.lbr", "l.zip"}));
}

// An output that is there and is no plain file, directly or through a
// symbolic link, is refused and left as it is: never a FIFO or a device
// replaced by a regular file. A plain file that is replaced keeps its mode
// and, as root, its owner and group.
TEST(MoxxConvert, OnlyAPlainFileIsReplacedAndItKeepsItsModeAndOwner) {
    NEED_CONVERT();
    scratch_dir dir;
    write_file(dir / "k.lbr", pack_library(4, {{fcb("A"), "a"}}));
    ASSERT_EQ(mkfifo((dir / "fifo.zip").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir / "dir.zip").c_str(), 0755), 0);
    fs::create_symlink("fifo.zip", dir / "to-fifo.zip");
    // As root a faulty convert could replace the system's /dev/null: the test
    // then makes a device of its own, the same one, to lead the link to.
    std::string device = "/dev/null";
    if (geteuid() == 0) {
        device = dir / "null-device";
        ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    fs::create_symlink(device, dir / "to-null.tar");
    fs::create_symlink("dir.zip", dir / "to-dir.zip");
    const std::vector<std::string> before = dir_names(dir.path);
    for (std::string name : {"fifo.zip", "to-fifo.zip", "to-null.tar", "dir.zip", "to-dir.zip"}) {
        SCOPED_TRACE(name);
        run_result c = run_moxx(dir.path, {"convert", "k", name});
        EXPECT_EQ(c.status, 1);
        EXPECT_EQ(c.out, "");
        EXPECT_EQ(c.err, "moxx: " + name +
                             ": not a plain file (a directory, device, FIFO or socket), left as "
                             "it is\n");
        EXPECT_EQ(dir_names(dir.path), before);
    }
    struct stat st;
    ASSERT_EQ(lstat((dir / "fifo.zip").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(stat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(dir_names(dir / "dir.zip").empty());

    write_file(dir / "old.tar", "old");
    ASSERT_EQ(chmod((dir / "old.tar").c_str(), 0600), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((dir / "old.tar").c_str(), 65534, 65534), 0);
    }
    run_result c = run_shell(dir.path, "umask 022 && exec \"$MOXX\" convert --overwrite k old.tar");
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(run_shell(dir.path, "tar -tf old.tar").out, "a\n");
    ASSERT_EQ(stat((dir / "old.tar").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
}

} // namespace
