// Member names: typed name to stored form and stored form to display name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "cli/cli.h"
#include "harness.h"
#include "library/library.h"
#include "platform/platform.h"

namespace {

TEST(Names, WorkedExamplesBothWays) {
    struct row {
        std::string typed, stored, shown;
    };
    for (const row& r : std::vector<row>{
             {"foo.bar", "FOO     BAR", "foo.bar"},
             {"readme", "README     ", "readme."},
             {"abc.", "ABC        ", "abc."},
             {".c", "        C  ", ".c"},
             {"", "           ", "."},
             {"*.c", "????????C  ", "????????.c"},
             {"*.*", "???????????", "????????.???"},
             {"*", "????????   ", "????????."},
             {"abc*.c", "ABC?????C  ", "abc?????.c"},
             {"a*.?", "A????????  ", "a???????.?"},
             {"d:foo.bar", "d:FOO     BAR", "foo.bar"},
             {"abc.defg", "ABC     DEF", "abc.def"},
             {"abcdefghij", "ABCDEFGHIJ ", "abcdefgh.ij"},
             {"abcdefghijk.c", "ABCDEFGHIJK", "abcdefgh.ijk"},
             // The prefix keeps the case it was given in.
             {"D:foo.bar", "D:FOO     BAR", "foo.bar"},
             // Only ASCII letters change case; '?' is typed directly.
             {"a1-\xe9?.$x", "A1-\xe9?   $X ", "a1-\xe9?.$x"},
             // A directory path stays in front like a drive.
             {"docs/read.me", "docs/READ    ME ", "read.me"},
         }) {
        reset_run_state();
        std::string stored = cvt_to_fcb(r.typed);
        EXPECT_EQ(stored, r.stored) << r.typed;
        EXPECT_EQ(cvt_from_fcb(stored.c_str() + stored.size() - 11), r.shown) << r.typed;
    }
}

TEST(Names, InvalidNamesEndTheRun) {
    for (const char* typed : {"abcdefghi.c", "a.b.c", "a*b.c", "x:a.b.c", "readme.."}) {
        reset_run_state();
        auto [out, status] = console_of([&] { cvt_to_fcb(typed); });
        EXPECT_EQ(out, "MOX: (cvt_to_fcb) invalid name\r\n") << typed;
        EXPECT_EQ(status, 1) << typed;
    }
}

TEST(Names, DisplayNameStopsAtTheFirstBlankOfEachField) {
    struct row {
        std::string stored, shown;
    };
    for (const row& r : std::vector<row>{
             {"AB CD   TXT", "ab.txt"},
             {"ABC     T X", "abc.t"},
             {"   X    C  ", ".c"},
             {"MixedCa.sE", "mixedca..se"},
             {"readme  txt", "readme.txt"},
             {"/          ", "/."},
         }) {
        std::string stored = r.stored;
        stored.resize(11, ' ');
        EXPECT_EQ(cvt_from_fcb(stored.c_str()), r.shown) << r.stored;
    }
}

} // namespace
