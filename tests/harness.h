// Test harness: fresh scratch directories, runs of the real mox binary, and
// libraries laid out byte by byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/files.h"
#include "support/lbr.h"

// A fresh empty directory, removed with everything in it at the end of the test.
struct scratch_dir {
    std::string path;
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    std::string operator/(const std::string& name) const {
        return path + "/" + name;
    }
};

struct run_result {
    std::string out; // standard output, exact bytes
    std::string err; // standard error (mox writes there only when output fails)
    int status;      // exit status, or 128 + signal number
};

// Runs the built mox with these arguments (no program name) in `dir`,
// feeding `input` on standard input (closed at its end).
run_result run_mox(const std::string& dir, const std::vector<std::string>& args,
                   const std::string& input = "");
// Runs the built moxx in the same way, with nothing on standard input.
run_result run_moxx(const std::string& dir, const std::vector<std::string>& args);
// Runs a program (argv[0] a path) in `dir` with no shell in between.
run_result run_program(const std::string& dir, const std::vector<std::string>& argv,
                       const std::string& input = "");
// In a child process that has set up its standard handles: runs the
// program argv[0] in `dir`; never returns (status 126 when `dir` cannot be
// entered, 127 when the program cannot be started).
[[noreturn]] void exec_in(const std::string& dir, const std::vector<std::string>& argv);
// mox built with the platform's fault point: MOX_FAULT="kind:N:ERRNO" fails
// the N-th call of that kind, MOX_FAULT_COUNTS=file receives the counts.
std::string faults_binary_path();
// moxx built with the same fault point.
std::string moxx_faults_binary_path();
// Runs a shell command line in `dir` (for ulimit, strace and the like);
// MOX and MOXX are in the environment as the paths of the binaries.
run_result run_shell(const std::string& dir, const std::string& command,
                     const std::string& input = "");

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// Names in a directory, sorted, without "." and "..".
std::vector<std::string> dir_names(const std::string& dir);

// A file's bytes and modification time.
struct file_facts {
    std::string bytes;
    time_t mtime;
};
// Which entries files_under takes: the plain files alone (through links),
// or every entry as it is (links not followed, the bytes of what is no plain
// file "(not a file)"), for the tests that check the folders made too.
enum class tree_entries { plain_files, all };
// The entries under `dir`, by their path below it; one that cannot be looked
// at fails the test, having no time to compare.
std::map<std::string, file_facts> files_under(const std::string& dir,
                                              tree_entries which = tree_entries::plain_files);
// `got` holds the names and bytes of `wanted`, and its times where they are a
// member's date (older than a day), else times of the run (within ten
// minutes of now), as the files of `wanted` have.
void expect_same_files(const std::map<std::string, file_facts>& wanted,
                       const std::map<std::string, file_facts>& got, const std::string& what);

// Console text as mox prints it: every LF preceded by CR.
std::string crlf(const std::string& text);

// How often `part` stands in `text`.
int count_of(const std::string& text, const std::string& part);

// One command of a reviewed transcript and what it printed (LF line ends;
// mox writes CR LF). "ls" lists the files that the extraction before it
// left beside the library, each with the slot whose data it holds.
struct step {
    std::string command; // behind "$ "
    std::string output;
};
// tests/expected/samples/NAME.txt: the transcript of a sample library, each
// command on a line of its own behind "$ ", its output below it.
std::vector<step> transcript_of(const std::string& sample);
// The output of the nth step (from 0) whose command starts with `command`;
// `given` gets the whole command. A missing step fails the test.
std::string output_of(const std::vector<step>& steps, const std::string& command, int nth = 0,
                      std::string* given = nullptr);
// The files of an "ls" step with the slots whose data they hold.
std::vector<std::pair<std::string, int>> files_of(const std::string& listing);

// The shared sample libraries, when this clone has them ("" otherwise).
std::string sample_path(const std::string& name);
// The shared corpus of real libraries, when this clone has it ("" otherwise).
std::string corpus_dir();
// The folder of the sample libraries, when this clone has it ("" otherwise).
std::string samples_dir();
// The libraries (.lbr in either case) in a shared folder, their paths sorted;
// none where `dir` is "" or missing.
std::vector<std::string> libraries_in(const std::string& dir);
// Each library in the shared folder `from` copied into `to` (made where it
// is missing) under its own name; the names, sorted. A test works on such
// copies in its scratch directory, never on ../shared itself.
std::vector<std::string> copy_libraries(const std::string& from, const std::string& to);
// The corpus library whose file name ends with `suffix`, copied into `dir`
// under the name `suffix`; "" where there is no corpus (SKIP_WITHOUT_CORPUS
// says so) or, failing the test, where the corpus has no such library.
std::string copy_corpus_library(const std::string& dir, const std::string& suffix);
std::string binary_path();

// Whether strace is there and can trace here; `why` says why not.
bool strace_usable(std::string& why);
// A shell command that runs mox with `mox_args` under strace with
// `strace_options`. The leak checker of a sanitized build cannot run under a
// tracer and ends the run with status 1 when it tries, so it is turned off
// there, whatever else ASAN_OPTIONS asks; leaks are the other tests' job.
std::string strace_run(const std::string& strace_options, const std::string& mox_args);
// The same for moxx.
std::string strace_moxx(const std::string& strace_options, const std::string& moxx_args);

// Whether the run asked for every tool that CI provides (strace, setpriv, the
// sample libraries, wine) by setting MOX_REQUIRE_TOOLS=1, as .ci/run does.
bool tools_required();
// Skips a test whose tool is missing, with the reason streamed in `why`
// (`SKIP_WITHOUT_TOOL("no strace")`, `SKIP_WITHOUT_TOOL(name << " is missing")`).
// When the tools are required, the test fails instead: a CI run must not pass
// with those checks quietly unrun.
#define SKIP_WITHOUT_TOOL(why)                                                                     \
    do {                                                                                           \
        if (tools_required()) FAIL() << "MOX_REQUIRE_TOOLS is set, but " << why;                   \
        GTEST_SKIP() << why;                                                                       \
    } while (0)

// Skips a test that needs the shared corpus where this clone has none (or
// fails it where the tools are required).
#define SKIP_WITHOUT_CORPUS()                                                                      \
    do {                                                                                           \
        if (corpus_dir().empty())                                                                  \
            SKIP_WITHOUT_TOOL("../shared/lbr-corpus, the corpus of real libraries, is missing");   \
    } while (0)

// Runs `body` in-process with standard output going to a file; returns what
// reached it and the exit status of a run that ended (-1 when body returned).
std::pair<std::string, int> console_of(const std::function<void()>& body);

struct Selection;
// Makes the run's selection in-process, as a run of `mox LETTER LIBRARY
// TYPED...` would; returns what reached the console and the status of a run
// that ended (-1 when the selection was made, into `selection`).
std::pair<std::string, int> collect_in_process(char letter, const std::string& library,
                                               const std::vector<std::string>& typed,
                                               Selection& selection);

// Moves the current directory to `dir` for its lifetime, for in-process runs
// that work on names relative to it. The platform keeps what it learned of
// the directories of the process's one working directory: a move tells it.
struct inside {
    std::string before = std::filesystem::current_path();
    explicit inside(const std::string& dir) {
        std::filesystem::current_path(dir);
        plat_reset();
    }
    ~inside() {
        std::filesystem::current_path(before);
        plat_reset();
    }
};
