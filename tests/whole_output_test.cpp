// mox e replaces a file only with a whole one: under a temporary name first,
// renamed over the old file once written, so that a signal, a full disk or
// a size limit leaves the old file as it was; the new file keeps the old
// one's mode and owner and is never written through a hard link. Every
// temporary file that holds a library's or a member's bytes, of either
// program, is its user's alone from its first byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace {

using names = std::vector<std::string>;

const std::string big_data = varied_bytes(11, 3 << 20, 5); // copied in several writes
const std::string old_data = "the user's file, never to be cut short\n";

// The numbers of the writes of a trace (strace -e trace=write) that do not
// go to standard output: the writes of the member's bytes.
std::vector<int> file_writes(const std::string& trace) {
    std::vector<int> found;
    int writes = 0;
    std::size_t at = 0;
    while ((at = trace.find("write(", at)) != std::string::npos) {
        if (at == 0 || trace[at - 1] == '\n' || trace[at - 1] == ' ') {
            ++writes;
            if (std::atoi(trace.c_str() + at + 6) != 1) found.push_back(writes);
        }
        at += 6;
    }
    return found;
}

mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The trace of the system calls `calls` of `mox e` of `lib`, which holds
// big.dat alone, into an empty directory: a run that ends as usual.
std::string trace_of_extract(const std::string& lib, const std::string& calls) {
    scratch_dir dir;
    write_file(dir / "l.lbr", lib);
    run_result r = run_shell(dir.path, strace_run("-o trace -e trace=" + calls, "e l"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "big.dat"), padded(big_data));
    return read_file(dir / "trace");
}

// An ending signal in the middle of a member's bytes: the file of its name
// is the old one, byte for byte, and nothing else is left; only SIGKILL,
// which no program can catch, leaves the temporary file beside it.
TEST(WholeOutput, AnEndingSignalLeavesTheOldFileAndNoTemporaryFile) {
    std::string why;
    if (!strace_usable(why)) SKIP_WITHOUT_TOOL(why);
    const std::string lib = pack_library(4, {{fcb("BIG", "DAT"), big_data}});
    const std::string trace = trace_of_extract(lib, "write");
    std::vector<int> writes = file_writes(trace);
    ASSERT_GE(writes.size(), 3u) << trace;
    struct row {
        std::string signal;
        int status;
        bool temporary_left;
    };
    const row rows[] = {{"INT", 128 + 2, false},
                        {"TERM", 128 + 15, false},
                        {"HUP", 128 + 1, false},
                        {"KILL", 128 + 9, true}};
    for (const row& r : rows) {
        SCOPED_TRACE("SIG" + r.signal);
        scratch_dir dir;
        write_file(dir / "l.lbr", lib);
        write_file(dir / "big.dat", old_data);
        run_result x =
            run_shell(dir.path, strace_run("-o /dev/null -e inject=write:signal=" + r.signal +
                                               ":when=" + std::to_string(writes[1]),
                                           "e l"));
        EXPECT_EQ(x.status, r.status);
        EXPECT_EQ(x.out, "Extracting big.dat\r\n");
        EXPECT_TRUE(read_file(dir / "big.dat") == old_data) << "the old file was changed";
        names left = dir_names(dir.path);
        EXPECT_EQ(left.size(), r.temporary_left ? 3u : 2u);
        for (const std::string& name : left)
            if (name != "big.dat" && name != "l.lbr") {
                EXPECT_TRUE(name.rfind(".mox-", 0) == 0) << name;
            }
        EXPECT_EQ(read_file(dir / "l.lbr"), lib);
    }
}

// A member that no file's name has yet is made without a name where the
// file system allows it, and named only once whole: even a run that is
// killed mid-write leaves nothing of it.
TEST(WholeOutput, ANewFileKilledMidWriteLeavesNothing) {
    std::string why;
    if (!strace_usable(why)) SKIP_WITHOUT_TOOL(why);
    const std::string lib = pack_library(4, {{fcb("BIG", "DAT"), big_data}});
    const std::string trace = trace_of_extract(lib, "write,openat");
    if (trace.find("O_TMPFILE") == std::string::npos)
        GTEST_SKIP() << "this file system makes no file without a name";
    std::vector<int> writes = file_writes(trace);
    ASSERT_GE(writes.size(), 3u) << trace;
    scratch_dir dir;
    write_file(dir / "l.lbr", lib);
    run_result x = run_shell(dir.path, strace_run("-o /dev/null -e inject=write:signal=KILL:when=" +
                                                      std::to_string(writes[1]),
                                                  "e l"));
    EXPECT_EQ(x.status, 128 + 9);
    EXPECT_EQ(dir_names(dir.path), names{"l.lbr"});
    EXPECT_EQ(read_file(dir / "l.lbr"), lib);
}

