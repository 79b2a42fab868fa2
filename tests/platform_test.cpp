// The host layer: names resolved as MS-DOS would (case, trailing dot, no
// drives), standard handles, and the console's line ends and timing.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "cli/cli.h"
#include "harness.h"
#include "platform/platform.h"

namespace {

std::string contents_of(int handle) {
    std::string out;
    char buf[256];
    for (long n; (n = plat_read(handle, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    return out;
}

// A directory in which names differ only in case, a name has no extension
// and a file is literally called what would be a drive.
void lay_out_names(const scratch_dir& dir) {
    std::filesystem::create_directories(dir / "Src");
    write_file(dir / "README.TXT", "upper");
    write_file(dir / "readme", "plain");
    write_file(dir / "Src/A.C", "src");
    write_file(dir / "Amb.txt", "amb1");
    write_file(dir / "AMB.TXT", "amb2");
    write_file(dir / "c:foo", "drive");
}

TEST(Platform, OpenResolvesLetterCaseTrailingDotAndDrives) {
    scratch_dir dir;
    inside here(dir.path);
    lay_out_names(dir);
    struct row {
        std::string name;
        std::string contents; // empty: the open fails
        plat_error error;
    };
    for (const row& r : std::vector<row>{
             {"readme.txt", "upper", PLAT_OK},
             {"ReadMe.Txt", "upper", PLAT_OK},
             {"src/a.c", "src", PLAT_OK},
             {"SRC/a.C", "src", PLAT_OK},
             {"readme.", "plain", PLAT_OK},
             {"README.", "plain", PLAT_OK},
             // Tried as given first: an exact name is never ambiguous.
             {"Amb.txt", "amb1", PLAT_OK},
             {"AMB.TXT", "amb2", PLAT_OK},
             {"amb.txt", "", PLAT_AMBIGUOUS},
             {"c:foo", "", PLAT_NOT_FOUND},
             {"C:foo", "", PLAT_NOT_FOUND},
             {"missing.txt", "", PLAT_NOT_FOUND},
             {"nosuch/a.c", "", PLAT_NOT_FOUND},
         }) {
        int h = plat_open(r.name);
        if (r.contents.empty()) {
            EXPECT_LT(h, 0) << r.name;
            EXPECT_EQ(plat_last_error(), r.error) << r.name;
        } else {
            ASSERT_GE(h, 0) << r.name;
            EXPECT_EQ(contents_of(h), r.contents) << r.name;
            plat_close(h);
        }
    }
}

TEST(Platform, EveryNameOperationFindsTheFileThatIsThere) {
    scratch_dir dir;
    inside here(dir.path);
    lay_out_names(dir);
    std::vector<std::string> before = dir_names(dir.path);

    // Create truncates the case variant, exclusive create counts it as taken.
    int h = plat_create("readme.txt", CREATE_TRUNCATE);
    ASSERT_GE(h, 0);
    plat_write(h, "new", 3);
    plat_close(h);
    EXPECT_EQ(read_file(dir / "README.TXT"), "new");
    EXPECT_LT(plat_create("Readme.Txt", CREATE_EXCLUSIVE), 0);
    EXPECT_EQ(plat_last_error(), PLAT_EXISTS);
    EXPECT_LT(plat_create("amb.txt", CREATE_TRUNCATE), 0);
    EXPECT_EQ(plat_last_error(), PLAT_AMBIGUOUS);
    EXPECT_LT(plat_create("c:foo", CREATE_TRUNCATE), 0);
    EXPECT_LT(plat_create("d:new", CREATE_TRUNCATE), 0);
    EXPECT_EQ(read_file(dir / "c:foo"), "drive");
    EXPECT_EQ(dir_names(dir.path), before);

    // Rename resolves both names: README.TXT replaces Src/A.C.
    EXPECT_EQ(plat_rename("readme.txt", "src/a.c"), 0);
    EXPECT_EQ(read_file(dir / "Src/A.C"), "new");
    EXPECT_EQ(dir_names(dir / "Src"), std::vector<std::string>{"A.C"});
    EXPECT_FALSE(file_exists(dir / "README.TXT"));
    EXPECT_EQ(plat_delete("SRC/A.C."), 0);
    EXPECT_EQ(dir_names(dir / "Src"), std::vector<std::string>{});
    EXPECT_LT(plat_delete("amb.txt"), 0);
    EXPECT_LT(plat_delete("c:foo"), 0);
    EXPECT_TRUE(file_exists(dir / "c:foo"));

    // A new file gets the name as given, without its trailing dot.
    h = plat_create("New.Txt.", CREATE_EXCLUSIVE);
    ASSERT_GE(h, 0);
    plat_close(h);
    EXPECT_TRUE(file_exists(dir / "New.Txt"));
}

TEST(Platform, ResolutionFollowsWhatTheRunDoesToTheDirectory) {
    scratch_dir dir;
    inside here(dir.path);
    // The first miss reads the directory; later changes must show in it.
    EXPECT_LT(plat_open("nothing"), 0);
    int h = plat_create("Fresh.TXT", CREATE_EXCLUSIVE);
    ASSERT_GE(h, 0);
    plat_close(h);
    h = plat_open("fresh.txt");
    EXPECT_GE(h, 0);
    plat_close(h);
    EXPECT_LT(plat_create("FRESH.txt", CREATE_EXCLUSIVE), 0);

    EXPECT_EQ(plat_rename("fresh.txt", "Moved.TXT"), 0);
    EXPECT_LT(plat_open("FRESH.TXT"), 0);
    EXPECT_EQ(plat_last_error(), PLAT_NOT_FOUND);
    h = plat_open("moved.txt");
    EXPECT_GE(h, 0);
    plat_close(h);

    EXPECT_EQ(plat_delete("MOVED.txt"), 0);
    h = plat_create("moved.TXT", CREATE_EXCLUSIVE);
    EXPECT_GE(h, 0);
    plat_close(h);
    EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"moved.TXT"});
}

// A library whose data begin with what would be a valid slot count, had
// the library itself been read as standard input.
std::string library_with_answer_inside() {
    return pack_library(4, {{fcb("A", "TXT"), "8\nanswer\n"}});
}

TEST(Platform, ClosedStandardHandlesNeverBecomeFiles) {
    scratch_dir dir;
    std::string library = library_with_answer_inside();
    write_file(dir / "demo.lbr", library);

    // With standard output closed the listing must not land in the library.
    run_result listed = run_shell(dir.path, "\"$MOX\" l demo >&-");
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(read_file(dir / "demo.lbr"), library);

    // With standard input closed the slot prompt meets the end of input,
    // not the library's own bytes.
    run_result reorganized = run_shell(dir.path, "\"$MOX\" r demo <&-");
    std::string tail = crlf("MOX: no answer to the slot prompt (end of input)\n");
    ASSERT_GE(reorganized.out.size(), tail.size()) << reorganized.out;
    EXPECT_EQ(reorganized.out.substr(reorganized.out.size() - tail.size()), tail);
    EXPECT_EQ(reorganized.status, 1);
    EXPECT_EQ(read_file(dir / "demo.lbr"), library);
    EXPECT_EQ(dir_names(dir.path), std::vector<std::string>{"demo.lbr"});

    run_result quiet = run_shell(dir.path, "\"$MOX\" l demo 0<&- 2>&-");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_NE(quiet.out.find(crlf("\nLibrary demo.lbr has 4 slots")), std::string::npos);
}

TEST(Platform, ConsoleTurnsLineFeedsIntoCrLfAndWritesEachMessageInTime) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
    std::fflush(stdout);
    int saved = dup(1);
    dup2(pipe_ends[1], 1);
    auto pending = [&] {
        std::string got;
        char buf[256];
        for (ssize_t n; (n = read(pipe_ends[0], buf, sizeof buf)) > 0;)
            got.append(buf, std::size_t(n));
        return got;
    };
    con_printf("%s:%5d|%-4s|\n", "n", 42, "ab");
    std::string first = pending();
    con_puts("\n\nend\r\n");
    std::string second = pending();
    con_hold(true);
    con_puts("held\n");
    std::string while_held = pending();
    con_hold(false);
    std::string released = pending();
    std::string long_text(3000, 'x');
    con_printf("<%s>\n", long_text.c_str());
    std::string long_message = pending();

    // Held output goes out before standard input is read.
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    ASSERT_EQ(write(answer[1], "5\r\nrest", 8), 8);
    close(answer[1]);
    int saved_in = dup(0);
    dup2(answer[0], 0);
    close(answer[0]);
    con_hold(true);
    con_puts("Slots: ");
    char line[16];
    int length = con_read_line(line, sizeof line);
    std::string before_answer = pending();
    con_hold(false);
    dup2(saved_in, 0);
    close(saved_in);
    dup2(saved, 1);
    close(saved);
    close(pipe_ends[0]);
    close(pipe_ends[1]);

    EXPECT_EQ(first, "n:   42|ab  |\r\n");
    EXPECT_EQ(second, "\r\n\r\nend\r\r\n");
    EXPECT_EQ(while_held, "");
    EXPECT_EQ(released, "held\r\n");
    EXPECT_EQ(long_message, "<" + long_text + ">\r\n");
    EXPECT_EQ(before_answer, "Slots: ");
    EXPECT_EQ(length, 1);
    EXPECT_STREQ(line, "5");
}

TEST(Platform, PromptIsOutBeforeTheAnswerIsRead) {
    scratch_dir dir;
    write_file(dir / "a.c", "text");
    // The answer is written only once the prompt has arrived; a prompt
    // kept in a buffer would leave the read to time out.
    std::string script = "mkfifo in out\n"
                         "\"$MOX\" a new a.c <in >out &\n"
                         "exec 3>in 4<out\n"
                         "IFS= read -r -d : -t 10 prompt <&4 || echo 'no prompt'\n"
                         "echo \"[$prompt]\"\n"
                         "echo 4 >&3\n"
                         "exec 3>&-\n"
                         "cat <&4\n"
                         "wait $!\n"
                         "echo \"status $?\"\n";
    run_result r = run_shell(dir.path, script);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "[Number of slots to allocate]\n") << r.out;
    EXPECT_NE(r.out.find("status 0"), std::string::npos) << r.out;
    EXPECT_TRUE(file_exists(dir / "new.lbr"));
}

TEST(Platform, ConsoleCostsNoSystemCallPerByte) {
    scratch_dir dir;
    run_result probe = run_shell(dir.path, "strace -o /dev/null true");
    if (probe.status != 0) SKIP_WITHOUT_TOOL("strace cannot run here");
    run_result r = run_shell(dir.path, strace_run("-e trace=write -o trace", "") +
                                           " >/dev/null; grep -c '^write(1,' trace");
    // The usage text is ten messages and more than 300 bytes.
    int writes = std::stoi(r.out);
    EXPECT_GE(writes, 1);
    EXPECT_LE(writes, 10);
}

} // namespace
