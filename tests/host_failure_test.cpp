// The host failing under a run, one way at a time, with real faults where
// the host can be made to fail (a file-size limit, /dev/full, a closed pipe,
// a FIFO, a link to a device, a signal at the prompt) and with the fault
// point of mox_faults where it cannot (a seek, a size, a close).
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"
#include "library/library.h"

namespace {

using names = std::vector<std::string>;

std::string data_of(int seed, std::size_t size) {
    return varied_bytes(uint32_t(seed), size, 3);
}

// a.txt, b.txt (three blocks) and c.txt; a deleted member between a and b
// for the reorganize cases.
const std::string a_data = "first member\n", b_data = data_of(2, 300), c_data = "third\n";
const std::string lib3 = pack_library(
    8, {{fcb("A", "TXT"), a_data}, {fcb("B", "TXT"), b_data}, {fcb("C", "TXT"), c_data}});

std::string with_deleted_first(std::string lib) {
    lib[32] = char(0xFE);
    return lib;
}

run_result run_faulty(const std::string& dir, const std::string& fault,
                      const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> argv{"/usr/bin/env", "MOX_FAULT=" + fault, faults_binary_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(dir, argv, input);
}

std::vector<std::string> mox_argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{binary_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Runs mox with standard output a pipe that nobody reads any more, SIGPIPE
// left at its default or ignored as the parent may hand it on.
run_result run_into_closed_pipe(const std::string& dir, const std::vector<std::string>& args,
                                const std::string& input, bool ignore_sigpipe) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
    // The answer fits the pipe: it is all there before the run starts.
    if (write(in[1], input.data(), input.size()) != ssize_t(input.size()))
        throw std::runtime_error("input");
    close(in[1]);
    close(out[0]);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], out[1], err[0], err[1]}) close(fd);
        signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
        exec_in(dir, mox_argv(args));
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    run_result r{"", "", 0};
    char buf[4096];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) r.err.append(buf, std::size_t(n));
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// Starts mox with standard input held open, waits until standard output
// shows `prompt`, then sends the signal and waits for the end of the run.
// With `ignored`, mox starts with the signal ignored, and `answer` follows
// the signal on standard input.
run_result signal_at_prompt(const std::string& dir, const std::vector<std::string>& args,
                            const std::string& prompt, int signal_number, bool ignored = false,
                            const std::string& answer = "") {
    int in[2], out[2];
    if (pipe(in) || pipe(out)) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
        if (ignored) signal(signal_number, SIG_IGN);
        exec_in(dir, mox_argv(args));
    }
    close(in[0]);
    close(out[1]);
    run_result r{"", "", 0};
    char buf[4096];
    bool sent = false;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        // Ten seconds without the prompt: the run is not where it should be.
        if (poll(&p, 1, 10000) <= 0) break;
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        r.out.append(buf, std::size_t(n));
        if (!sent && r.out.find(prompt) != std::string::npos) {
            kill(pid, signal_number);
            sent = true;
            if (!answer.empty()) {
                // Time for the signal to arrive before the answer does.
                usleep(100000);
                if (write(in[1], answer.data(), answer.size()) != ssize_t(answer.size())) break;
            }
        }
    }
    if (!sent) kill(pid, SIGKILL);
    close(out[0]);
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// The library lists and extracts exactly these members, in a directory of its own.
void expect_members(const std::string& lib,
                    const std::vector<std::pair<std::string, std::string>>& members) {
    scratch_dir check;
    write_file(check / "lib.lbr", lib);
    run_result e = run_mox(check.path, {"e", "lib"});
    std::string expected;
    for (const auto& [name, data] : members) expected += "Extracting " + name + "\n";
    EXPECT_EQ(e.out, crlf(expected));
    for (const auto& [name, data] : members)
        EXPECT_EQ(read_file(check / name), padded(data)) << name;
}

