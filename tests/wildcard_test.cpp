// Wildcard expansion against the disk (add) and against a library's members.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/cli.h"
#include "harness.h"
#include "platform/platform.h"
#include "wildcard/wildcard.h"

namespace {

TEST(Wildcard, MatchFcb) {
    struct row {
        std::string pattern, name;
        int match;
    };
    for (const row& r : std::vector<row>{
             {"????????C  ", "A       C  ", 1},
             {"????????C  ", "B       COM", 0},
             {"???????????", "B       COM", 1},
             {"????????   ", "README     ", 1},
             {"????????   ", "A       C  ", 0},
             {"A???????C  ", "ABC     C  ", 1},
             {"A???????C  ", "abc     C  ", 0}, // exact bytes, case included
             {"?       C  ", "a       C  ", 1},
             // A prefix makes the pattern longer than any member name.
             {"b:????????C  ", "A       C  ", 0},
             {"????????C  ", "A       C", 0},
             {"", "", 1},
             // A NUL ends a stored name, even under a '?'.
             {"???????????", std::string(11, '\0'), 0},
             {"???????????", std::string("AB\0     C  ", 11), 0},
         }) {
        EXPECT_EQ(match_fcb(r.pattern, r.name), r.match)
            << "[" << r.pattern << "] [" << r.name << "]";
    }
}

// What one expansion left behind. The names mean something only when status is -1; otherwise
// status is the exit status of the stopped run and out holds its message.
struct expansion {
    std::vector<std::string> names;
    std::string out;
    int status; // -1 when the list was built
};

// Builds the list in-process, standard output caught in a file.
expansion expand(char letter, const std::string& library, const std::vector<std::string>& typed) {
    Selection selection;
    auto [out, status] = collect_in_process(letter, library, typed, selection);
    // Names start empty and are copied only for a negative status, so a stopped run reports none,
    // whatever it had selected by then.
    expansion e{{}, out, status};
    if (e.status < 0)
        for (const SelectedName& f : selection.names) e.names.push_back(f.display);
    return e;
}

// The expected text in out is written with plain LF; the comparison turns it into CRLF.
struct expansion_row {
    std::string library;
    std::vector<std::string> typed;
    std::vector<std::string> names;
    std::string out;
};

// Expects the list to be built in each row, even where a pattern matched nothing, so an expansion
// that ends the run needs its own check. The rows use relative names, so the caller must enter the
// scratch directory first.
void expect_expansions(char letter, const std::vector<expansion_row>& rows) {
    for (const expansion_row& r : rows) {
        std::string shown = r.library + ":";
        for (const std::string& t : r.typed) shown += " " + t;
        SCOPED_TRACE(shown);
        expansion e = expand(letter, r.library, r.typed);
        EXPECT_EQ(e.status, -1);
        EXPECT_EQ(e.names, r.names);
        EXPECT_EQ(e.out, crlf(r.out));
    }
}

TEST(Wildcard, DiskSearchTakesExact83RegularFilesSortedByHostName) {
    scratch_dir dir;
    for (const char* name : {"b.c", "A.C", "Mixed.C", "c.co", "readme", "longfilename.c", "x.y.c",
                             "notes.text", "two words.c", "Sub/Two.TXT", "Sub/one.txt", "b:/x.c"}) {
        // Names such as "Sub/Two.TXT" and "b:/x.c" need their directory before the file can be
        // written; one that exists already is no error.
        std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
        write_file(dir / name, "x");
    }
    write_file(dir / "demo.lbr", lay_out_directory(4, {}));
    // A directory and a FIFO whose names fit "*.c" show that the file type counts as well as the
    // name: neither may turn up in a list.
    std::filesystem::create_directories(dir / "dir.c");
    ASSERT_EQ(mkfifo((dir / "fifo.c").c_str(), 0644), 0);
    inside here(dir.path);

    // In host order "A.C" and "Mixed.C" come before "b.c". Left out are names that do not fit 8.3,
    // such as "longfilename.c", "x.y.c" and "notes.text", and demo.lbr itself, which is the
    // library in these rows. With other.lbr as the library, demo.lbr is listed like any file.
    std::vector<std::string> all = {"a.c", "mixed.c", "b.c", "c.co", "readme."};
    expect_expansions(
        'a',
        {
            // Upper case sorts before lower case: the host names decide.
            {"demo.lbr", {"*.c"}, {"a.c", "mixed.c", "b.c"}, ""},
            {"demo.lbr", {"*.*"}, all, ""},
            // The library is recognised as the same file by any name.
            {"./demo.lbr", {"*.*"}, all, ""},
            {"DEMO.LBR", {"*.*"}, all, ""},
            {"other.lbr", {"*.*"}, {"a.c", "mixed.c", "b.c", "c.co", "demo.lbr", "readme."}, ""},
            {"demo.lbr", {"*"}, {"readme."}, ""},
            {"demo.lbr", {"?.c"}, {"a.c", "b.c"}, ""},
            {"demo.lbr", {"x.c", "*.c"}, {"x.c", "a.c", "mixed.c", "b.c"}, ""},
            // A directory path in front is searched and kept.
            {"demo.lbr", {"sub/*.txt"}, {"sub/two.txt", "sub/one.txt"}, ""},
            {"Sub/ONE.TXT", {"SUB/*.*"}, {"sub/two.txt"}, ""},
            // No drive exists, whatever the disk holds under such a name.
            {"demo.lbr", {"b:*.c"}, {}, "wildexp: b:????????C   not matched\n"},
            {"demo.lbr", {"*.x", "a.c"}, {"a.c"}, "wildexp: ????????X   not matched\n"},
            {"demo.lbr", {"nothere/*.c"}, {}, "wildexp: nothere/????????C   not matched\n"},
        });
}

TEST(Wildcard, LibrarySearchTakesActiveMembersInSlotOrder) {
    scratch_dir dir;
    // The active members are deliberately out of alphabetical order, C before A, so sorted output
    // would fail. Status bytes 0xFE, 0x01 and 0xFF keep a slot out of a search, and so does an
    // active slot whose name is all NULs.
    std::vector<test_entry> slots = {
        // clang-format off
        {0x00, fcb("C", "C"), 0, 0, ""},
        {0xFE, fcb("OLD", "C"), 0, 0, ""},
        {0x00, fcb("B", "COM"), 0, 0, ""},
        {0x00, std::string(11, '\0'), 0, 0, ""},
        {0x00, fcb("README"), 0, 0, ""},
        {0x01, fcb("ODD", "C"), 0, 0, ""},
        {0xFF, fcb("UNUSED", "C"), 0, 0, ""},
        {0x00, fcb("A", "C"), 0, 0, ""},
        {0x00, fcb("ABC", "C"), 0, 0, ""},
        // clang-format on
    };
    write_file(dir / "demo.lbr", lay_out_directory(12, slots));
    inside here(dir.path);
    // A name typed without wildcards is taken as it stands: "old.c" is listed though its slot has
    // status 0xFE, while "*.c" passes over it.
    expect_expansions('e',
                      {
                          {"demo.lbr", {"*.c"}, {"c.c", "a.c", "abc.c"}, ""},
                          {"demo.lbr", {"*"}, {"readme."}, ""},
                          {"demo.lbr", {"*.*"}, {"c.c", "b.com", "readme.", "a.c", "abc.c"}, ""},
                          {"demo.lbr", {"a*.c", "b.*"}, {"a.c", "abc.c", "b.com"}, ""},
                          {"demo.lbr", {"old.c", "?.c"}, {"old.c", "c.c", "a.c"}, ""},
                          {"demo.lbr", {"*.x"}, {}, "wildexp: ????????X   not matched\n"},
                          {"demo.lbr", {"b:*.c"}, {}, "wildexp: b:????????C   not matched\n"},
                          {"demo.lbr", {"u*.c"}, {}, "wildexp: U???????C   not matched\n"},
                      });
    // Two patterns that place the same name.
    expansion twice = expand('e', "demo.lbr", {"*.c", "a*.c"});
    // "*.c" has already placed c.c, a.c and abc.c. The first slot that "a*.c" matches is A.C, so
    // a.c is the name reported and the run ends there.
    EXPECT_EQ(twice.out, "a.c MOX: duplicate file name\r\n");
    EXPECT_EQ(twice.status, 1);
}

TEST(Wildcard, NotMatchedMessageOnTheConsole) {
    scratch_dir dir;
    write_file(dir / "demo.lbr", lay_out_directory(4, {{0x00, fcb("A", "C"), 1, 0, ""}}));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"l", "demo", "*.h"}, std::vector<std::string>{"l", "demo", "?"},
          std::vector<std::string>{"a", "demo", "*.h"}}) {
        run_result r = run_mox(dir.path, args);
        // "?" is padded with ten blanks, so it fits only a one-character name without extension,
        // and A.C does not match.
        std::string expected = args[2] == "?" ? "wildexp: ?           not matched\r\n"
                                              : "wildexp: ????????H   not matched\r\n";
        // Only the start of the output is compared, because the command may go on to print its own
        // text after the message.
        EXPECT_EQ(r.out.substr(0, expected.size()), expected) << args[0] << " " << args[2];
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Wildcard, ListLimitOnTheDisk) {
    scratch_dir dir;
    // With three digits, name order equals number order, which the checks of the first and last
    // name rely on.
    for (int i = 0; i < 256; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.c", i);
        write_file(dir / name, "x");
    }
    std::string library = lay_out_directory(4, {});
    write_file(dir / "zz.lbr", library);
    const std::string too_many = crlf("MOX: (wildexp) too many files\n");
    struct row {
        std::vector<std::string> args;
        std::string out;
    };
    // The list holds 256 names, and what brings the 257th decides the message: a typed name after
    // a full "*.c" gives the first, a match found by the pattern gives the wildexp one. For "*.*"
    // the 257th is zz.lbr, which sorts after the f names.
    for (const row& r : std::vector<row>{
             {{"a", "zz", "*.c", "x.c"}, crlf("MOX: Too many file names.\n")},
             {{"a", "zz", "x.c", "*.c"}, too_many},
             // The 257th match stops the run even when it is the library.
             {{"a", "zz", "*.*"}, too_many},
         }) {
        run_result out = run_mox(dir.path, r.args);
        EXPECT_EQ(out.out, r.out) << r.args[2];
        EXPECT_EQ(out.status, 1);
    }
    // A run stopped by the limit must leave the library byte for byte as it was.
    EXPECT_EQ(read_file(dir / "zz.lbr"), library);

    inside here(dir.path);
    expansion full = expand('a', "zz.lbr", {"*.c"});
    EXPECT_EQ(full.status, -1);
    // Exactly 256 names still fit. The size is asserted first because front and back of an empty
    // vector are undefined.
    ASSERT_EQ(full.names.size(), 256u);
    EXPECT_EQ(full.names.front(), "f000.c");
    EXPECT_EQ(full.names.back(), "f255.c");
}

