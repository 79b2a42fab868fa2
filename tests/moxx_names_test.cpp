// moxx takes the names that people know: a member by either of its names,
// names that start with '-', and a library by the name it has on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

struct choice {
    std::vector<std::string> args; // after "extract -C o", QTERM43E.LBR as Q.LBR
    std::string out;
    std::string err;
    int status;
    std::vector<std::string> files; // left in o
};

void expect_choice(const choice& c) {
    scratch_dir dir;
    std::string lib = copy_corpus_library(dir.path, "QTERM43E.LBR");
    ASSERT_NE(lib, "");
    fs::rename(dir / lib, dir / "Q.LBR");
    fs::create_directory(dir / "o");
    std::vector<std::string> args = {"extract", "-C", "o"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    run_result r = run_moxx(dir.path, args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(dir_names(dir / "o"), c.files);
}

} // namespace

// QTERM43E.LBR holds crunched members whose decoded names differ from their
// stored ones, and plain members beside them.
TEST(MoxxChoice, EitherNameChoosesAMemberAndARawNameGetsAHint) {
    SKIP_WITHOUT_CORPUS();
    const std::string both = "qtchat.dyc -> qtchat.doc\nqterm.dyc -> qterm.doc\n";
    const choice cases[] = {
        {{"Q.LBR", "qterm.doc"}, "qterm.dyc -> qterm.doc\n", "", 0, {"qterm.doc"}},
        {{"Q.LBR", "QTERM.DYC"}, "qterm.dyc -> qterm.doc\n", "", 0, {"qterm.doc"}},
        {{"Q.LBR", "*.doc"}, both, "", 0, {"qtchat.doc", "qterm.doc"}},
        {{"Q.LBR", "*.dyc"}, both, "", 0, {"qtchat.doc", "qterm.doc"}},
        // Both names of one member choose it once.
        {{"Q.LBR", "qterm.doc", "qterm.dyc"}, "qterm.dyc -> qterm.doc\n", "", 0, {"qterm.doc"}},
        {{"Q.LBR", "qt-patch.z", "whats.new"},
         "qt-patch.zy -> qt-patch.z\nwhats.new\n",
         "",
         0,
         {"qt-patch.z", "whats.new"}},
        {{"Q.LBR", "qterm.txt"}, "", "moxx: Q.LBR: qterm.txt: not in the library\n", 1, {}},
        // --raw writes stored names, and chooses by them alone.
        {{"--raw", "Q.LBR", "qterm.dyc"}, "qterm.dyc\n", "", 0, {"qterm.dyc"}},
        {{"--raw", "Q.LBR", "qterm.doc"},
         "",
         "moxx: Q.LBR: qterm.doc: not in the library (stored as qterm.dyc)\n",
         1,
         {}},
        {{"--raw", "Q.LBR", "*.doc"},
         "",
         "moxx: Q.LBR: *.doc: not in the library (stored as qtchat.dyc and 1 more)\n",
         1,
         {}},
    };
    for (const choice& c : cases) expect_choice(c);
}

// An entry 0 that is not as the format has it, but gives a directory that
// the file holds: mox reads the library, and so does moxx, whose test calls
// each thing that differs from the format a problem. Stamping, which would
// write a new directory over it, refuses.
TEST(MoxxEntryZero, ANamedEntryZeroIsReadByBothProgramsAndTestSaysWhatIsWrong) {
    struct variant {
        const char* what;
        std::function<void(std::string&)> change;
        std::vector<std::string> problems; // after "moxx: x.lbr: "
    };
    const variant variants[] = {
        {"named",
         [](std::string& lib) { lib.replace(1, 11, fcb("DIR", "LBR")); },
         {"entry 0 is named dir.lbr, where the format leaves it blank"}},
        {"named, deleted, elsewhere",
         [](std::string& lib) {
             lib.replace(1, 11, fcb("X"));
             lib[0] = char(0xFE);
             lib.replace(12, 2, le16(5));
         },
         {"entry 0 has status 0xFE, where the format has 0x00",
          "entry 0 is named x., where the format leaves it blank",
          "entry 0 gives the directory block 5, where it is at 0"}},
    };
    for (const variant& v : variants) {
        SCOPED_TRACE(v.what);
        scratch_dir dir;
        std::string lib = pack_library(4, {{fcb("READ", "ME"), "hello\r\n"}});
        v.change(lib);
        write_file(dir / "x.lbr", lib);
        run_result mox = run_mox(dir.path, {"l", "x.lbr"});
        EXPECT_EQ(mox.status, 0) << mox.out;
        EXPECT_NE(mox.out.find("read.me"), std::string::npos) << mox.out;

        run_result list = run_moxx(dir.path, {"list", "x.lbr"});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_EQ(lines_of(list.out).at(2).rfind("read.me", 0), 0u) << list.out;
        run_result test = run_moxx(dir.path, {"test", "x.lbr"});
        std::string want;
        for (const std::string& p : v.problems) want += "x.lbr: " + p + "\n";
        want += "x.lbr: " + std::to_string(v.problems.size()) + " problem" +
                (v.problems.size() == 1 ? "" : "s") + ", 1 member\n";
        EXPECT_EQ(test.out, want);
        EXPECT_EQ(test.status, 1);
        std::filesystem::create_directory(dir / "o");
        run_result x = run_moxx(dir.path, {"extract", "-C", "o", "x.lbr"});
        EXPECT_EQ(x.status, 0) << x.err;
        EXPECT_EQ(read_file(dir / "o/read.me"), padded("hello\r\n"));
        run_result stamp = run_moxx(dir.path, {"stamp", "x.lbr"});
        EXPECT_EQ(stamp.err, "moxx: x.lbr: " + v.problems[0] + ": not rewritten\n");
        EXPECT_EQ(stamp.status, 2);
        EXPECT_EQ(read_file(dir / "x.lbr"), lib);
    }
}

// A library found through a difference of letter case is named as its file
// is, in every line and in the JSON, so that a script can open that name
// again; a directory is called one.
TEST(MoxxLibraryName, TheNameOnDiskInEveryMessageAndADirectoryCalledOne) {
    SKIP_WITHOUT_CORPUS();
    scratch_dir dir;
    std::string lib = copy_corpus_library(dir.path, "ENTRPRS2.LBR");
    ASSERT_EQ(lib, "ENTRPRS2.LBR");
    fs::create_directory(dir / "adir");
    fs::create_directory(dir / "o");
    run_result list = run_moxx(dir.path, {"list", "entrprs2"});
    EXPECT_EQ(list.out.rfind("ENTRPRS2.LBR: 12 slots, 4 active", 0), 0u) << list.out;
    run_result json = run_moxx(dir.path, {"list", "--json", "Entrprs2.lbr"});
    EXPECT_EQ(nlohmann::json::parse(json.out).at(0).at("library"), "ENTRPRS2.LBR");
    run_result test = run_moxx(dir.path, {"test", "entrprs2"});
    EXPECT_EQ(test.out, "ENTRPRS2.LBR: sound, 4 members\n");
    run_result x = run_moxx(dir.path, {"extract", "-C", "o", "entrprs2", "none.txt"});
    EXPECT_EQ(x.err, "moxx: ENTRPRS2.LBR: none.txt: not in the library\n");
    EXPECT_EQ(x.status, 1);

    for (const char* command : {"list", "test", "extract"})
        for (std::string typed : {"adir/", "adir"}) {
            SCOPED_TRACE(std::string(command) + " " + typed);
            run_result r = run_moxx(dir.path, {command, typed});
            EXPECT_EQ(r.err, "moxx: " + typed + ": a directory, not a library\n");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.status, 2);
        }
}

// A label member's name starts with '-': given among the options it says
// how to give it, and after "--" it is a name like any other.
TEST(MoxxChoice, NamesThatStartWithADashGoAfterTwoDashes) {
    SKIP_WITHOUT_CORPUS();
    const std::string not_option = ": not an option; put member names after --\n";
    const choice cases[] = {
        {{"Q.LBR", "-readme.1st"}, "", "moxx: -readme.1st" + not_option, 2, {}},
        {{"Q.LBR", "-*.*"}, "", "moxx: -*.*" + not_option, 2, {}},
        {{"Q.LBR", "-readme.1st", "--bogus"},
         "",
         "moxx: -readme.1st" + not_option +
             "moxx: The following argument was not expected: --bogus\n"
             "Run with --help for more information.\n",
         2,
         {}},
        {{"Q.LBR", "--", "-readme.1st"}, "-readme.1st\n", "", 0, {"-readme.1st"}},
        {{"Q.LBR", "--", "-*.*"}, "-readme.1st\n", "", 0, {"-readme.1st"}},
    };
    for (const choice& c : cases) expect_choice(c);
}
