// Member names: typed name to stored form and stored form to display name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "cli/cli.h"
#include "harness.h"
#include "library/library.h"
#include "library/mox_names.h"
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
        std::string stored = cvt_to_fcb(r.typed);
        EXPECT_EQ(stored, r.stored) << r.typed;
        EXPECT_EQ(cvt_from_fcb(stored.c_str() + stored.size() - 11), r.shown) << r.typed;
    }
}

TEST(Names, InvalidNamesEndTheRun) {
    for (const char* typed : {"abcdefghi.c", "a.b.c", "a*b.c", "x:a.b.c", "readme.."}) {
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

TEST(Names, TheDisplayFormOfAnyElevenBytesIsTheirFieldsToTheFirstBlankWithCapitalsLowered) {
    // Stored names come from the library, any bytes at all: each field up to
    // its first blank, 'A' to 'Z' lowered and nothing else touched, around
    // one '.'; from bytes chosen near the edges of what is lowered.
    const std::string alphabet = std::string("@AZ[`az{ .\x80\xC1\xDA\xFF\x01", 15) + '\0';
    auto expected = [](const char* stored) {
        std::string shown;
        for (int i = 0; i < 8 && stored[i] != ' '; ++i)
            shown += stored[i] >= 'A' && stored[i] <= 'Z' ? char(stored[i] + 32) : stored[i];
        shown += '.';
        for (int i = 8; i < 11 && stored[i] != ' '; ++i)
            shown += stored[i] >= 'A' && stored[i] <= 'Z' ? char(stored[i] + 32) : stored[i];
        return shown;
    };
    uint32_t seed = 11;
    for (int n = 0; n < 100000; ++n) {
        char stored[11];
        for (char& c : stored) {
            seed = seed * 1103515245u + 12345u;
            c = alphabet[(seed >> 16) % alphabet.size()];
        }
        ASSERT_EQ(cvt_from_fcb(stored), expected(stored)) << std::string(stored, 11);
    }
    for (int c = 0; c < 256; ++c) {
        char stored[11];
        std::memset(stored, c, sizeof stored);
        EXPECT_EQ(cvt_from_fcb(stored), expected(stored)) << c;
    }
}

TEST(Names, ANameTakenAsItsOwnDisplayFormIsOneThatTheStoredFormGivesBack) {
    // Names of every length up to 13 from an alphabet that holds each byte
    // the shortcut must refuse: whatever it takes shows as itself after the
    // stored form, and it takes the common ones.
    const std::string alphabet = "ab9._* ?/\\:~\x80"
                                 "A";
    uint32_t seed = 7;
    int taken = 0;
    for (int n = 0; n < 200000; ++n) {
        seed = seed * 1103515245u + 12345u;
        std::string name;
        for (std::size_t length = (seed >> 8) % 14; length > 0; --length) {
            seed = seed * 1103515245u + 12345u;
            name += alphabet[(seed >> 16) % alphabet.size()];
        }
        if (!is_display_form(name)) continue;
        ++taken;
        char stored[11];
        ASSERT_TRUE(stored_form(name, stored)) << name;
        ASSERT_EQ(display_form("", stored), name) << name;
        ASSERT_TRUE(shows_as(stored, name)) << name;
    }
    EXPECT_GT(taken, 500);
    for (const char* name : {"m0000.txt", "readme.1st", "a.b", "12345678.abc", "~$x.z"})
        EXPECT_TRUE(is_display_form(name)) << name;
    for (const char* name : {"readme", "readme.", ".txt", "a.b.c", "abcdefghi.c", "a.bcde", "A.txt",
                             "a b.c", "a*.c", "a?.c", "d/a.c", "x:a.c"})
        EXPECT_FALSE(is_display_form(name)) << name;
}

} // namespace
