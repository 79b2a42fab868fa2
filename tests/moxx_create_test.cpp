// moxx create, and convert into a library, end to end: the library that
// the real binary writes is read back field by field by the tests' own
// reader, called sound by moxx test, and listed, extracted and reorganized
// by mox; names, dates, text and compression by their documented rules; and
// a run that is refused, fails or is ended leaves nothing behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "codec/encode.h"
#include "harness.h"

namespace {

using names = std::vector<std::string>;

// 2001-09-09T01:46:40Z and 2030-01-01T00:00:00Z.
constexpr int64_t OLD_TIME = 1000000000, NEW_TIME = 1893456000;
// 2020-01-01T00:00:00Z.
constexpr int64_t EPOCH = 1577836800;

void set_mtime(const std::string& path, int64_t seconds) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A file of the scratch directory, with its time.
void put(const scratch_dir& dir, const std::string& name, const std::string& bytes,
         int64_t seconds = OLD_TIME) {
    write_file(dir / name, bytes);
    set_mtime(dir / name, seconds);
}

// moxx in `dir` through the shell, in the zone UTC so that a local time is
// the UTC time that the tests reckon with; `env` goes before it.
run_result moxx_in(const std::string& dir, const std::string& args, const std::string& env = "") {
    return run_shell(dir, "TZ=UTC0 " + env + " exec \"$MOXX\" " + args);
}

// The stamps' day number and packed time of seconds since 1970 (UTC).
unsigned day_of(int64_t seconds) {
    return unsigned(seconds / 86400 - 2922 + 1); // 1970-01-01 to 1978-01-01: 2922 days
}
unsigned time_of(int64_t seconds) {
    unsigned s = unsigned(seconds % 86400);
    return (s / 3600) << 11 | (s / 60 % 60) << 5 | (s % 60) / 2;
}

struct made_member {
    std::string stored; // 11 characters
    std::string data;   // exactly as the member holds it
    int64_t seconds;    // its date
};

// The library holds the members one behind the other after a directory of
// `slots` slots, each with its CRC, dates, times and pad count, every other
// slot unused, and entry 0 dated `made` with the directory's right CRC.
void expect_library(const std::string& lib, int slots, const std::vector<made_member>& members,
                    int64_t made) {
    std::vector<read_slot> all = slots_of(lib);
    ASSERT_EQ(int(all.size()), slots);
    unsigned at = unsigned(slots / 4);
    std::string body;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const made_member& m = members[i];
        const read_slot& s = all[i + 1];
        SCOPED_TRACE(m.stored);
        unsigned blocks = unsigned(padded(m.data).size() / 128);
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.stored, m.stored);
        EXPECT_EQ(s.index, at);
        EXPECT_EQ(s.length, blocks);
        unsigned day = day_of(m.seconds), time = time_of(m.seconds);
        EXPECT_EQ(s.reserved, reserved_of({crc16(padded(m.data)), day, day, time, time,
                                           unsigned(blocks * 128 - m.data.size())}));
        EXPECT_TRUE(blocks_of(lib, at, blocks) == padded(m.data));
        at += blocks;
    }
    for (std::size_t i = members.size() + 1; i < all.size(); ++i) EXPECT_EQ(all[i].status, 0xFF);
    EXPECT_EQ(lib.size(), std::size_t(at) * 128);
    EXPECT_TRUE(holds_directory_crc(lib));
    unsigned day = day_of(made), time = time_of(made);
    EXPECT_EQ(all[0].reserved.substr(2), reserved_of({0, day, day, time, time, 0}).substr(2));
}

std::string compressible_text() {
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "Line " + std::to_string(i) + " of a text that says the same things often.\n";
    return text;
}