TEST(Wildcard, ListLimitInALibrary) {
    scratch_dir dir;
    std::vector<test_entry> members;
    // Entry 0 and 255 members fill 256 slots, which at four to a block is a directory of 64
    // blocks, the largest that mox reads. The empty members therefore point at block 64, the first
    // one behind it.
    for (int i = 0; i < 255; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "M%03d", i);
        members.push_back({0x00, fcb(name, "C"), 64, 0, ""});
    }
    write_file(dir / "big.lbr", lay_out_directory(256, members));
    struct row {
        std::vector<std::string> args;
        std::string out;
    };
    // The members alone cannot pass the limit, so typed names make up the difference. In the first
    // row a.x and 255 matches fill the list and b.x is one too many; in the second, two typed
    // names leave room for 254 matches and the last member overflows.
    for (const row& r : std::vector<row>{
             {{"x", "big", "a.x", "*.*", "b.x"}, crlf("MOX: Too many file names.\n")},
             {{"x", "big", "a.x", "b.x", "*.*"}, crlf("MOX: (wildexp) too many files\n")},
         }) {
        run_result out = run_mox(dir.path, r.args);
        EXPECT_EQ(out.out, r.out);
        EXPECT_EQ(out.status, 1);
    }
    inside here(dir.path);
    expansion full = expand('e', "big.lbr", {"a.x", "*.*"});
    EXPECT_EQ(full.status, -1);
    ASSERT_EQ(full.names.size(), 256u);
    // The typed a.x takes position 0, so the members run from position 1 to 255.
    EXPECT_EQ(full.names[1], "m000.c");
    EXPECT_EQ(full.names[255], "m254.c");
}

} // namespace
