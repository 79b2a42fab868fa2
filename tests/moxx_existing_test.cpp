// extract and convert as users of unzip and tar expect them: one rule for
// files that exist, members to standard output, convert with --text and
// --deleted, and no empty file for a member that the file does not hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "harness.h"

namespace {

namespace fs = std::filesystem;

bool have(const char* tool) {
    return run_shell("/", std::string("command -v ") + tool + " >/dev/null").status == 0;
}

bool moxx_converts() {
    scratch_dir dir;
    return run_moxx(dir.path, {"convert", "none.lbr", "none.zip"}).err.find("not in this build") ==
           std::string::npos;
}

std::map<std::string, std::string> contents_of(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& [name, facts] : files_under(dir)) files[name] = facts.bytes;
    return files;
}

// The table of the rule, for extract into a folder that holds one of the
// two members already: refused and said (default), replaced (--overwrite),
// left quietly (-n); standard output names only what was written, one
// summary line says what was not, and the status says that not all was.
TEST(MoxxExisting, ExtractFollowsOneRuleForFilesThatExist) {
    const std::string lib =
        pack_library(4, {{fcb("READ", "TXT"), "new text"}, {fcb("TOOL", "COM"), "new tool"}});
    struct row {
        std::vector<std::string> options;
        std::string out, err;
        int status;
        std::string read_txt; // what out/read.txt holds after the run
    };
    const row rows[] = {
        {{},
         "tool.com\n",
         "moxx: t.lbr: read.txt: read.txt exists (--overwrite replaces it), not extracted\n"
         "moxx: 1 written, 1 exists (--overwrite replaces it)\n",
         1,
         "mine"},
        {{"--overwrite"}, "read.txt\ntool.com\n", "", 0, padded("new text")},
        {{"-n"}, "tool.com\n", "moxx: 1 written, 1 skipped (they exist)\n", 1, "mine"},
        {{"--skip-existing", "-q"}, "", "moxx: 1 written, 1 skipped (they exist)\n", 1, "mine"},
        {{"-q", "--overwrite"}, "", "", 0, padded("new text")},
    };
    for (const row& r : rows) {
        std::string options;
        for (const std::string& o : r.options) options += o + " ";
        SCOPED_TRACE(options);
        scratch_dir dir;
        write_file(dir / "t.lbr", lib);
        fs::create_directory(dir / "out");
        write_file(dir / "out/read.txt", "mine");
        std::vector<std::string> args{"extract"};
        args.insert(args.end(), r.options.begin(), r.options.end());
        args.insert(args.end(), {"-C", "out", "t.lbr"});
        run_result x = run_moxx(dir.path, args);
        EXPECT_EQ(x.out, r.out);
        EXPECT_EQ(x.err, r.err);
        EXPECT_EQ(x.status, r.status);
        EXPECT_EQ(contents_of(dir / "out"),
                  (std::map<std::string, std::string>{{"read.txt", r.read_txt},
                                                      {"tool.com", padded("new tool")}}));
    }
}