TEST(MoxxCreate, FilesAndAFolderMakeALibraryThatMoxxCallsSoundAndMoxReads) {
    scratch_dir dir;
    const std::string hello = "Hello, world\n", full = varied_bytes(3, 256, 1),
                      doc = varied_bytes(4, 300, 2);
    put(dir, "hello.txt", hello, OLD_TIME);
    std::filesystem::create_directories(dir / "docs/sub");
    put(dir, "docs/b.doc", doc, OLD_TIME + 61);
    put(dir, "docs/a.asm", full, NEW_TIME);
    put(dir, "docs/empty", "", OLD_TIME);
    put(dir, "docs/sub/deeper.txt", "not taken: no recursion");
    run_result r = moxx_in(dir.path, "create kit hello.txt docs");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "hello.txt\ndocs/a.asm -> a.asm\ndocs/b.doc -> b.doc\ndocs/empty -> empty\n"
                     "kit.lbr: 4 members, 12 slots, 9 blocks\n");
    EXPECT_EQ(dir_names(dir.path), (names{"docs", "hello.txt", "kit.lbr"}));
    std::string lib = read_file(dir / "kit.lbr");
    expect_library(lib, 12,
                   {{fcb("HELLO", "TXT"), hello, OLD_TIME},
                    {fcb("A", "ASM"), full, NEW_TIME},
                    {fcb("B", "DOC"), doc, OLD_TIME + 61},
                    {fcb("EMPTY"), "", OLD_TIME}},
                   NEW_TIME);

    EXPECT_EQ(moxx_in(dir.path, "test kit.lbr").out, "kit.lbr: sound, 4 members\n");
    EXPECT_EQ(run_mox(dir.path, {"l", "kit"}).out,
              crlf("Name         Index    Length (128 byte blocks)\n"
                   "Directory       0         3\n"
                   "hello.txt       3         1\n"
                   "a.asm           4         2\n"
                   "b.doc           6         3\n"
                   "empty.          9         0\n"
                   "-----------------------------\n"
                   "Total blocks              9\n\n"
                   "Library kit.lbr has 12 slots, 0 deleted, 4 active, 7 unused\n"));
    // moxx gives the exact bytes back with their times; mox whole blocks.
    scratch_dir out, blocks;
    ASSERT_EQ(moxx_in(out.path, "extract " + dir / "kit.lbr").status, 0);
    auto files = files_under(out.path);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_TRUE(files["hello.txt"].bytes == hello && files["a.asm"].bytes == full &&
                files["b.doc"].bytes == doc && files["empty"].bytes.empty());
    EXPECT_EQ(files["a.asm"].mtime, time_t(NEW_TIME));
    EXPECT_EQ(files["b.doc"].mtime, time_t(OLD_TIME + 60)); // two seconds a step
    ASSERT_EQ(run_mox(blocks.path, {"e", dir / "kit.lbr"}).status, 0);
    EXPECT_TRUE(read_file(blocks / "b.doc") == padded(doc));
    // mox adds to it and deletes from it as any stamped library, and
    // reorganizes it: the stamps stay right.
    put(dir, "more.txt", "more\n");
    EXPECT_EQ(run_mox(dir.path, {"a", "kit", "more.txt"}).out, crlf("Adding new file more.txt\n"));
    EXPECT_EQ(run_mox(dir.path, {"d", "kit", "empty"}).status, 0);
    EXPECT_EQ(moxx_in(dir.path, "test kit.lbr").out, "kit.lbr: sound, 4 members\n");
    run_result reorganized = run_mox(dir.path, {"r", "kit"}, "8\n");
    EXPECT_EQ(reorganized.status, 0) << reorganized.out;
    EXPECT_EQ(moxx_in(dir.path, "test kit.lbr").out, "kit.lbr: sound, 4 members\n");
    EXPECT_EQ(run_mox(dir.path, {"l", "kit"}).out,
              crlf("Name         Index    Length (128 byte blocks)\n"
                   "Directory       0         2\n"
                   "hello.txt       2         1\n"
                   "a.asm           3         2\n"
                   "b.doc           5         3\n"
                   "more.txt        8         1\n"
                   "-----------------------------\n"
                   "Total blocks              9\n\n"
                   "Library kit.lbr has 8 slots, 0 deleted, 4 active, 3 unused\n"));
}

