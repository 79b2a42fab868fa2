// The command line: usage, function letters, library names, the file-name
// list with its duplicates, its limit and the 8.3 test of the add function.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "cli/cli.h"
#include "harness.h"
#include "ops/member.h"
#include "platform/platform.h"

namespace {

const std::string usage_text = crlf("MOX v" MOX_VERSION " - 10 Feb 85\n"
                                    "\nUsage: mox [-]<aledrp> library [files] ...\n"
                                    "\nFunctions are:\n"
                                    "\ta - Add files to library (*)\n"
                                    "\tl - List library directory\n"
                                    "\te - Extract files from library (*)\n"
                                    "\td - Delete files in library (*)\n"
                                    "\tr - Reorganize library\n"
                                    "\tp - Print files in library (*)\n"
                                    "\nAssumed library extension is .LBR\n"
                                    "\n(*) Wildcards allowed with these functions.\n");

// The version comes from the build alone: the manual page must name the
// one that the usage text shows.
TEST(CommandLine, ManualPageNamesTheVersionOfTheBuild) {
    std::string page = read_file(std::string(MOX_SOURCE_DIR) + "/mox.1");
    std::size_t line_end = page.find('\n');
    ASSERT_EQ(page.compare(0, 4, ".TH "), 0);
    std::string title = page.substr(0, line_end);
    EXPECT_NE(title.find("\"MOX " MOX_VERSION "\""), std::string::npos) << title;
}

struct exact_row {
    std::vector<std::string> args;
    std::string out;
    int status;
};

void expect_rows(const std::string& dir, const std::vector<exact_row>& rows) {
    for (const exact_row& row : rows) {
        std::string shown;
        for (const std::string& a : row.args) shown += "[" + a + "] ";
        SCOPED_TRACE(shown);
        run_result r = run_mox(dir, row.args);
        EXPECT_EQ(r.out, row.out);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.err, "");
    }
}

TEST(CommandLine, UsageUnknownFunctionsAndEarlyEnds) {
    scratch_dir dir;
    // ABC.C lets the pattern *.c place abc.c ahead of the typed abc.c.
    std::string demo = lay_out_directory(4, {{0x00, fcb("ABC", "C"), 1, 0, ""}});
    write_file(dir / "demo.lbr", demo);
    auto unrecognized = [&](const std::string& shown) {
        return crlf("err: unrecognized function [" + shown + "]\n\n") + usage_text;
    };
    expect_rows(dir.path,
                {
                    {{}, usage_text, 1},
                    {{"l"}, usage_text, 1},
                    {{"x", "demo"}, unrecognized("x"), 1},
                    {{"b", "demo"}, unrecognized("b"), 1},
                    {{"-Xyz", "demo"}, unrecognized("xyz"), 1},
                    // Only one '-' is dropped; the second one is the letter.
                    {{"--l", "demo"}, unrecognized("-l"), 1},
                    // Names are collected before the letter is looked at: a
                    // pattern needs the library, a duplicate ends the run.
                    {{"x", "missing", "*.c"}, crlf("missing.lbr: File open error\n"), 1},
                    {{"e", "missing", "a.c", "A.C"}, crlf("a.c MOX: duplicate file name\n"), 1},
                    {{"e", "demo", "*.c", "abc.c"}, crlf("abc.c MOX: duplicate file name\n"), 1},
                    {{"x", "demo", "b:x.c", "B:X.C"}, crlf("b:x.c MOX: duplicate file name\n"), 1},
                    // Of several repeated names, the one whose first use comes
                    // first: a.c's pair begins before b.c's, though b.c's is closer.
                    {{"e", "missing", "a.c", "b.c", "b.c", "a.c"},
                     crlf("a.c MOX: duplicate file name\n"),
                     1},
                    {{"e", "missing", "b.c", "a.c", "a.c", "b.c", "c.c", "c.c"},
                     crlf("b.c MOX: duplicate file name\n"),
                     1},
                    {{"l", "lib*"}, crlf("MOX: wildcards not allowed in library name\n"), 1},
                    {{"l", "d?mo.lbr"}, crlf("MOX: wildcards not allowed in library name\n"), 1},
                    {{"x", "demo", "abcdefghi.c"}, crlf("MOX: (cvt_to_fcb) invalid name\n"), 1},
                });
    EXPECT_EQ(read_file(dir / "demo.lbr"), demo);
    EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"demo.lbr"});
}

