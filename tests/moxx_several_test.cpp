// moxx on the command line of a user with many libraries: several extracted
// in one run, each into a folder of its own; an unknown command named; a
// name without an extension that selects nothing explained.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

// Two versions of one real library: the same member names, other bytes, so
// that files of one put into the folder of the other would show.
TEST(MoxxSeveral, EachLibraryIntoItsOwnFolderAsItAloneExtracts) {
    SKIP_WITHOUT_CORPUS();
    std::string corpus = corpus_dir();
    const std::string prefix = "agn453_HI-TECH-Z80-C__pipemgr_";
    const std::string one = "PIPEMGR@0d61e50.LBR", two = "PIPEMGR@816d8bb.LBR";
    if (!file_exists(corpus + "/" + prefix + one) || !file_exists(corpus + "/" + prefix + two))
        SKIP_WITHOUT_TOOL("the corpus lacks " << prefix << one << " or " << two);
    scratch_dir dir;
    fs::copy_file(corpus + "/" + prefix + one, dir / one);
    fs::copy_file(corpus + "/" + prefix + two, dir / two);
    std::map<std::string, std::map<std::string, file_facts>> alone;
    std::string lines;
    for (const std::string& lib : {one, two}) {
        fs::create_directories(dir / ("alone/" + lib));
        run_result r = run_shell(dir.path, "TZ=UTC0 \"$MOXX\" extract -C alone/" + lib + " " + lib);
        ASSERT_EQ(r.status, 0) << r.err;
        lines += lib + " -> both/" + lib.substr(0, lib.size() - 4) + "/\n" + r.out;
        alone[lib] = files_under(dir / ("alone/" + lib), tree_entries::all);
    }
    ASSERT_GT(alone[one].size(), 1u);
    ASSERT_EQ(alone[one].size(), alone[two].size());
    int differing = 0;
    for (const auto& [name, f] : alone[one]) {
        ASSERT_EQ(alone[two].count(name), 1u) << name;
        differing += alone[two][name].bytes != f.bytes;
    }
    ASSERT_GT(differing, 0) << "the two versions hold the same bytes: nothing would show a mix";

    fs::create_directory(dir / "both");
    run_result r = run_shell(dir.path, "TZ=UTC0 \"$MOXX\" extract -C both " + one + " " + two);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, lines);
    EXPECT_EQ(dir_names(dir / "both"),
              (std::vector<std::string>{"PIPEMGR@0d61e50", "PIPEMGR@816d8bb"}));
    expect_same_files(alone[one], files_under(dir / "both/PIPEMGR@0d61e50", tree_entries::all),
                      one);
    expect_same_files(alone[two], files_under(dir / "both/PIPEMGR@816d8bb", tree_entries::all),
                      two);
}