// One rule maps a file's name; a name it cannot map and two files that take
// one name are refused by name, and nothing is written.
TEST(MoxxCreate, NamesMapByOneRuleAndEveryRefusalIsNamed) {
    scratch_dir dir;
    const names mapped = {"ReadMe.TXT", "makefile", "12345678.123", "x_y-z.c$", "-v1.2"};
    for (const std::string& n : mapped) put(dir, n, n);
    run_result r = moxx_in(dir.path, "create ok.lbr ReadMe.TXT makefile 12345678.123 'x_y-z.c$' "
                                     "./-v1.2");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "ReadMe.TXT -> readme.txt\nmakefile\n12345678.123\nx_y-z.c$\n./-v1.2 -> -v1.2\n"
              "ok.lbr: 5 members, 12 slots, 8 blocks\n");
    std::vector<read_slot> slots = active_slots_of(read_file(dir / "ok.lbr"));
    ASSERT_EQ(slots.size(), 5u);
    EXPECT_EQ(slots[0].stored, fcb("README", "TXT"));
    EXPECT_EQ(slots[1].stored, fcb("MAKEFILE"));
    EXPECT_EQ(slots[4].stored, fcb("-V1", "2"));
    EXPECT_EQ(slots[3].stored, fcb("X_Y-Z", "C$"));

    scratch_dir bad;
    const names refused = {".profile",   "toolongname.txt", "file.text",      "a.b.c",
                           "sp ace.txt", "semi;colon",      "caf\xc3\xa9.txt"};
    for (const std::string& n : refused) put(bad, n, "x");
    put(bad, "readme.txt", "lower");
    put(bad, "README.TXT", "upper");
    std::string args;
    for (const std::string& n : refused) args += " '" + n + "'";
    r = moxx_in(bad.path, "create bad.lbr" + args + " readme.txt README.TXT missing.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "moxx: missing.txt: can't open: No such file or directory\n"
                     "moxx: .profile: no member name for it: no name before the '.'\n"
                     "moxx: toolongname.txt: no member name for it: 11 characters in the name, "
                     "more than 8\n"
                     "moxx: file.text: no member name for it: 4 characters in the extension, "
                     "more than 3\n"
                     "moxx: a.b.c: no member name for it: more than one '.'\n"
                     "moxx: sp ace.txt: no member name for it: the byte 0x20 in the name, which "
                     "CP/M names cannot hold\n"
                     "moxx: semi;colon: no member name for it: ';' in the name, which CP/M names "
                     "cannot hold\n"
                     "moxx: caf\xc3\xa9.txt: no member name for it: the byte 0xC3 in the name, "
                     "which CP/M names cannot hold\n"
                     "moxx: readme.txt and README.TXT would both be the member readme.txt\n"
                     "moxx: bad.lbr: not written\n");
    EXPECT_EQ(dir_names(bad.path).size(), refused.size() + 2) << "something was written";
}

// An input that is not there is named in the host's words, the archive of
// convert too, which nothing looked for before it was opened.
TEST(MoxxCreate, AMissingInputIsSaidInTheHostsWords) {
    scratch_dir dir;
    run_result r = moxx_in(dir.path, "create out.lbr " + dir / "none.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "moxx: " + dir / "none.txt" +
                         ": can't open: No such file or directory\nmoxx: out.lbr: not written\n");
    r = moxx_in(dir.path, "convert none.tar out.lbr");
    EXPECT_EQ(r.status, r.err.find("not in this build") == std::string::npos ? 1 : 2);
    if (r.err.find("not in this build") == std::string::npos) {
        EXPECT_EQ(r.err, "moxx: none.tar: can't open: No such file or directory\n"
                         "moxx: out.lbr: not written\n");
    }
    EXPECT_EQ(dir_names(dir.path), names{});
}