TEST(HostFailure, ALongMemberIsTheSameWhetherMappedOrBuffered) {
    // A long member alone among short ones is written from a window mapped
    // from the library; where the size, the window or its write fails (copy
    // calls 1, 2, 3), the buffer must take over and give the same bytes,
    // messages and status, whole or cut short. A member longer than the
    // buffer's 1 MiB pass takes two passes there, cut short in the second;
    // a run of long members six times a member's length goes through the
    // buffer from the start, where a failing copy call changes nothing.
    struct library {
        const char* what;
        std::vector<test_member> members;
        std::size_t cut_in; // a cut this far into the second member
    };
    std::vector<test_member> run_of_long;
    for (char i = '0'; i < '7'; ++i)
        run_of_long.push_back({fcb(std::string(1, i), "DAT"), data_of(i, 130000)});
    for (const library& l : {
             library{"long among short",
                     {{fcb("A", "TXT"), a_data},
                      {fcb("BIG", "DAT"), data_of(7, 130000)},
                      {fcb("C", "TXT"), c_data}},
                     70001},
             library{"longer than a pass",
                     {{fcb("A", "TXT"), a_data},
                      {fcb("HUGE", "DAT"), data_of(8, 1100000)},
                      {fcb("C", "TXT"), c_data}},
                     1050001},
             library{"a run of long members", run_of_long, 70001},
         }) {
        SCOPED_TRACE(l.what);
        const std::string lib = pack_library(8, l.members);
        const std::size_t second = 2 * 128 + padded(l.members[0].data).size(); // 8 slots: 2 blocks
        for (const char* function : {"e", "r"}) {
            for (std::size_t cut : {std::size_t(0), second + l.cut_in}) {
                std::string shown = std::string(function) + " cut " + std::to_string(cut);
                SCOPED_TRACE(shown);
                std::string library = cut ? lib.substr(0, cut) : lib;
                std::string input = function[0] == 'r' ? "8\n" : "";
                scratch_dir host_copy;
                write_file(host_copy / "lib.lbr", library);
                run_result expected =
                    run_program(host_copy.path, mox_argv({function, "lib"}), input);
                if (function[0] == 'e') {
                    std::string name = cvt_from_fcb(l.members[1].stored.c_str());
                    std::string want = padded(l.members[1].data);
                    EXPECT_EQ(read_file(host_copy / name), cut ? want.substr(0, l.cut_in) : want);
                }
                for (const char* fault :
                     {"copy:1:EIO", "copy:2:ENOMEM", "copy:3:EIO", "copy:3:ENOSPC"}) {
                    SCOPED_TRACE(fault);
                    scratch_dir fallback;
                    write_file(fallback / "lib.lbr", library);
                    run_result got = run_faulty(fallback.path, fault, {function, "lib"}, input);
                    EXPECT_EQ(got.out, expected.out);
                    EXPECT_EQ(got.status, expected.status);
                    EXPECT_EQ(dir_names(fallback.path), dir_names(host_copy.path));
                    for (const std::string& name : dir_names(host_copy.path))
                        EXPECT_EQ(read_file(fallback / name), read_file(host_copy / name)) << name;
                }
            }
        }
    }
}

