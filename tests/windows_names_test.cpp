// Extraction by the Windows binary: member names that Windows would take
// for devices are refused, and the characters it forbids in names are
// mapped. These checks need that binary and a way to run it, given as
// MOX_WINDOWS_COMMAND (for example "wine build-win/mox.exe"); without it
// they are skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "harness.h"

namespace {

std::string windows_command() {
    const char* command = std::getenv("MOX_WINDOWS_COMMAND");
    return command ? command : "";
}

struct name_case {
    std::string stored; // 11 stored characters
    std::string output; // what extraction prints for it, LF line ends
};

TEST(WindowsNames, DevicesAreRefusedAndForbiddenCharactersMapped) {
    std::string command = windows_command();
    if (command.empty()) GTEST_SKIP() << "MOX_WINDOWS_COMMAND is not set";
    const std::vector<name_case> cases = {
        {fcb("CON"), "Extracting con.\ncon. - no safe file name, not extracted\n"},
        {fcb("AUX", "TXT"), "Extracting aux.txt\naux.txt - no safe file name, not extracted\n"},
        {fcb("nul", "x"), "Extracting nul.x\nnul.x - no safe file name, not extracted\n"},
        {fcb("LPT1"), "Extracting lpt1.\nlpt1. - no safe file name, not extracted\n"},
        {fcb("COM9", "C"), "Extracting com9.c\ncom9.c - no safe file name, not extracted\n"},
        {fcb("CONIN$"), "Extracting conin$.\nconin$. - no safe file name, not extracted\n"},
        {fcb("A<B", "C"), "Extracting a<b.c\n  saved as a_b.c\n"},
        {fcb("A:B"), "Extracting a:b.\n  saved as a_b\n"},
        {fcb("Q?\"|*>"), "Extracting q?\"|*>.\n  saved as q_____\n"},
        // Only the exact device names are devices.
        {fcb("NULL"), "Extracting null.\n"},
        {fcb("COMX"), "Extracting comx.\n"},
        {fcb("LPT10"), "Extracting lpt10.\n"},
    };
    std::vector<test_member> members;
    std::string expected;
    for (const name_case& c : cases) {
        members.push_back({c.stored, "data of " + c.stored + "\n"});
        expected += c.output;
    }
    scratch_dir dir;
    std::string library = pack_library(16, members);
    write_file(dir / "lib.lbr", library);
    run_result r = run_shell(dir.path, command + " e lib");
    EXPECT_EQ(r.out, crlf(expected));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"a_b", "a_b.c", "comx", "lib.lbr",
                                                             "lpt10", "null", "q_____"}));
    EXPECT_EQ(read_file(dir / "a_b.c"), padded("data of " + fcb("A<B", "C") + "\n"));
    EXPECT_EQ(read_file(dir / "q_____"), padded("data of " + fcb("Q?\"|*>") + "\n"));
    EXPECT_EQ(read_file(dir / "lib.lbr"), library);
}

} // namespace
