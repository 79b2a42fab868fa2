// moxx takes the names that people know: a member by either of its names,
// names that start with '-', and a library by the name it has on disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

struct choice {
    std::vector<std::string> args; // after "extract -C o LIB"
    std::string out;
    std::string err;
    int status;
    std::vector<std::string> files;
};

} // namespace

// QTERM43E.LBR holds crunched members whose decoded names differ from their
// stored ones, and plain members beside them.
TEST(MoxxChoice, EitherNameChoosesAMemberAndARawNameGetsAHint) {
    SKIP_WITHOUT_CORPUS();
    const std::string both = "qtchat.dyc -> qtchat.doc\nqterm.dyc -> qterm.doc\n";
    const choice cases[] = {
        {{"qterm.doc"}, "qterm.dyc -> qterm.doc\n", "", 0, {"qterm.doc"}},
        {{"QTERM.DYC"}, "qterm.dyc -> qterm.doc\n", "", 0, {"qterm.doc"}},
        {{"*.doc"}, both, "", 0, {"qtchat.doc", "qterm.doc"}},
        {{"*.dyc"}, both, "", 0, {"qtchat.doc", "qterm.doc"}},
        // Both names of one member choose it once.
        {{"qterm.doc", "qterm.dyc"}, "qterm.dyc -> qterm.doc\n", "", 0, {"qterm.doc"}},
        {{"qt-patch.z", "whats.new"},
         "qt-patch.zy -> qt-patch.z\nwhats.new\n",
         "",
         0,
         {"qt-patch.z", "whats.new"}},
        {{"qterm.txt"}, "", "moxx: Q.LBR: qterm.txt: not in the library\n", 1, {}},
        // --raw writes stored names, and chooses by them alone.
        {{"--raw", "qterm.dyc"}, "qterm.dyc\n", "", 0, {"qterm.dyc"}},
        {{"--raw", "qterm.doc"},
         "",
         "moxx: Q.LBR: qterm.doc: not in the library (stored as qterm.dyc)\n",
         1,
         {}},
        {{"--raw", "*.doc"},
         "",
         "moxx: Q.LBR: *.doc: not in the library (stored as qtchat.dyc and 1 more)\n",
         1,
         {}},
    };
    for (const choice& c : cases) {
        scratch_dir dir;
        std::string lib = copy_corpus_library(dir.path, "QTERM43E.LBR");
        ASSERT_NE(lib, "");
        fs::rename(dir / lib, dir / "Q.LBR");
        fs::create_directory(dir / "o");
        std::vector<std::string> args = {"extract", "-C", "o"};
        std::vector<std::string> names;
        for (const std::string& a : c.args) (a.rfind("--", 0) == 0 ? args : names).push_back(a);
        args.push_back("Q.LBR");
        args.insert(args.end(), names.begin(), names.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        run_result r = run_moxx(dir.path, args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(dir_names(dir / "o"), c.files);
    }
}