// convert's output follows the same rule: an archive that is there stays
// unless --overwrite replaces it.
TEST(MoxxExisting, ConvertFollowsTheSameRule) {
    if (!moxx_converts()) SKIP_WITHOUT_TOOL("moxx has no convert in this build");
    if (!have("bsdtar")) SKIP_WITHOUT_TOOL("bsdtar is not installed");
    const std::string lib = pack_library(4, {{fcb("READ", "TXT"), "new text"}});
    struct row {
        std::vector<std::string> options;
        std::string out, err;
        int status;
        bool replaced;
    };
    const row rows[] = {
        {{},
         "",
         "moxx: t.tar exists (--overwrite replaces it), not written\n"
         "moxx: 0 written, 1 exists (--overwrite replaces it)\n",
         1,
         false},
        {{"--overwrite"}, "read.txt\n", "", 0, true},
        {{"-n"}, "", "moxx: 0 written, 1 skipped (they exist)\n", 1, false},
        {{"-q", "--overwrite"}, "", "", 0, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.options.empty() ? "" : r.options[0]);
        scratch_dir dir;
        write_file(dir / "t.lbr", lib);
        write_file(dir / "t.tar", "mine");
        std::vector<std::string> args{"convert"};
        args.insert(args.end(), r.options.begin(), r.options.end());
        args.insert(args.end(), {"t.lbr", "t.tar"});
        run_result c = run_moxx(dir.path, args);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"t.lbr", "t.tar"}));
        if (r.replaced) {
            EXPECT_EQ(run_shell(dir.path, "bsdtar -tf t.tar").out, "read.txt\n");
        } else {
            EXPECT_EQ(read_file(dir / "t.tar"), "mine");
        }
    }
    // A new output is simply written.
    scratch_dir dir;
    write_file(dir / "t.lbr", lib);
    run_result fresh = run_moxx(dir.path, {"convert", "t.lbr", "new.zip"});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(fresh.err, "");
    // A symbolic link that leads nowhere is a name that exists: the user's
    // link stays, as create leaves it.
    ASSERT_EQ(symlink("elsewhere.tar", (dir / "dangling.tar").c_str()), 0);
    run_result link = run_moxx(dir.path, {"convert", "t.lbr", "dangling.tar"});
    EXPECT_EQ(link.out, "");
    EXPECT_EQ(link.err, "moxx: dangling.tar exists (--overwrite replaces it), not written\n"
                        "moxx: 0 written, 1 exists (--overwrite replaces it)\n");
    EXPECT_EQ(link.status, 1);
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.tar"));
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"dangling.tar", "new.zip", "t.lbr"}));
}

// One member of each compressed kind of the corpus, decoded whole: what
// --stdout writes is what extract writes into the file, and nothing else;
// --text applies there too.
TEST(MoxxStdout, EachKindGoesOutAsItsFileHoldsIt) {
    SKIP_WITHOUT_CORPUS();
    const std::vector<std::string> kinds = {"squeezed", "crunched v1", "crunched v2",
                                            "LZH-crunched v1", "LZH-crunched v2"};
    scratch_dir dir;
    std::vector<std::string> libraries = libraries_in(corpus_dir());
    for (const std::string& kind : kinds) {
        SCOPED_TRACE(kind);
        bool found = false;
        for (std::size_t l = 0; l < libraries.size() && !found; ++l) {
            fs::remove_all(dir / "x");
            fs::create_directories(dir / "x");
            fs::copy_file(libraries[l], dir / "x/l.lbr");
            std::istringstream listing(run_moxx(dir / "x", {"list", "l.lbr"}).out);
            for (std::string line; std::getline(listing, line) && !found;) {
                if (line.find("  " + kind + " ") == std::string::npos) continue;
                std::string member = line.substr(0, line.find(' '));
                fs::create_directory(dir / "x/out");
                run_result x = run_moxx(dir / "x", {"extract", "-C", "out", "l.lbr", member});
                std::size_t arrow = x.out.find(" -> ");
                if (x.status != 0 || !x.err.empty() || arrow == std::string::npos) continue;
                std::string file = x.out.substr(arrow + 4, x.out.find('\n') - arrow - 4);
                run_result p = run_moxx(dir / "x", {"extract", "-p", "l.lbr", member});
                EXPECT_EQ(p.status, 0) << p.err;
                EXPECT_EQ(p.err, "");
                EXPECT_TRUE(p.out == read_file(dir / ("x/out/" + file)))
                    << fs::path(libraries[l]).filename() << " " << member;
                run_result text =
                    run_moxx(dir / "x", {"extract", "--stdout", "--text", "l.lbr", member});
                fs::create_directory(dir / "x/text");
                run_moxx(dir / "x", {"extract", "--text", "-C", "text", "l.lbr", member});
                EXPECT_TRUE(text.out == read_file(dir / ("x/text/" + file))) << member;
                found = true;
            }
        }
        EXPECT_TRUE(found) << "no member of the corpus decodes whole";
    }
}