// The same files give the same bytes, whatever the moment and the zone;
// SOURCE_DATE_EPOCH is the latest date written, --date every date.
TEST(MoxxCreate, DatesComeFromTheFilesNoLaterThanSourceDateEpoch) {
    scratch_dir a, b;
    for (const scratch_dir* d : {&a, &b}) {
        put(*d, "old.txt", "old\n", OLD_TIME);
        put(*d, "new.txt", "new\n", NEW_TIME);
    }
    const std::string epoch = "SOURCE_DATE_EPOCH=" + std::to_string(EPOCH);
    run_result first = moxx_in(a.path, "create l.lbr old.txt new.txt", epoch);
    // Another zone: with SOURCE_DATE_EPOCH the dates are UTC's.
    run_result second =
        run_shell(b.path, "TZ=JST-9 " + epoch + " exec \"$MOXX\" create l.lbr old.txt new.txt");
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    std::string lib = read_file(a / "l.lbr");
    EXPECT_TRUE(lib == read_file(b / "l.lbr")) << "two runs, two libraries";
    expect_library(lib, 8,
                   {{fcb("OLD", "TXT"), "old\n", OLD_TIME}, {fcb("NEW", "TXT"), "new\n", EPOCH}},
                   EPOCH);

    // Without it, each file's own time in the zone of the run; two runs agree.
    scratch_dir c;
    put(c, "old.txt", "old\n", OLD_TIME);
    put(c, "new.txt", "new\n", NEW_TIME);
    ASSERT_EQ(moxx_in(c.path, "create l.lbr old.txt new.txt").status, 0);
    std::string own = read_file(c / "l.lbr");
    ASSERT_EQ(moxx_in(c.path, "create --overwrite l.lbr old.txt new.txt").status, 0);
    EXPECT_TRUE(own == read_file(c / "l.lbr"));
    expect_library(own, 8,
                   {{fcb("OLD", "TXT"), "old\n", OLD_TIME}, {fcb("NEW", "TXT"), "new\n", NEW_TIME}},
                   NEW_TIME);

    // --date: every date, SOURCE_DATE_EPOCH or not; 1999-12-31T23:59:58Z.
    ASSERT_EQ(moxx_in(c.path, "create --overwrite --date 1999-12-31T23:59:58 l.lbr old.txt new.txt",
                      epoch)
                  .status,
              0);
    const int64_t date = 946684798;
    expect_library(read_file(c / "l.lbr"), 8,
                   {{fcb("OLD", "TXT"), "old\n", date}, {fcb("NEW", "TXT"), "new\n", date}}, date);

    struct refusal {
        std::string args, env, err;
    };
    const refusal refusals[] = {
        {"--date 2024-02-30", "",
         "moxx: --date 2024-02-30: not a date of 1978-01-01 to 2157-06-06 as YYYY-MM-DD or "
         "YYYY-MM-DDTHH:MM[:SS]\n"},
        {"--date 1977-12-31", "",
         "moxx: --date 1977-12-31: not a date of 1978-01-01 to 2157-06-06 as YYYY-MM-DD or "
         "YYYY-MM-DDTHH:MM[:SS]\n"},
        {"", "SOURCE_DATE_EPOCH=soon",
         "moxx: SOURCE_DATE_EPOCH=soon: not a number of seconds since 1970\n"},
    };
    for (const refusal& f : refusals) {
        SCOPED_TRACE(f.args + f.env);
        scratch_dir d;
        put(d, "old.txt", "old\n");
        run_result r = moxx_in(d.path, "create " + f.args + " l.lbr old.txt", f.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, f.err + "moxx: l.lbr: not written\n");
        EXPECT_EQ(dir_names(d.path), names{"old.txt"});
    }
}

TEST(MoxxCreate, TextBecomesCpmText) {
    scratch_dir dir;
    put(dir, "unix.txt", "one\ntwo\r\nthree\n");
    put(dir, "ended.txt", "ends\x1a");
    ASSERT_EQ(moxx_in(dir.path, "create --text t.lbr unix.txt ended.txt").status, 0);
    expect_library(read_file(dir / "t.lbr"), 8,
                   {{fcb("UNIX", "TXT"), "one\r\ntwo\r\nthree\r\n\x1a", OLD_TIME},
                    {fcb("ENDED", "TXT"), "ends\x1a", OLD_TIME}},
                   OLD_TIME);
    scratch_dir out;
    ASSERT_EQ(moxx_in(out.path, "extract --text " + dir / "t.lbr").status, 0);
    EXPECT_EQ(read_file(out / "unix.txt"), "one\ntwo\nthree\n");
}

