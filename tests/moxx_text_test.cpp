// moxx extract --text on members whose bytes go on after their first 0x1A:
// CP/M text ends at that byte, whatever follows it, a NUL or more text
// among them.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

TEST(MoxxText, TextEndsAtTheFirstEndMark) {
    struct text_case {
        const char* name;
        std::string member; // as stored, before pack_library fills the block
        std::string text;   // what --text writes
    };
    const text_case cases[] = {
        {"MORE.TXT",
         std::string("one\r\ntwo\r\n\x1a"
                     "after the mark\r\n"),
         "one\ntwo\n"},
        // A NUL after the end mark is no sign of a program.
        {"NUL.TXT", std::string("text\r\n\x1a\0\x01\x02 data", 14), "text\n"},
        {"FIRST.TXT",
         std::string("\x1a"
                     "hidden\r\n"),
         ""},
        {"LINE.TXT", std::string("cut\r\x1a\n"), "cut\r"},
        // Whole blocks, no fill: the mark in the middle still ends it.
        {"FULL.TXT", std::string(60, 'a') + "\x1a" + std::string(67, 'b'), std::string(60, 'a')},
    };
    std::vector<test_member> members;
    std::string names;
    for (const text_case& c : cases) {
        std::string name = c.name;
        members.push_back(
            {fcb(name.substr(0, name.find('.')), name.substr(name.find('.') + 1)), c.member});
        for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        names += name + "\n";
    }
    scratch_dir dir;
    write_file(dir / "t.lbr", pack_library(8, members));
    run_result r = run_moxx(dir.path, {"extract", "--text", "t.lbr"});
    EXPECT_EQ(r.out, names);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    for (const text_case& c : cases) {
        std::string name = c.name;
        for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(read_file(dir / name), c.text) << name;
    }
}

} // namespace