TEST(CommandLine, EveryFormOfTheListFunctionListsTheSameLibrary) {
    scratch_dir dir;
    write_file(dir / "demo.lbr", lay_out_directory(4, {}));
    run_result first = run_mox(dir.path, {"l", "demo"});
    EXPECT_EQ(first.status, 0);
    EXPECT_NE(first.out.find("Library demo.lbr has 4 slots"), std::string::npos) << first.out;
    for (std::string form : {"L", "-l", "list", "-List"}) {
        run_result r = run_mox(dir.path, {form, "demo"});
        EXPECT_EQ(r.out, first.out) << form;
        EXPECT_EQ(r.status, 0) << form;
    }
}

TEST(CommandLine, LibraryNameGetsLbrOnlyWithoutADotInItsLastComponent) {
    // A '.' of a directory in the path ("./", "../", "sub.d/") is no
    // extension of the library's name.
    scratch_dir dir;
    std::filesystem::create_directories(dir / "sub");
    std::filesystem::create_directories(dir / "sub.d");
    std::filesystem::create_directories(dir / "libs");
    std::string long_name = "a_library_name_much_longer_than_nineteen";
    // Each candidate file has its own slot count, so the listing tells
    // which one was opened.
    write_file(dir / "lib.lbr", lay_out_directory(4, {}));
    write_file(dir / "lib", lay_out_directory(8, {}));
    write_file(dir / "lib.old", lay_out_directory(12, {}));
    write_file(dir / "sub.d/lib", lay_out_directory(16, {}));
    write_file(dir / "sub.d/lib.lbr", lay_out_directory(24, {}));
    write_file(dir / "sub/t.lbr", lay_out_directory(28, {}));
    write_file(dir / "libs/tools.lbr", lay_out_directory(32, {}));
    write_file(dir / (long_name + ".lbr"), lay_out_directory(20, {}));
    struct row {
        std::string cwd, arg, shown;
        int slots;
    };
    for (const row& r : std::vector<row>{
             {"", "lib", "lib.lbr", 4},
             {"", "LIB", "LIB.lbr", 4},
             {"", "lib.old", "lib.old", 12},
             {"sub", "../lib", "../lib.lbr", 4},
             {"", "sub.d/lib", "sub.d/lib.lbr", 24},
             {"", "sub.d/lib.", "sub.d/lib.", 16},
             {"", "./sub/t", "./sub/t.lbr", 28},
             {"sub", "../libs/tools", "../libs/tools.lbr", 32},
             {"", long_name, long_name + ".lbr", 20},
         }) {
        run_result out = run_mox(r.cwd.empty() ? dir.path : dir / r.cwd, {"l", r.arg});
        std::string expected =
            crlf("\nLibrary " + r.shown + " has " + std::to_string(r.slots) + " slots");
        EXPECT_NE(out.out.find(expected), std::string::npos) << r.arg << "\n" << out.out;
        EXPECT_EQ(out.status, 0) << r.arg;
    }
    run_result missing = run_mox(dir.path, {"l", "nolib"});
    EXPECT_EQ(missing.out, crlf("nolib.lbr: File open error\n"));
    EXPECT_EQ(missing.status, 1);
}