// Each method, and --best: a member that it makes smaller takes its kind's
// name and decodes back to the file's bytes; one that it does not is
// stored as it is.
TEST(MoxxCreate, EachMethodAndBestMakeMembersThatDecodeToTheFiles) {
    struct method {
        const char* option;
        MemberKind kind;  // KIND_PLAIN: the smallest of all
        const char* name; // of the text in the library
    };
    const method methods[] = {{"--squeeze", KIND_SQUEEZED, "text.tqt"},
                              {"--crunch", KIND_CRUNCHED, "text.tzt"},
                              {"--lzh", KIND_LZH_CRUNCHED, "text.tyt"},
                              {"--best", KIND_PLAIN, nullptr}};
    const std::string text = compressible_text(), noise = varied_bytes(9, 3000, 3);
    std::map<std::string, std::size_t> sizes;
    for (const method& m : methods) {
        SCOPED_TRACE(m.option);
        scratch_dir dir;
        ASSERT_TRUE(m.kind == KIND_PLAIN || encodable(m.kind));
        put(dir, "text.txt", text);
        put(dir, "noise.bin", noise);
        put(dir, "readme", text);
        put(dir, "empty.c", "");
        run_result r = moxx_in(dir.path, std::string("create ") + m.option +
                                             " l.lbr text.txt noise.bin readme empty.c");
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<read_slot> slots = active_slots_of(read_file(dir / "l.lbr"));
        ASSERT_EQ(slots.size(), 4u);
        std::string name = display_of(slots[0].stored);
        if (m.name) {
            EXPECT_EQ(name, m.name);
            char letter = m.name[6];
            std::string upper(1, char(letter - 'a' + 'A'));
            EXPECT_EQ(slots[2].stored, fcb("README", upper + upper + upper));
            EXPECT_EQ(r.out, std::string("text.txt -> ") + m.name + " (" + kind_name(m.kind) +
                                 ")\nnoise.bin (stored: no smaller compressed)\nreadme -> " +
                                 display_of(slots[2].stored) + " (" + kind_name(m.kind) +
                                 ")\nempty.c (stored: no smaller compressed)\n"
                                 "l.lbr: 4 members, 12 slots, " +
                                 std::to_string(read_file(dir / "l.lbr").size() / 128) +
                                 " blocks\n");
        }
        EXPECT_EQ(slots[1].stored, fcb("NOISE", "BIN"));
        EXPECT_EQ(slots[3].stored, fcb("EMPTY", "C"));
        sizes[m.option] = slots[0].length;
        EXPECT_EQ(moxx_in(dir.path, "test l.lbr").out, "l.lbr: sound, 4 members\n");
        scratch_dir out;
        ASSERT_EQ(moxx_in(out.path, "extract " + dir / "l.lbr").status, 0);
        auto files = files_under(out.path);
        EXPECT_EQ(files.size(), 4u);
        EXPECT_TRUE(files["text.txt"].bytes == text && files["readme"].bytes == text &&
                    files["noise.bin"].bytes == noise && files["empty.c"].bytes.empty());
        EXPECT_EQ(files["text.txt"].mtime, time_t(OLD_TIME));
        // mox takes the compressed member as it is stored.
        scratch_dir raw;
        ASSERT_EQ(run_mox(raw.path, {"e", dir / "l.lbr", name}).status, 0);
        EXPECT_LT(read_file(raw / name).size(), text.size());
    }
    for (const auto& [option, blocks] : sizes) EXPECT_LE(sizes["--best"], blocks) << option;
}

// A file that begins with a compressed member's signature, stored as it is,
// would be read back by every reader as a damaged member of that method.
TEST(MoxxCreate, AFileThatBeginsAsACompressedMemberIsNeverStoredAsItIs) {
    struct row {
        const char* option;
        std::string bytes;
        const char* line; // create's line for the file
    };
    const row rows[] = {
        {"", std::string("v\xFE"), "sig.dat -> sig.dqt (squeezed)\n"},
        {"", std::string("v\xFF\x01\x02"), "sig.dat -> sig.dqt (squeezed)\n"},
        {"", std::string("v\xFDnot a header"), "sig.dat -> sig.dqt (squeezed)\n"},
        {"--crunch", std::string("v\xFE"), "sig.dat -> sig.dzt (crunched)\n"},
        {"--squeeze --crunch --lzh", std::string("v\xFE"), nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.option) + " " + std::to_string(r.bytes.size()) + " bytes");
        scratch_dir dir;
        put(dir, "sig.dat", r.bytes);
        run_result made = moxx_in(dir.path, std::string("create ") + r.option + " l.lbr sig.dat");
        ASSERT_EQ(made.status, 0) << made.err;
        if (r.line) {
            EXPECT_EQ(made.out.substr(0, made.out.find('\n') + 1), r.line);
        }
        EXPECT_EQ(made.out.find("stored"), std::string::npos) << made.out;
        EXPECT_EQ(moxx_in(dir.path, "test l.lbr").out, "l.lbr: sound, 1 member\n");
        scratch_dir out;
        ASSERT_EQ(moxx_in(out.path, "extract " + dir / "l.lbr").status, 0);
        auto files = files_under(out.path);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(files["sig.dat"].bytes == r.bytes);
    }
}