// Which words are libraries and which are names, with and without "--".
TEST(MoxxSeveral, WordsAreLibrariesThenNames) {
    scratch_dir dir;
    write_file(dir / "a.lbr", pack_library(4, {{fcb("X", "TXT"), "a's x"}, {fcb("Y"), "a's y"}}));
    write_file(dir / "b.lbr", pack_library(4, {{fcb("X", "TXT"), "b's x"}}));
    write_file(dir / "c", pack_library(4, {{fcb("X", "TXT"), "c's x"}}));
    write_file(dir / "n.lbr",
               pack_library(4, {{fcb("INNER", "LBR"), "inner"}, {fcb("X", "TXT"), "n's x"}}));
    struct row {
        std::vector<std::string> words;
        std::string out;
        int status;
        std::vector<std::string> files; // under out/
    };
    const row rows[] = {
        // Today's form: one library, then names.
        {{"a", "x.txt"}, "x.txt\n", 0, {"x.txt"}},
        {{"a.lbr", "y", "x.txt"}, "x.txt\ny.\n", 0, {"x.txt", "y"}},
        // Words ending in .lbr after the first are libraries, up to the first that is not.
        {{"a", "b.lbr"},
         "a.lbr -> out/a/\nx.txt\ny.\nb.lbr -> out/b/\nx.txt\n",
         0,
         {"a", "a/x.txt", "a/y", "b", "b/x.txt"}},
        // A library found through a difference of letter case goes by its
        // name on disk, and so does its folder.
        {{"a", "B.LBR", "x.txt"},
         "a.lbr -> out/a/\nx.txt\nb.lbr -> out/b/\nx.txt\n",
         0,
         {"a", "a/x.txt", "b", "b/x.txt"}},
        // A pattern is a name, whatever its end.
        {{"n", "*.lbr"}, "inner.lbr\n", 0, {"inner.lbr"}},
        // With "--": the libraries before it, the names after it.
        {{"n", "--", "inner.lbr"}, "inner.lbr\n", 0, {"inner.lbr"}},
        {{"a", "c", "--"}, "a.lbr -> out/a/\nx.txt\ny.\n", 2, {"a", "a/x.txt", "a/y"}},
        {{"a", "n.lbr", "--", "x.txt"},
         "a.lbr -> out/a/\nx.txt\nn.lbr -> out/n/\nx.txt\n",
         0,
         {"a", "a/x.txt", "n", "n/x.txt"}},
    };
    for (const row& r : rows) {
        std::string shown;
        for (const std::string& w : r.words) shown += " " + w;
        SCOPED_TRACE(shown);
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        std::vector<std::string> args{"extract", "-C", "out"};
        args.insert(args.end(), r.words.begin(), r.words.end());
        run_result x = run_moxx(dir.path, args);
        EXPECT_EQ(x.out, r.out);
        EXPECT_EQ(x.status, r.status) << x.err;
        std::vector<std::string> files;
        for (const auto& [name, f] : files_under(dir / "out", tree_entries::all))
            files.push_back(name);
        EXPECT_EQ(files, r.files);
    }
    // "c" is c.lbr, which is not there: the library that is, is extracted.
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    EXPECT_EQ(run_moxx(dir.path, {"extract", "-C", "out", "a", "c", "--"}).err,
              "moxx: c.lbr: no such file\n");
    EXPECT_EQ(read_file(dir / "out/a/x.txt"), padded("a's x"));
}

// A folder is never shared, never followed through a link, never a file.
TEST(MoxxSeveral, AFolderTakenOrUnfitIsReported) {
    scratch_dir dir;
    std::string lib = pack_library(4, {{fcb("M", "TXT"), "member"}});
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    fs::create_directories(dir / "elsewhere");
    for (const char* name : {"one/k.lbr", "two/k.lbr", "K.LBR", "f.lbr", "link.lbr", "old.lbr"})
        write_file(dir / name, lib);
    fs::create_directories(dir / "out/old");
    write_file(dir / "out/f", "a file");
    ASSERT_EQ(symlink("../elsewhere", (dir / "out/link").c_str()), 0);
    run_result r = run_moxx(dir.path, {"extract", "-C", "out", "one/k.lbr", "two/k.lbr", "K.LBR",
                                       "f.lbr", "link.lbr", "old.lbr"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "one/k.lbr -> out/k/\nm.txt\nold.lbr -> out/old/\nm.txt\n");
    EXPECT_EQ(r.err, "moxx: two/k.lbr: folder k taken by one/k.lbr in this run, not extracted\n"
                     "moxx: K.LBR: folder K taken by one/k.lbr in this run, not extracted\n"
                     "moxx: f.lbr: out/f is not a directory, not extracted\n"
                     "moxx: link.lbr: out/link is a symbolic link, not extracted\n");
    EXPECT_EQ(dir_names(dir / "out"), (std::vector<std::string>{"f", "k", "link", "old"}));
    EXPECT_EQ(dir_names(dir / "out/k"), std::vector<std::string>{"m.txt"});
    EXPECT_EQ(dir_names(dir / "out/old"), std::vector<std::string>{"m.txt"});
    EXPECT_EQ(dir_names(dir / "elsewhere"), std::vector<std::string>{});
    EXPECT_EQ(read_file(dir / "out/f"), "a file");
}

// A name without '.' selects only members without an extension; where it
// selects nothing, the message says what it would select with ".*".
TEST(MoxxSeveral, ANameWithoutAnExtensionSaysWhatItMissed) {
    scratch_dir dir;
    write_file(dir / "n.lbr", pack_library(8, {{fcb("NEWS1", "TXT"), "1"},
                                               {fcb("NEWS2", "DOC"), "2"},
                                               {fcb("NEWSY", "TXT"), "3"},
                                               {fcb("README"), "r"}}));
    write_file(dir / "o.lbr", pack_library(4, {{fcb("NEWS"), "plain news"}}));
    struct row {
        const char* name;
        const char* err; // after "moxx: n.lbr: "
    };
    const row rows[] = {
        {"news*", "news*: not in the library (news*.* would select 3)"},
        {"NEWS?", "NEWS?: not in the library (NEWS?.* would select 3)"},
        {"news1", "news1: not in the library (news1.* would select 1)"},
        {"zz*", "zz*: not in the library"},
        {"zz*.*", "zz*.*: not in the library"},
        {"news*.t", "news*.t: not in the library"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        run_result x = run_moxx(dir.path, {"extract", "n.lbr", r.name});
        EXPECT_EQ(x.status, 1);
        EXPECT_EQ(x.out, "");
        EXPECT_EQ(x.err, std::string("moxx: n.lbr: ") + r.err + "\n");
    }
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"n.lbr", "o.lbr"}));
    // Each library of a run answers for itself.
    fs::create_directory(dir / "out");
    run_result both = run_moxx(dir.path, {"extract", "-C", "out", "n.lbr", "o.lbr", "--", "news*"});
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.out, "n.lbr -> out/n/\no.lbr -> out/o/\nnews.\n");
    EXPECT_EQ(both.err, "moxx: n.lbr: news*: not in the library (news*.* would select 3)\n");
}