TEST(CommandLine, TypedNamesStopAt256) {
    scratch_dir dir;
    std::vector<std::string> args{"x", "demo"};
    for (int i = 0; i < 256; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "n%d.c", i);
        args.push_back(name);
    }
    // 256 names fit: the run goes on to the letter.
    run_result full = run_mox(dir.path, args);
    EXPECT_EQ(full.out.rfind(crlf("err: unrecognized function [x]\n\n"), 0), 0u) << full.out;
    EXPECT_EQ(full.status, 1);
    args.push_back("one.more");
    run_result over = run_mox(dir.path, args);
    EXPECT_EQ(over.out, crlf("MOX: Too many file names.\n"));
    EXPECT_EQ(over.status, 1);
}

TEST(CommandLine, AddRefusesNamesThatTheStoredFormWouldChange) {
    scratch_dir dir;
    for (const char* name : {"notes.text", "longfilename.c", "a.c"}) write_file(dir / name, "x");
    std::filesystem::create_directories(dir / "docs");
    write_file(dir / "docs/notes.text", "x");
    auto refused = [](const std::string& name) {
        return crlf("MOX: " + name + ": name does not fit the 8.3 form of a member name\n");
    };
    // Refused before the library is opened: no slot prompt, no new library.
    expect_rows(dir.path, {
                              {{"a", "new", "notes.text"}, refused("notes.text"), 1},
                              {{"a", "new", "a.c", "LongFileName.C"}, refused("longfilename.c"), 1},
                              {{"a", "new", "Docs/Notes.Text"}, refused("docs/notes.text"), 1},
                          });
    EXPECT_EQ(dir_names(dir.path),
              (std::vector<std::string>{"a.c", "docs", "longfilename.c", "notes.text"}));
}

// In-process runs of the list building, for what the console does not show.
struct collected {
    std::vector<std::string> names;
    int status; // -1 when the list was built
    Selection selection;
};

collected collect(char letter, const std::vector<std::string>& typed) {
    collected c{{}, -1, {}};
    c.status = collect_in_process(letter, "demo.lbr", typed, c.selection).second;
    for (const SelectedName& f : c.selection.names) c.names.push_back(f.display);
    return c;
}

TEST(CommandLine, ListHoldsDisplayNamesWithPrefixesKept) {
    struct row {
        char letter;
        std::string typed, shown;
    };
    for (const row& r : std::vector<row>{
             {'a', "readme", "readme."},
             {'a', "README.", "readme."},
             {'a', "Docs/ReadMe.TXT", "docs/readme.txt"},
             {'a', "B:Foo.C", "b:foo.c"},
             {'a', ".c", ".c"},
             // Only Add needs the exact name; the others keep the shortening.
             {'e', "notes.text", "notes.tex"},
             {'e', "longfilename.c", "longfile.nam"},
             {'d', "D:LongFileName.C", "d:longfile.nam"},
         }) {
        collected c = collect(r.letter, {r.typed});
        EXPECT_EQ(c.status, -1) << r.typed;
        EXPECT_EQ(c.names, std::vector<std::string>{r.shown}) << r.typed;
    }
    collected several = collect('e', {"b.c", "a.c", "B:A.C", "c"});
    EXPECT_EQ(several.names, (std::vector<std::string>{"b.c", "a.c", "b:a.c", "c."}));
}

TEST(CommandLine, NameSelectedMarksTheFirstEqualNameOnly) {
    collected c = collect('e', {"a.c", "b:a.c", "readme"});
    ASSERT_EQ(c.status, -1);
    Selection& s = c.selection;
    EXPECT_EQ(name_selected(s, "b.c"), false);
    EXPECT_EQ(name_selected(s, "a.c"), true);
    EXPECT_EQ(name_selected(s, "readme."), true);
    EXPECT_EQ(name_selected(s, "A.C"), false); // exact comparison, case included
    EXPECT_EQ(s.names[0].found, true);
    EXPECT_EQ(s.names[1].found, false); // a drive prefix never selects a member
    EXPECT_EQ(s.names[2].found, true);
    // An empty list selects everything.
    collected none = collect('e', {});
    EXPECT_EQ(none.selection.names.size(), 0u);
    EXPECT_EQ(name_selected(none.selection, "anything."), true);
}

} // namespace