TEST(MoxxCreate, AnExistingLibraryIsReplacedOnlyWithOverwrite) {
    scratch_dir dir;
    put(dir, "a.txt", "a");
    write_file(dir / "kit.lbr", "old");
    // In the words of every command that writes, with the summary line; a
    // link is a name taken, even one that leads nowhere.
    std::filesystem::create_symlink("nowhere.lbr", dir / "link.lbr");
    for (const char* output : {"kit.lbr", "link.lbr"}) {
        SCOPED_TRACE(output);
        run_result r = moxx_in(dir.path, std::string("create ") + output + " a.txt");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("moxx: ") + output +
                             " exists (--overwrite replaces it), not written\n"
                             "moxx: 0 written, 1 exists (--overwrite replaces it)\n");
    }
    EXPECT_EQ(read_file(dir / "kit.lbr"), "old");
    EXPECT_EQ(dir_names(dir.path), (names{"a.txt", "kit.lbr", "link.lbr"}));
    // convert into a library follows the same rule (where this build has it).
    ASSERT_EQ(run_shell(dir.path, "tar -cf a.tar a.txt").status, 0);
    run_result r = moxx_in(dir.path, "convert a.tar kit.lbr");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    if (r.err.find("not in this build") == std::string::npos) {
        EXPECT_EQ(r.err, "moxx: kit.lbr exists (--overwrite replaces it), not written\n"
                         "moxx: 0 written, 1 exists (--overwrite replaces it)\n");
    }
    EXPECT_EQ(read_file(dir / "kit.lbr"), "old");
    std::filesystem::remove(dir / "a.tar");

    // Nor is a FIFO or a folder replaced, through a link or not.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("fifo", dir / "pipe.lbr");
    std::filesystem::create_directory(dir / "folder.lbr");
    for (const char* taken : {"pipe.lbr", "folder.lbr"}) {
        r = moxx_in(dir.path, std::string("create --overwrite ") + taken + " a.txt");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("moxx: ") + taken + ": not a plain file, not replaced\n");
    }
    struct stat fifo_facts;
    ASSERT_EQ(stat((dir / "fifo").c_str(), &fifo_facts), 0);
    EXPECT_TRUE(S_ISFIFO(fifo_facts.st_mode)) << "the FIFO was replaced";
    const names all = {"a.txt", "fifo", "folder.lbr", "kit.lbr", "link.lbr", "pipe.lbr"};
    EXPECT_EQ(dir_names(dir.path), all);

    r = moxx_in(dir.path, "create --overwrite kit a.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(moxx_in(dir.path, "test kit.lbr").out, "kit.lbr: sound, 1 member\n");
    EXPECT_EQ(dir_names(dir.path), all);
}