// A reader that stops early ends the run quietly, as it ends cat; the
// bytes it read are the members' first ones, in library order, and
// nothing else.
TEST(MoxxStdout, APipeClosedEarlyEndsTheRunQuietly) {
    std::vector<test_member> members;
    std::string all;
    for (int i = 0; i < 40; ++i) {
        std::string base = std::to_string(i);
        base.insert(base.begin(), 'M');
        std::string data = varied_bytes(uint32_t(i), 20000, 7);
        members.push_back({fcb(base, "DAT"), data});
        all += padded(data);
    }
    scratch_dir dir;
    write_file(dir / "l.lbr", pack_library(44, members));
    run_result x = run_shell(dir.path, "{ \"$MOXX\" extract -p l.lbr; echo $? >status; } | "
                                       "head -c 100000 >got");
    EXPECT_EQ(x.err, "");
    EXPECT_EQ(read_file(dir / "status"), "141\n"); // 128 + SIGPIPE
    EXPECT_TRUE(read_file(dir / "got") == all.substr(0, 100000));
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"got", "l.lbr", "status"}));
    // Several libraries go one after another, with no folder made for each.
    run_result twice = run_moxx(dir.path, {"extract", "-p", "-C", "new", "l.lbr", "l.lbr"});
    EXPECT_EQ(twice.status, 0) << twice.err;
    EXPECT_TRUE(twice.out == all + all);
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"got", "l.lbr", "status"}));
}

// convert --text makes text files text (file(1) says so; the 0x1A fill
// made them data), and --deleted takes the whole deleted members, as
// extract does.
TEST(MoxxConvertOptions, TextAndDeletedAsExtractHasThem) {
    SKIP_WITHOUT_CORPUS();
    if (!moxx_converts()) SKIP_WITHOUT_TOOL("moxx has no convert in this build");
    if (!have("unzip") || !have("file")) SKIP_WITHOUT_TOOL("unzip or file is not installed");
    scratch_dir dir;
    std::string name = copy_corpus_library(dir.path, "ACOPY30.LBR");
    ASSERT_FALSE(name.empty());
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "--text" : "as stored");
        std::vector<std::string> args{"convert", "--overwrite", name, "a.zip"};
        if (text) args.insert(args.begin() + 1, "--text");
        ASSERT_EQ(run_moxx(dir.path, args).status, 0);
        run_result kind = run_shell(dir.path, "unzip -p a.zip acopy30.doc >doc && file -b doc");
        EXPECT_EQ(kind.out.find("text") != std::string::npos, text) << kind.out;
    }
    std::string lib = with_status(
        pack_library(4, {{fcb("LIVE", "TXT"), "live"}, {fcb("GONE", "TXT"), "gone"}}), {2});
    write_file(dir / "d.lbr", lib);
    run_result d = run_moxx(dir.path, {"convert", "--deleted", "d.lbr", "d.zip"});
    EXPECT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.out, "live.txt\ngone.txt (deleted) -> gone.txt.deleted\n");
    EXPECT_EQ(run_shell(dir.path, "unzip -p d.zip gone.txt.deleted").out, padded("gone"));
}

// ZDE16.LBR holds no block of eight of its members: they are reported and
// make no file (they made empty files dated 1990), in extract and convert.
TEST(MoxxNoBlock, MembersThatTheFileDoesNotHoldMakeNoFile) {
    std::string sample = sample_path("ZDE16.LBR");
    if (sample.empty()) SKIP_WITHOUT_TOOL("../shared/lbr-samples/ZDE16.LBR is missing");
    scratch_dir dir;
    fs::copy_file(sample, dir / "ZDE16.LBR");
    run_result x = run_moxx(dir.path, {"extract", "-C", "out", "ZDE16.LBR"});
    EXPECT_EQ(x.status, 1);
    EXPECT_EQ(x.out, "zde16.for\nzde16.czm -> zde16.com\nzde16.dir\nzde16.nzw\n");
    EXPECT_EQ(count_of(x.err, ": cut short, 0 of its "), 8) << x.err;
    EXPECT_EQ(dir_names(dir / "out"),
              (std::vector<std::string>{"zde16.com", "zde16.dir", "zde16.for", "zde16.nzw"}));
    if (!moxx_converts() || !have("bsdtar")) return;
    run_result c = run_moxx(dir.path, {"convert", "ZDE16.LBR", "z.tar"});
    EXPECT_EQ(c.out, x.out);
    EXPECT_EQ(run_shell(dir.path, "bsdtar -tf z.tar").out,
              "zde16.for\nzde16.com\nzde16.dir\nzde16.nzw\n");
}

} // namespace