TEST(MoxxSeveral, UnknownCommandsAreNamedAndHelpIsTheCommandsHelp) {
    scratch_dir dir;
    const std::string commands = " (list, test, extract, stamp, convert, create)\n";
    struct row {
        std::vector<std::string> args;
        std::string err;
    };
    const row rows[] = {
        {{"lst", "good"}, "moxx: unknown command \"lst\"" + commands},
        {{"lst"}, "moxx: unknown command \"lst\"" + commands},
        {{"help", "bogus"}, "moxx: unknown command \"bogus\"" + commands},
        {{"help", "list", "test"}, "moxx: help takes one command" + commands},
        {{},
         "moxx: a command is needed (list, test, extract, stamp, convert, create); moxx --help "
         "tells more\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.args.empty() ? "(nothing)" : r.args[0]);
        run_result x = run_moxx(dir.path, r.args);
        EXPECT_EQ(x.status, 2);
        EXPECT_EQ(x.out, "");
        EXPECT_EQ(x.err, r.err);
    }
    for (const char* command : {"list", "test", "extract", "stamp", "convert", "create"}) {
        SCOPED_TRACE(command);
        run_result help = run_moxx(dir.path, {"help", command});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find(std::string("Usage: moxx ") + command), std::string::npos);
        EXPECT_EQ(help.out, run_moxx(dir.path, {command, "--help"}).out);
    }
    run_result help = run_moxx(dir.path, {"help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, run_moxx(dir.path, {"--help"}).out);
    EXPECT_NE(help.out.find("\n  convert "), std::string::npos) << help.out;
    EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{});
}

} // namespace

namespace {

// Names select through the one table of names, however many are typed (more
// than a run of mox may take), a name typed twice counts once, and a name
// and a pattern may pick the same member.
TEST(MoxxSeveral, ManyNamesRepeatsAndPatternsSelectEachMemberOnce) {
    scratch_dir dir;
    std::vector<test_member> members;
    std::vector<std::string> args{"extract", "big.lbr"};
    for (int i = 0; i < 300; ++i) {
        const std::string number = std::to_string(i);
        members.push_back({fcb("M" + number, "TXT"), "member " + number});
        args.push_back("m" + number + ".txt");
    }
    members.push_back({fcb("OTHER", "DOC"), "other"});
    write_file(dir / "big.lbr", pack_library(4 * 80, members));
    args.insert(args.end(), {"m299.txt", "M0.TXT", "oth*.*", "other.doc", "gone.txt"});
    run_result x = run_moxx(dir.path, args);
    EXPECT_EQ(x.status, 1);
    EXPECT_EQ(x.err, "moxx: big.lbr: gone.txt: not in the library\n");
    std::vector<std::string> files = dir_names(dir.path);
    EXPECT_EQ(files.size(), 302u); // the library, 300 members and other.doc
    EXPECT_EQ(read_file(dir / "m299.txt"), padded("member 299"));
    EXPECT_EQ(read_file(dir / "other.doc"), padded("other"));
    // Each member once on standard output, however many names picked it.
    EXPECT_EQ(std::count(x.out.begin(), x.out.end(), '\n'), 301);
}

} // namespace