TEST(MoxxCreate, SlotsAreCountedAsMoxCountsThem) {
    scratch_dir dir;
    std::string args;
    for (int i = 0; i < 7; ++i) {
        std::string n = std::string("f").append(std::to_string(i));
        put(dir, n, n);
        args += " " + n;
    }
    struct row {
        std::string option;
        int status;
        std::string tail; // the last line of the output or of the errors
    };
    const row rows[] = {
        {"", 0, "l.lbr: 7 members, 12 slots, 10 blocks\n"},
        {"--slots 8", 0, "l.lbr: 7 members, 8 slots, 9 blocks\n"},
        {"--slots 9", 0, "l.lbr: 7 members, 12 slots, 10 blocks\n"},
        {"--slots 7", 1,
         "moxx: l.lbr: 7 slots hold 6 members (one slot is the directory's own), 7 given\n"
         "moxx: l.lbr: not written\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.option);
        run_result x = moxx_in(dir.path, "create --overwrite " + r.option + " l.lbr" + args);
        EXPECT_EQ(x.status, r.status);
        const std::string& text = r.status == 0 ? x.out : x.err;
        ASSERT_GE(text.size(), r.tail.size());
        EXPECT_EQ(text.substr(text.size() - r.tail.size()), r.tail);
        if (r.status == 0) {
            EXPECT_EQ(run_mox(dir.path, {"l", "l"}).status, 0);
        }
    }
    // mox's own limit of 256 slots, where the members leave room for it.
    scratch_dir many;
    std::string all;
    for (int i = 0; i < 240; ++i) {
        std::string n = std::string("m").append(std::to_string(i));
        put(many, n, "");
        all += " " + n;
    }
    run_result x = moxx_in(many.path, "create l.lbr" + all);
    EXPECT_EQ(x.out.substr(x.out.rfind("l.lbr")), "l.lbr: 240 members, 256 slots, 64 blocks\n");
}

// The format's 16-bit block numbers: a library of 65536 blocks is made,
// its empty last member's index within them; one block more is refused.
TEST(MoxxCreate, TheLastBlockThatTheFormatNumbersIsTheLimit) {
    scratch_dir dir;
    const std::string most(65535 * 128, 'x');
    put(dir, "most.dat", most);
    put(dir, "empty", "");
    put(dir, "one", "1");
    run_result r = moxx_in(dir.path, "create --slots 4 l.lbr most.dat empty");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "most.dat\nempty\nl.lbr: 2 members, 4 slots, 65536 blocks\n");
    std::vector<read_slot> slots = active_slots_of(read_file(dir / "l.lbr"));
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].index, 1u);
    EXPECT_EQ(slots[0].length, 65535u);
    EXPECT_EQ(slots[1].index, 65535u);
    EXPECT_EQ(slots[1].length, 0u);
    EXPECT_EQ(moxx_in(dir.path, "test l.lbr").out, "l.lbr: sound, 2 members\n");
    r = moxx_in(dir.path, "create --slots 4 m.lbr most.dat one");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "moxx: m.lbr: 65537 blocks, more than 16-bit block numbers reach (65536)\n"
                     "moxx: m.lbr: not written\n");
    EXPECT_FALSE(file_exists(dir / "m.lbr"));
}

// A full disk, a failing write or sync, a refused rename and a signal each
// leave neither the library nor its temporary file.
TEST(MoxxCreate, AFailureOrASignalLeavesNothing) {
    std::string why;
    if (!strace_usable(why)) SKIP_WITHOUT_TOOL(why);
    const std::string big = varied_bytes(5, 300000, 4);
    // The write into the temporary file in a clean run (a sanitized build
    // writes before it).
    std::string at;
    {
        scratch_dir dir;
        put(dir, "big.dat", big);
        ASSERT_EQ(run_shell(dir.path, strace_moxx("-o trace -e trace=openat,write,close",
                                                  "create l.lbr big.dat"))
                      .status,
                  0);
        std::vector<int> writes = writes_into(read_file(dir / "trace"), "\"l.lbr.tmp\"");
        ASSERT_EQ(writes.size(), 1u) << read_file(dir / "trace");
        at = ":when=" + std::to_string(writes[0]);
    }
    struct fault {
        std::string inject; // for strace; "" for the file size limit
        int status;
        std::string err;
    };
    const fault faults[] = {
        // clang-format off
        {"write:error=ENOSPC" + at, 1, "moxx: l.lbr: can't write l.lbr.tmp, not written: No space left on device\n"},
        {"fsync:error=EIO:when=1", 1, "moxx: l.lbr: can't write l.lbr.tmp, not written: Input/output error\n"},
        {"renameat2:error=EXDEV:when=1", 1, "moxx: l.lbr: can't rename l.lbr.tmp over it, not written: Invalid cross-device link\n"},
        {"write:signal=INT" + at, 128 + 2, ""},
        {"write:signal=TERM" + at, 128 + 15, ""},
        {"fsync:signal=HUP:when=1", 128 + 1, ""},
        {"", 1, "moxx: l.lbr: can't write l.lbr.tmp, not written: File too large\n"},
        // clang-format on
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.inject);
        scratch_dir dir;
        put(dir, "big.dat", big);
        std::string command =
            f.inject.empty()
                ? "trap '' XFSZ; ulimit -f 64 && exec \"$MOXX\" create l.lbr big.dat"
                : strace_moxx("-o /dev/null -e inject=" + f.inject, "create l.lbr big.dat");
        run_result r = run_shell(dir.path, command);
        EXPECT_EQ(r.status, f.status);
        EXPECT_EQ(r.err, f.err);
        EXPECT_EQ(dir_names(dir.path), names{"big.dat"});
    }
}