// A file that a member replaces keeps its mode (and, as root, its owner and
// group); one that is made new takes the mode of the process's umask; a
// hard link to a file elsewhere is replaced, and that file stays as it was.
// mox e and moxx extract --overwrite follow the one rule.
TEST(WholeOutput, AReplacedFileKeepsItsModeAndOwnerAndAHardLinkIsNotWrittenThrough) {
    const std::string lib = pack_library(4, {{fcb("OLD", "TXT"), "new text of old.txt\r\n"},
                                             {fcb("NEW", "TXT"), "a file made new\r\n"}});
    struct row {
        std::string command, out;
    };
    const row rows[] = {
        {"\"$MOX\" e l", "Extracting old.txt\r\nExtracting new.txt\r\n"},
        {"\"$MOXX\" extract --overwrite l.lbr", "old.txt\nnew.txt\n"},
    };
    bool root = geteuid() == 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.command);
        scratch_dir dir;
        ASSERT_EQ(mkdir((dir / "in").c_str(), 0755), 0);
        write_file(dir / "in/l.lbr", lib);
        write_file(dir / "outside.txt", old_data);
        ASSERT_EQ(chmod((dir / "outside.txt").c_str(), 0604), 0);
        ASSERT_EQ(link((dir / "outside.txt").c_str(), (dir / "in/old.txt").c_str()), 0);
        if (root) {
            ASSERT_EQ(chown((dir / "outside.txt").c_str(), 65534, 65534), 0);
        }
        run_result x = run_shell(dir / "in", "umask 027 && exec " + r.command);
        EXPECT_EQ(x.out, r.out);
        EXPECT_EQ(x.err, "");
        EXPECT_EQ(x.status, 0);
        EXPECT_EQ(dir_names(dir / "in"), (names{"l.lbr", "new.txt", "old.txt"}));
        EXPECT_EQ(read_file(dir / "in/old.txt"), padded("new text of old.txt\r\n"));
        EXPECT_EQ(read_file(dir / "in/new.txt"), padded("a file made new\r\n"));
        EXPECT_TRUE(read_file(dir / "outside.txt") == old_data) << "written through the link";
        struct stat st;
        ASSERT_EQ(stat((dir / "in/old.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(st.st_mode & 07777, 0604u);
        if (root) {
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
        EXPECT_EQ(mode_of(dir / "in/new.txt"), 0640u);
        EXPECT_EQ(mode_of(dir / "outside.txt"), 0604u);
    }
}

// Every real library extracted over files that stand under its members'
// names (other bytes, another mode, a hard link to a file elsewhere), by
// mox e and by moxx extract --overwrite: the run prints what it prints into
// an empty directory, leaves the same files, each with the mode of the file
// it replaced, and changes nothing elsewhere.
TEST(WholeOutput, RealLibrariesExtractOverExistingFilesAsIntoAnEmptyDirectory) {
    SKIP_WITHOUT_CORPUS();
    scratch_dir libs;
    std::vector<std::string> all = copy_libraries(corpus_dir(), libs.path);
    ASSERT_GT(all.size(), 100u);
    int over = 0;
    for (bool moxx : {false, true})
        for (const std::string& name : all) {
            SCOPED_TRACE((moxx ? "moxx extract " : "mox e ") + name);
            auto extract = [&](const std::string& dir, bool overwrite) {
                if (!moxx) return run_mox(dir, {"e", libs / name});
                std::vector<std::string> args{"extract", libs / name};
                if (overwrite) args.insert(args.begin() + 1, "--overwrite");
                return run_moxx(dir, args);
            };
            scratch_dir fresh, again, outside;
            run_result first = extract(fresh.path, false);
            names made = dir_names(fresh.path);
            for (const std::string& file : made) {
                write_file(outside / file, old_data);
                ASSERT_EQ(chmod((outside / file).c_str(), 0604), 0);
                ASSERT_EQ(link((outside / file).c_str(), (again / file).c_str()), 0);
            }
            over += int(made.size());
            run_result second = extract(again.path, true);
            EXPECT_EQ(second.out, first.out);
            EXPECT_EQ(second.err, first.err);
            EXPECT_EQ(second.status, first.status);
            EXPECT_EQ(dir_names(again.path), made);
            for (const std::string& file : made) {
                EXPECT_TRUE(read_file(again / file) == read_file(fresh / file)) << file;
                EXPECT_EQ(mode_of(again / file), 0604u) << file;
                EXPECT_TRUE(read_file(outside / file) == old_data) << file << " written through";
            }
        }
    EXPECT_GT(over, 2000);
}

// The mode argument of every file that a run creates, from a trace of
// openat: name -> mode, for the names that `wanted` takes; "unnamed" for a
// file made without a name.
std::map<std::string, std::string> created(const std::string& trace,
                                           bool (*wanted)(const std::string& name)) {
    std::map<std::string, std::string> modes;
    std::size_t at = 0;
    while ((at = trace.find("openat(", at)) != std::string::npos) {
        std::size_t end = trace.find('\n', at);
        std::string line = trace.substr(at, end - at);
        at = end;
        std::size_t open_quote = line.find('"'), close_quote = line.find('"', open_quote + 1);
        if (close_quote == std::string::npos) continue;
        // A file made without a name is open to no other process at all.
        if (line.find("O_TMPFILE") != std::string::npos) {
            modes["unnamed in " + line.substr(open_quote + 1, close_quote - open_quote - 1)] =
                "unnamed";
            continue;
        }
        if (line.find("O_CREAT") == std::string::npos) continue;
        std::string path = line.substr(open_quote + 1, close_quote - open_quote - 1);
        std::string name = path.substr(path.rfind('/') + 1);
        std::size_t mode = line.find(", 0", close_quote);
        if (wanted(name)) modes[name] = mode == std::string::npos ? "?" : line.substr(mode + 2, 4);
    }
    return modes;
}

bool not_the_library(const std::string& name) {
    return name != "lib.lbr";
}

// Each program's temporary files, as strace sees them made: with mode 0600
// from the call that creates them, never more open to others, whatever the
// umask; the final file then has the mode of the file that it replaced, or
// of a new file under the umask. A private library's bytes are never in a
// file that another user can read.
TEST(WholeOutput, TemporaryFilesArePrivateFromTheirFirstByte) {
    std::string why;
    if (!strace_usable(why)) SKIP_WITHOUT_TOOL(why);
    std::string binary(256, '\0');
    for (int i = 0; i < 256; ++i) binary[std::size_t(i)] = char(i);
    const std::string lib =
        pack_library(8, {{fcb("A", "TXT"), "some text\r\n"}, {fcb("B", "BIN"), binary}});
    struct row {
        std::string command; // after the program
        bool moxx;
        std::string input;
        std::string final_name; // the file that the temporary file becomes
        mode_t final_mode;      // under umask 022, the library's mode 0640
    };
    const row rows[] = {
        {"e lib", false, "", "a.txt", 0644},
        {"r lib", false, "8\n", "lib.lbr", 0640},
        {"stamp lib.lbr", true, "", "lib.lbr", 0640},
        {"extract lib.lbr", true, "", "a.txt", 0644},
        {"convert lib.lbr out.zip", true, "", "out.zip", 0644},
    };
    for (const row& r : rows) {
        for (bool over_old : {false, true}) {
            SCOPED_TRACE(r.command + (over_old ? ", over an existing file" : ""));
            // r and stamp replace the library itself, always there.
            if (!over_old && r.final_name == "lib.lbr") continue;
            scratch_dir dir;
            write_file(dir / "lib.lbr", lib);
            ASSERT_EQ(chmod((dir / "lib.lbr").c_str(), 0640), 0);
            std::string command = r.command;
            if (over_old && r.final_name != "lib.lbr") {
                write_file(dir / r.final_name, old_data);
                ASSERT_EQ(chmod((dir / r.final_name).c_str(), 0604), 0);
                if (r.command.rfind("extract", 0) == 0) command = "extract --overwrite lib.lbr";
                if (r.command.rfind("convert", 0) == 0)
                    command = "convert --overwrite lib.lbr out.zip";
            }
            std::string options = "-f -o trace -e trace=openat,open,creat";
            run_result x = run_shell(dir.path,
                                     "umask 022 && " + (r.moxx ? strace_moxx(options, command)
                                                               : strace_run(options, command)),
                                     r.input);
            ASSERT_EQ(x.status, 0) << x.out << x.err;
            std::map<std::string, std::string> modes =
                created(read_file(dir / "trace"), not_the_library);
            EXPECT_FALSE(modes.empty()) << "no file created";
            for (const auto& [name, mode] : modes) {
                EXPECT_NE(name, r.final_name) << "the final name was opened to be written";
                EXPECT_TRUE(mode == "0600" || mode == "unnamed")
                    << name << " created with mode " << mode;
            }
            bool replaced_library = r.final_name == "lib.lbr";
            mode_t wanted = replaced_library ? 0640 : over_old ? 0604 : r.final_mode;
            EXPECT_EQ(mode_of(dir / r.final_name), wanted);
        }
    }
}

// A member whose name reaches the library itself is refused, and the
// library stays whole, whichever open of the run fails: also where the
// directory cannot be listed, which proves no name absent.
TEST(WholeOutput, AMemberNamedAsTheLibraryNeverReplacesItWhateverOpenFails) {
    // A new file first: its name is the one that makes the run list the
    // directory.
    const std::string lib =
        pack_library(4, {{fcb("B", "TXT"), "b\r\n"}, {fcb("LIB", "LBR"), "not a library\r\n"}});
    for (int n = 0; n <= 6; ++n) {
        SCOPED_TRACE("open " + std::to_string(n) + " fails");
        scratch_dir dir;
        write_file(dir / "lib.lbr", lib);
        std::vector<std::string> argv{"/usr/bin/env"};
        if (n > 0) argv.push_back("MOX_FAULT=open:" + std::to_string(n) + ":EACCES");
        argv.insert(argv.end(), {faults_binary_path(), "e", "lib"});
        run_result r = run_program(dir.path, argv);
        EXPECT_TRUE(read_file(dir / "lib.lbr") == lib) << "the library was replaced\n" << r.out;
        if (n == 0) {
            EXPECT_EQ(r.out, "Extracting b.txt\r\nExtracting lib.lbr\r\nlib.lbr - same file as "
                             "the library, not extracted\r\n");
        }
    }
}

} // namespace
