// A library's own file name, the folder made for it and every name in a
// message reach a terminal masked, as member names do: a library named with
// bytes that set the window's title or clear the screen does neither, in
// both programs; through a pipe the bytes stay as they are.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "harness.h"

namespace {

// Names that set the window's title (OSC ... BEL) and clear the screen
// (CSI), as printf in the shell makes them.
const std::string title_name = "\x1b]0;T\x07"
                               "a.lbr",
                  clear_name = "\x1b[2Jb.lbr";
const char* const names_in_shell =
    "A=$(printf '\\033]0;T\\007a.lbr'); B=$(printf '\\033[2Jb.lbr'); ";

bool control_byte(char c) {
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && c != '\n') || (b >= 0x7F && b <= 0x9F);
}

TEST(MaskedNames, ALibraryNamedWithEscapeAndBellShowsNeitherOnATerminal) {
    if (run_shell("/", "command -v script").status != 0)
        SKIP_WITHOUT_TOOL("no script(1) to give the run a terminal");
    const std::string lib = pack_library(4, {{fcb("A", "TXT"), "text\r\n"}});
    const char* commands[] = {
        "\"$MOX\" l \"$A\"",
        "\"$MOX\" l \"$A.gone\"",
        "\"$MOXX\" list \"$A\" \"$B\"",
        "\"$MOXX\" test \"$A\"",
        "\"$MOXX\" extract -C out \"$A\" \"$B\"",
        "\"$MOXX\" list \"gone$A\"",
        "\"$MOXX\" convert \"$A\" \"$A\"",
        "\"$MOX\" p \"$A\" \"$B*\"",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        auto run_in = [&](bool terminal, std::vector<std::string>& folders) {
            scratch_dir dir;
            write_file(dir / title_name, lib);
            write_file(dir / clear_name, lib);
            EXPECT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
            write_file(dir / "run.sh", names_in_shell + std::string(command) + " 2>&1\n");
            run_result r =
                run_shell(dir.path, terminal ? "script -qec 'sh run.sh' /dev/null" : "sh run.sh");
            folders = dir_names(dir / "out");
            // The terminal turns each LF into CR LF.
            std::string text;
            for (char c : r.out)
                if (c != '\r') text += c;
            return text;
        };
        std::vector<std::string> piped_folders, shown_folders;
        std::string piped = run_in(false, piped_folders), shown = run_in(true, shown_folders);
        EXPECT_NE(piped.find('\x1b'), std::string::npos) << "the pipe gets the bytes as they are";
        std::string expected = piped;
        for (char& c : expected)
            if (control_byte(c)) c = '?';
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(shown.find_first_of("\x1b\x07"), std::string::npos);
        // The folders made for several libraries hold no control byte.
        EXPECT_EQ(shown_folders, piped_folders);
        for (const std::string& folder : shown_folders)
            for (char c : folder) EXPECT_FALSE(control_byte(c)) << "in the folder " << folder;
    }
}

} // namespace