// On a file system of its own that fills up, nothing is left on it.
TEST(MoxxCreate, OnAFullFileSystemNothingIsLeft) {
    scratch_dir dir;
    put(dir, "big.dat", varied_bytes(6, 300000, 5));
    run_result r = run_shell(dir.path, "mkdir disk && unshare -rm sh -c 'mount -t tmpfs -o "
                                       "size=128k tmpfs disk || exit 99; cd disk && \"$MOXX\" "
                                       "create l.lbr ../big.dat; echo \"status $?\"; ls -A'");
    if (r.status == 99) GTEST_SKIP() << "no file system of its own can be mounted here";
    EXPECT_EQ(r.out, "status 1\n");
    EXPECT_EQ(r.err, "moxx: l.lbr: can't write l.lbr.tmp, not written: No space left on device\n");
}

// The library that convert makes of a zip or tar file is the library that
// create makes of the same files: entries in subfolders by their own names,
// anything but a plain file skipped and named.
TEST(MoxxCreate, ConvertMakesOfAnArchiveWhatCreateMakesOfItsFiles) {
    for (const char* tool : {"bsdtar", "xz", "gzip"})
        if (run_shell("/", std::string("command -v ") + tool + " >/dev/null").status != 0)
            SKIP_WITHOUT_TOOL(tool << " is not installed");
    scratch_dir dir;
    if (moxx_in(dir.path, "convert none.zip none.lbr").err.find("not in this build") !=
        std::string::npos)
        SKIP_WITHOUT_TOOL("moxx has no convert into a library in this build");
    const std::string text = compressible_text();
    std::filesystem::create_directories(dir / "in/src");
    put(dir, "in/read.me", "Read me\n");
    put(dir, "in/src/prog.c", text, NEW_TIME);
    std::filesystem::create_symlink("read.me", dir / "in/link");
    ASSERT_EQ(run_shell(dir.path, "cd in && bsdtar -cf ../a.tar read.me src link && "
                                  "bsdtar -czf ../a.tgz read.me src link && "
                                  "bsdtar -cJf ../a.tar.xz read.me src link && "
                                  "bsdtar --format zip -cf ../a.zip read.me src link")
                  .status,
              0);
    ASSERT_EQ(moxx_in(dir.path, "create --squeeze made.lbr in/read.me in/src/prog.c").status, 0);
    const std::string made = read_file(dir / "made.lbr");
    for (const char* archive : {"a.tar", "a.tgz", "a.tar.xz", "a.zip"}) {
        SCOPED_TRACE(archive);
        run_result r = moxx_in(dir.path, std::string("convert --squeeze ") + archive + " out.lbr");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out,
                  "read.me (stored: no smaller compressed)\nsrc/prog.c -> prog.cq (squeezed)\n"
                  "out.lbr: 2 members, 8 slots, " +
                      std::to_string(made.size() / 128) + " blocks\n");
        EXPECT_EQ(r.err, "moxx: link: a symbolic link, skipped\n");
        EXPECT_TRUE(read_file(dir / "out.lbr") == made) << "not the library that create makes";
        std::filesystem::remove(dir / "out.lbr");
    }

    // Two entries of one name in two folders; a file that is no archive.
    ASSERT_EQ(run_shell(dir.path, "mkdir -p two/a two/b && echo 1 > two/a/x.txt && "
                                  "echo 2 > two/b/x.txt && cd two && bsdtar -cf ../two.tar a b")
                  .status,
              0);
    run_result r = moxx_in(dir.path, "convert two.tar two.lbr");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "moxx: a/x.txt and b/x.txt would both be the member x.txt\n"
                     "moxx: two.lbr: not written\n");
    r = moxx_in(dir.path, "convert made.lbr again.lbr");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "moxx: made.lbr: not a zip or tar file that convert reads: Unrecognized "
                     "archive format\nmoxx: again.lbr: not written\n");
    // The options of making a library are for a library.
    r = moxx_in(dir.path, "convert --slots 8 made.lbr made.zip");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "moxx: made.zip: the options of making a library are for an output that ends in "
              ".lbr\n");
    EXPECT_FALSE(file_exists(dir / "two.lbr") || file_exists(dir / "again.lbr") ||
                 file_exists(dir / "made.zip"));
}

} // namespace