TEST(HostFailure, AFailedSeekOrMemberReadEndsTheRunWithNothingWrittenAmiss) {
    {
        // Add: the seek to the library's end, before the new data.
        scratch_dir dir;
        write_file(dir / "lib.lbr", lib3);
        write_file(dir / "new.txt", "new data\n");
        run_result r = run_faulty(dir.path, "seek:2:EIO", {"a", "lib", "new.txt"});
        EXPECT_EQ(r.out, crlf("MOX: store_file: seek error\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(dir / "lib.lbr"), lib3);
    }
    {
        // Reorganize: the read of the one live member, between two deleted
        // ones (read 1 is the directory's, 2 the answer to the prompt), once
        // a failed copy 1 has sent the members through the buffer.
        scratch_dir dir;
        std::string lib = with_deleted_first(lib3);
        lib[3 * 32] = char(0xFE);
        write_file(dir / "lib.lbr", lib);
        run_result r = run_faulty(dir.path, "copy:1:EIO,read:3:EIO", {"r", "lib"}, "4\n");
        EXPECT_EQ(r.out, crlf("Old library has 8 slots\nNumber of slots to allocate: \n"
                              "Copying: B       .TXT\nMOX: acopy: read error\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(dir / "lib.lbr"), lib);
        EXPECT_EQ(dir_names(dir.path), names{"lib.lbr"});
    }
    const std::string b_alone = pack_library(8, {{fcb("B", "TXT"), b_data}});
    for (const char* function : {"e", "p"}) {
        SCOPED_TRACE(function);
        {
            // Read 2 takes a.txt with the two members behind it; when it
            // fails, a.txt is read alone, and the run is as a clean one.
            scratch_dir dir, clean;
            write_file(dir / "lib.lbr", lib3);
            write_file(clean / "lib.lbr", lib3);
            run_result r = run_faulty(dir.path, "read:2:EIO", {function, "lib"});
            run_result expected = run_mox(clean.path, {function, "lib"});
            EXPECT_EQ(r.out, expected.out);
            EXPECT_EQ(r.status, 0);
            for (const std::string& name : dir_names(clean.path))
                EXPECT_EQ(read_file(dir / name), read_file(clean / name)) << name;
        }
        {
            // A member's own read fails: nothing of another member stands in.
            scratch_dir dir;
            write_file(dir / "lib.lbr", b_alone);
            run_result r = run_faulty(dir.path, "read:2:EIO", {function, "lib"});
            EXPECT_EQ(r.out, crlf("Extracting b.txt\nMOX: acopy: read error\n"));
            EXPECT_EQ(r.status, 1);
            // Of the file, neither another member's data nor a part.
            if (function[0] == 'e') {
                EXPECT_EQ(dir_names(dir.path), (names{"lib.lbr"}));
            }
        }
    }
}

TEST(HostFailure, AnOutputThatCannotTakeItsModeOrItsNameLeavesTheOldFileAndIsCounted) {
    // chmod 1 gives the new a.txt its mode, chmod 2 is the owner that b.txt's
    // file takes from the stale b.txt; rename 2 gives it the name.
    for (const char* fault : {"chmod:2:EIO", "rename:2:EIO"}) {
        SCOPED_TRACE(fault);
        scratch_dir dir;
        write_file(dir / "lib.lbr", lib3);
        const std::string stale(20000, 'X');
        write_file(dir / "b.txt", stale);
        run_result r = run_faulty(dir.path, fault, {"e", "lib"});
        EXPECT_EQ(r.out,
                  crlf("Extracting a.txt\nExtracting b.txt\nb.txt - can't create output file\n"
                       "Extracting c.txt\n"));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(dir / "b.txt"), stale);
        EXPECT_EQ(read_file(dir / "a.txt"), padded(a_data));
        EXPECT_EQ(read_file(dir / "c.txt"), padded(c_data));
        EXPECT_EQ(dir_names(dir.path), (names{"a.txt", "b.txt", "c.txt", "lib.lbr"}));
    }
}

TEST(HostFailure, TheSizeOfTheLibraryUnknownEndsExtractBeforeAnything) {
    for (const char* function : {"e", "p"}) {
        SCOPED_TRACE(function);
        scratch_dir dir;
        write_file(dir / "lib.lbr", lib3);
        // stat 1 is the look at the library as it opens, stat 2 its size.
        run_result r = run_faulty(dir.path, "stat:2:EIO", {function, "lib"});
        EXPECT_EQ(r.out, crlf("MOX: extract_members: can't get the size of the library\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir_names(dir.path), names{"lib.lbr"});
    }
}

TEST(HostFailure, AStandardOutputThatFailsEndsTheRunWithOneLineOnStandardError) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this host";
    struct output_case {
        std::string command, err;
    };
    const std::string full = "MOX: can't write to standard output: No space left on device\n";
    for (const output_case& c :
         std::vector<output_case>{{"\"$MOX\" p lib b.txt > /dev/full", full},
                                  {"\"$MOX\" l lib > /dev/full", full},
                                  // A full file system, as the file-size limit makes it for the
                                  // file that takes the output.
                                  {"ulimit -f 1 && exec \"$MOX\" p lib > out",
                                   "MOX: can't write to standard output: File too large\n"}}) {
        SCOPED_TRACE(c.command);
        scratch_dir dir;
        // More than the 1024 bytes that the limit leaves the output.
        std::string text;
        for (int i = 0; text.size() < 3000; ++i) text += "line " + std::to_string(i) + "\n";
        std::string lib = pack_library(4, {{fcb("B", "TXT"), text}});
        write_file(dir / "lib.lbr", lib);
        run_result r = run_shell(dir.path, c.command);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(dir / "lib.lbr"), lib);
    }
    {
        // Add keeps every old member when the console fails under it.
        scratch_dir dir;
        write_file(dir / "lib.lbr", lib3);
        write_file(dir / "b.txt", "replacement\n");
        run_result r = run_shell(dir.path, "\"$MOX\" a lib b.txt > /dev/full");
        EXPECT_EQ(r.err, full);
        EXPECT_EQ(r.status, 1);
        expect_members(read_file(dir / "lib.lbr"),
                       {{"a.txt", a_data}, {"b.txt", b_data}, {"c.txt", c_data}});
    }
}

TEST(HostFailure, AClosedPipeEndsTheRunQuietlyWithNothingLost) {
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE at its default");
        const int expected = ignored ? 1 : 128 + SIGPIPE;
        {
            scratch_dir dir;
            write_file(dir / "lib.lbr", lib3);
            run_result r = run_into_closed_pipe(dir.path, {"l", "lib"}, "", ignored);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, expected);
        }
        {
            // The half-built library of r goes.
            scratch_dir dir;
            std::string lib = with_deleted_first(lib3);
            write_file(dir / "lib.lbr", lib);
            run_result r = run_into_closed_pipe(dir.path, {"r", "lib"}, "4\n", ignored);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, expected);
            EXPECT_EQ(read_file(dir / "lib.lbr"), lib);
            EXPECT_EQ(dir_names(dir.path), names{"lib.lbr"});
        }
        {
            // So does the empty new library of a, whose prompt met the closed pipe.
            scratch_dir dir;
            write_file(dir / "new.txt", "new\n");
            run_result r = run_into_closed_pipe(dir.path, {"a", "lib", "new.txt"}, "4\n", ignored);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, expected);
            EXPECT_EQ(dir_names(dir.path), names{"new.txt"});
        }
    }
}

TEST(HostFailure, AFailedCloseOrDirectorySyncIsReported) {
    {
        scratch_dir dir;
        write_file(dir / "lib.lbr", lib3);
        // Close 1 is the first output file's.
        run_result r = run_faulty(dir.path, "close:1:EIO", {"e", "lib"});
        EXPECT_EQ(r.out, crlf("Extracting a.txt\nMOX: extract_one: close error on a.txt\n"));
        EXPECT_EQ(r.status, 1);
    }
    for (const char* function : {"a", "d"}) {
        // The last close of the library, after its directory went out.
        SCOPED_TRACE(function);
        scratch_dir dir;
        write_file(dir / "lib.lbr", lib3);
        write_file(dir / "c.txt", "other\n");
        std::string fault = function[0] == 'a' ? "close:2:EIO" : "close:1:EIO";
        run_result r = run_faulty(dir.path, fault, {function, "lib", "c.txt"});
        std::string said = function[0] == 'a' ? "Updating existing file c.txt\nMOX: add_members"
                                              : "MOX: delete_members";
        EXPECT_EQ(r.out, crlf(said + ": close error - library may be botched\n"));
        EXPECT_EQ(r.status, 1);
    }
    {
        scratch_dir dir;
        write_file(dir / "lib.lbr", with_deleted_first(lib3));
        // Sync 1 is the new library's, sync 2 the directory's after the rename.
        run_result r = run_faulty(dir.path, "sync:2:EIO", {"r", "lib"}, "4\n");
        EXPECT_EQ(r.out,
                  crlf("Old library has 8 slots\nNumber of slots to allocate: \n"
                       "Copying: B       .TXT\nCopying: C       .TXT\n"
                       "MOX: lib.lbr is replaced, but the replacement may not be on disk yet\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir_names(dir.path), names{"lib.lbr"});
        expect_members(read_file(dir / "lib.lbr"), {{"b.txt", b_data}, {"c.txt", c_data}});
    }
}

TEST(HostFailure, TheFileSizeLimitIsAWriteErrorNotTheEndOfTheProcess) {
    // No trap: the binary itself ignores SIGXFSZ.
    std::string big_lib = pack_library(4, {{fcb("BIG", "DAT"), data_of(7, 100000)}});
    {
        scratch_dir dir;
        write_file(dir / "lib.lbr", big_lib);
        run_result r = run_shell(dir.path, "ulimit -f 64 && exec \"$MOX\" r lib", "4\n");
        EXPECT_EQ(r.out, crlf("Old library has 4 slots\nNumber of slots to allocate: \n"
                              "Copying: BIG     .DAT\nMOX: acopy: write error\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(dir / "lib.lbr"), big_lib);
        EXPECT_EQ(dir_names(dir.path), names{"lib.lbr"});
    }
    {
        // Members copied together, the limit met inside the third: the
        // messages stop at that member, as a copy member by member stops.
        scratch_dir dir;
        std::string three = pack_library(4, {{fcb("A", "DAT"), data_of(1, 25000)},
                                             {fcb("B", "DAT"), data_of(2, 25000)},
                                             {fcb("C", "DAT"), data_of(3, 25000)}});
        write_file(dir / "lib.lbr", three);
        run_result r = run_shell(dir.path, "ulimit -f 64 && exec \"$MOX\" r lib", "4\n");
        EXPECT_EQ(r.out, crlf("Old library has 4 slots\nNumber of slots to allocate: \n"
                              "Copying: A       .DAT\nCopying: B       .DAT\n"
                              "Copying: C       .DAT\nMOX: acopy: write error\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(dir / "lib.lbr"), three);
        EXPECT_EQ(dir_names(dir.path), names{"lib.lbr"});
    }
    {
        scratch_dir dir;
        write_file(dir / "lib.lbr", big_lib);
        run_result r = run_shell(dir.path, "ulimit -f 64 && exec \"$MOX\" e lib");
        EXPECT_EQ(r.out, crlf("Extracting big.dat\nMOX: acopy: write error\n"));
        EXPECT_EQ(r.status, 1);
    }
}

TEST(HostFailure, ASignalAtThePromptRemovesOnlyWhatTheRunMade) {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(s));
        {
            // The new library of a, which holds not even a directory yet.
            scratch_dir dir;
            write_file(dir / "new.txt", "new\n");
            run_result r = signal_at_prompt(dir.path, {"a", "lib", "new.txt"},
                                            "Number of slots to allocate: ", s);
            EXPECT_EQ(r.status, 128 + s);
            EXPECT_EQ(dir_names(dir.path), names{"new.txt"});
            // Nothing stands in the way of the next run.
            run_result again = run_mox(dir.path, {"a", "lib", "new.txt"}, "4\n");
            EXPECT_EQ(again.out, crlf("Number of slots to allocate: \nAdding new file new.txt\n"));
        }
        {
            // The temporary library of r; the library itself stays.
            scratch_dir dir;
            std::string lib = with_deleted_first(lib3);
            write_file(dir / "lib.lbr", lib);
            run_result r =
                signal_at_prompt(dir.path, {"r", "lib"}, "Number of slots to allocate: ", s);
            EXPECT_EQ(r.status, 128 + s);
            EXPECT_EQ(read_file(dir / "lib.lbr"), lib);
            EXPECT_EQ(dir_names(dir.path), names{"lib.lbr"});
            EXPECT_EQ(run_mox(dir.path, {"r", "lib"}, "4\n").status, 0);
        }
        {
            // Started with the signal ignored (a background job's break):
            // it stays ignored, and the run goes on to its end.
            scratch_dir dir;
            write_file(dir / "new.txt", "new\n");
            run_result r = signal_at_prompt(dir.path, {"a", "lib", "new.txt"},
                                            "Number of slots to allocate: ", s, true, "4\n");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, crlf("Number of slots to allocate: \nAdding new file new.txt\n"));
            EXPECT_EQ(dir_names(dir.path), (names{"lib.lbr", "new.txt"}));
        }
    }
}

TEST(HostFailure, OnlyRegularFilesAreLibraries) {
    const char* functions[] = {"a", "l", "e", "p", "d", "r"};
    {
        scratch_dir dir;
        ASSERT_EQ(mkfifo((dir / "lib.lbr").c_str(), 0644), 0);
        ASSERT_EQ(mkdir((dir / "sub.lbr").c_str(), 0755), 0);
        write_file(dir / "x.txt", "x\n");
        for (const char* library : {"lib", "sub"})
            for (const char* f : functions) {
                SCOPED_TRACE(std::string(f) + " " + library);
                // A run that blocks is ended by timeout, and its status shows it.
                run_result r = run_shell(
                    dir.path, std::string("timeout 10 \"$MOX\" ") + f + " " + library + " x.txt",
                    "4\n");
                EXPECT_EQ(r.out, crlf(std::string(library) + ".lbr: File open error\n"));
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(dir_names(dir.path), (names{"lib.lbr", "sub.lbr", "x.txt"}));
            }
    }
    std::string why;
    bool traced = strace_usable(why);
    for (const char* device : {"/dev/zero", "/dev/full", "/dev/null"}) {
        if (access(device, R_OK | W_OK) != 0) continue;
        scratch_dir dir;
        ASSERT_EQ(symlink(device, (dir / "lib.lbr").c_str()), 0);
        write_file(dir / "x.txt", "x\n");
        for (const char* f : functions) {
            SCOPED_TRACE(std::string(f) + " on a link to " + device);
            // Traced, so that a file made and removed again beside the device still shows.
            std::string trace = dir / "trace";
            std::string command = std::string("timeout 10 ") +
                                  (traced ? "strace -f -qq -e trace=%file -o trace " : "") +
                                  "\"$MOX\" " + f + " lib x.txt";
            run_result r = run_shell(dir.path, command, "4\n");
            EXPECT_EQ(r.out, crlf("lib.lbr: File open error\n"));
            EXPECT_EQ(r.status, 1);
            if (traced) {
                EXPECT_EQ(read_file(trace).find(std::string(device) + "."), std::string::npos)
                    << read_file(trace);
                unlink(trace.c_str());
            }
            EXPECT_EQ(dir_names(dir.path), (names{"lib.lbr", "x.txt"}));
        }
    }
}

TEST(HostFailure, AWriteErrorAndAFailedRemovalAreBothReported) {
    scratch_dir dir;
    std::string lib = with_deleted_first(lib3);
    write_file(dir / "lib.lbr", lib);
    // Copy 1 fails, so that every member goes through the buffer: write 6
    // is then the data of the first member copied, behind three console
    // writes of the prompt, the new directory and the "Copying" line; unlink
    // 1 is the removal of the temporary library.
    run_result r =
        run_faulty(dir.path, "copy:1:EIO,write:6:ENOSPC,unlink:1:EIO", {"r", "lib"}, "4\n");
    EXPECT_EQ(r.out, crlf("Old library has 8 slots\nNumber of slots to allocate: \n"
                          "Copying: B       .TXT\nMOX: acopy: write error\n"
                          "MOX: can't remove lib.tmp\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "lib.lbr"), lib);
    // It could not go, and the run said so: it is still there.
    EXPECT_EQ(dir_names(dir.path), (names{"lib.lbr", "lib.tmp"}));
}

// moxx's standard output fails while a temporary file is open (extract
// names a file before it makes it durable with --sync), and the removal of
// that file fails too: the run names the file that stays.
// Into the directory that -C names, the file is named with that directory.
TEST(HostFailure, AFailedStandardOutputNamesTheTemporaryFileThatStays) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this host";
    for (std::string into : {"", "out"}) {
        SCOPED_TRACE(into);
        scratch_dir dir;
        write_file(dir / "lib.lbr", lib3);
        std::string where = into.empty() ? "" : " -C " + into;
        run_result r =
            run_shell(dir.path, "MOX_FAULT=unlink:1:EIO exec \"" + moxx_faults_binary_path() +
                                    "\" extract --sync" + where + " lib.lbr > /dev/full");
        std::vector<std::string> left = dir_names(into.empty() ? dir.path : dir / into);
        ASSERT_EQ(left.size(), into.empty() ? 2u : 1u);
        std::string stays = into.empty() ? left[0] : into + "/" + left[0];
        EXPECT_EQ(r.err, "moxx: can't write to standard output: No space left on device\n"
                         "moxx: can't remove " +
                             stays + "\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(read_file(dir / "lib.lbr"), lib3);
    }
}

} // namespace
