/*
 * Runs the built programs in temporary folders, captures what they print and leave behind, and
 * supplies the comparisons that the tests make on it. The functions that start a program go
 * through run_argv, which forks, lets exec_in become the program and gathers both outputs until
 * they close. Code called in-process is captured by console_of instead, which swaps the test's own
 * standard output for a file while it runs. Some effects reach the whole test process: SIGPIPE
 * stays ignored after the first run, and a listener that records skipped tests is added before
 * main starts.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "cli/cli.h"
#include "platform/platform.h"

// An unset or empty TMPDIR means /tmp. mkdtemp writes the final name into its argument, hence the
// writable copy with its own ending zero.
scratch_dir::scratch_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/mox-test-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path = buf.data();
}

// Each folder gets its mode before the iterator steps into it, so one left without permissions can
// still be entered. Links are passed over because chmod would change their target, which may lie
// outside. Errors go into ec, since a destructor must not throw.
scratch_dir::~scratch_dir() {
    std::error_code ec;
    // Make everything removable again, whatever a test did to the modes.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
    std::filesystem::remove_all(path, ec);
}

std::string binary_path() {
    return MOX_BINARY;
}

// Replaces the process and does not return, so it belongs in a forked child. Status 126 means the
// folder could not be entered, 127 that the program could not be started. It leaves by _exit so
// that the child does not flush output buffers copied from the parent. execv searches no PATH:
// argv needs at least one entry, and the first must be a path.
void exec_in(const std::string& dir, const std::vector<std::string>& argv) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

namespace {

// Reads both outputs as they arrive, since a program blocked on a full error pipe would never
// finish its standard output if that were read to the end first.
run_result run_argv(const std::string& dir, const std::vector<std::string>& argv,
                    const std::string& input) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child must drop its spare copies too: while it held the writing end of its own
        // input, it would never see that input end.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        // Set in the child only, so the test's own environment stays as it was; shell commands
        // reach the programs as "$MOX" and "$MOXX".
        setenv("MOX", MOX_BINARY, 1);
        setenv("MOXX", MOXX_BINARY, 1);
        // An ignored signal stays ignored across exec, and the parent ignores SIGPIPE from its
        // first run on. Without this reset, later programs would inherit that.
        signal(SIGPIPE, SIG_DFL);
        exec_in(dir, argv);
    }
    // Reading reports the end only when no writer is left, so the parent has to give up its own
    // writing ends before the loop.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // A program may exit without reading its input; the write then fails with an error instead of
    // killing the test.
    signal(SIGPIPE, SIG_IGN);
    std::size_t sent = 0;
    if (input.empty()) close(in_pipe[1]), in_pipe[1] = -1;
    run_result r{"", "", 0};
    pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
    int open_outputs = 2;
    while (open_outputs > 0) {
        // Once the input is closed this is -1, and poll passes over negative descriptors.
        fds[2].fd = in_pipe[1];
        poll(fds, 3, -1);
        for (int i = 0; i < 2; ++i)
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                char buf[65536];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                // A hang-up can arrive with bytes still in the pipe, so only a read that returns
                // nothing, or fails, closes this output.
                if (n <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open_outputs;
                } else {
                    (i == 0 ? r.out : r.err).append(buf, std::size_t(n));
                }
            }
        if (in_pipe[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in_pipe[1], input.data() + sent, input.size() - sent);
            if (n > 0) sent += std::size_t(n);
            // An error means that nobody reads the input any more, and the rest is dropped.
            // Closing after the last byte is what shows the program the end of its input.
            if (n < 0 || sent == input.size()) close(in_pipe[1]), in_pipe[1] = -1;
        }
    }
    // The program may close its outputs before taking all its input; without this close it could
    // wait for more while waitpid waits for it.
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal is given as a shell would give it: SIGKILL, number 9, becomes 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

} // namespace

run_result run_mox(const std::string& dir, const std::vector<std::string>& args,
                   const std::string& input) {
    std::vector<std::string> argv{MOX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_argv(dir, argv, input);
}

run_result run_moxx(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{MOXX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_argv(dir, argv, "");
}

run_result run_program(const std::string& dir, const std::vector<std::string>& argv,
                       const std::string& input) {
    return run_argv(dir, argv, input);
}

std::string faults_binary_path() {
    return MOX_FAULTS_BINARY;
}

std::string moxx_faults_binary_path() {
    return MOXX_FAULTS_BINARY;
}

run_result run_shell(const std::string& dir, const std::string& command, const std::string& input) {
    return run_argv(dir, {"/bin/bash", "-c", command}, input);
}

// A file that can't be opened reads as "", just like an empty one; file_exists tells the two
// apart.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// lstat does not follow links, so a link whose target is missing still counts as there.
bool file_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// readdir promises no order, so the names are sorted to compare with a fixed list. A folder that
// can't be opened gives an empty list.
std::vector<std::string> dir_names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, file_facts> files_under(const std::string& dir, tree_entries which) {
    namespace fs = std::filesystem;
    std::map<std::string, file_facts> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // This test follows links, so a link to a regular file counts as plain and is read
        // through.
        bool plain = e.is_regular_file();
        if (which == tree_entries::plain_files && !plain) continue;
        struct stat st {};
        // With all, a link gives its own date, and one that leads nowhere is no error; otherwise
        // the date is that of its target.
        int looked =
            which == tree_entries::all ? lstat(e.path().c_str(), &st) : stat(e.path().c_str(), &st);
        EXPECT_EQ(looked, 0) << e.path();
        files[fs::relative(e.path(), dir).string()] = {plain ? read_file(e.path()) : "(not a file)",
                                                       st.st_mtime};
    }
    return files;
}

// Compares the names first, then bytes and dates for the names found on both sides; a missing file
// has already been reported by the name lists.
void expect_same_files(const std::map<std::string, file_facts>& wanted,
                       const std::map<std::string, file_facts>& got, const std::string& what) {
    std::vector<std::string> wanted_names, got_names;
    for (const auto& [name, f] : wanted) wanted_names.push_back(name);
    for (const auto& [name, f] : got) got_names.push_back(name);
    EXPECT_EQ(got_names, wanted_names) << what;
    time_t now = std::time(nullptr);
    for (const auto& [name, f] : wanted) {
        auto it = got.find(name);
        if (it == got.end()) continue;
        // Not EXPECT_EQ: a failure would print both files whole.
        EXPECT_TRUE(it->second.bytes == f.bytes) << what << ": " << name << " differs";
        // A wanted date more than a day old must match to the second. A newer one is taken for a
        // time of writing, which changes from run to run, so the file got need only be dated
        // within ten minutes of now.
        if (now - f.mtime > 86400)
            EXPECT_EQ(it->second.mtime, f.mtime) << what << ": " << name;
        else
            EXPECT_LE(std::labs(long(it->second.mtime - now)), 600L) << what << ": " << name;
    }
}

// Expects bare newlines: text that already holds "\r\n" would come out as "\r\r\n".
std::string crlf(const std::string& text) {
    std::string r;
    for (char c : text) {
        if (c == '\n') r += '\r';
        r += c;
    }
    return r;
}

// The search resumes one character on, so overlapping matches count: "aa" is found twice in "aaa".
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A line that begins with "$ " opens a step, and the lines up to the next one are its output.
// Lines before the first command are dropped. A transcript that can't be read gives no steps,
// which output_of then reports as a failure.
std::vector<step> transcript_of(const std::string& sample) {
    std::string text =
        read_file(std::string(MOX_SOURCE_DIR) + "/tests/expected/samples/" + sample + ".txt");
    std::vector<step> steps;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.compare(0, 2, "$ ") == 0)
            steps.push_back({line.substr(2), ""});
        else if (!steps.empty())
            steps.back().output += line + "\n";
    }
    return steps;
}

// Matches by prefix and counts from 0: with nth 1 the first matching step is passed over and the
// second returned. Only a match lowers nth, because && stops before it otherwise. The full command
// goes to given, if wanted.
std::string output_of(const std::vector<step>& steps, const std::string& command, int nth,
                      std::string* given) {
    for (const step& s : steps)
        if (s.command.compare(0, command.size(), command) == 0 && nth-- == 0) {
            if (given) *given = s.command;
            return s.output;
        }
    ADD_FAILURE() << "the transcript has no step " << command;
    return "";
}

std::vector<std::pair<std::string, int>> files_of(const std::string& listing) {
    std::vector<std::pair<std::string, int>> files;
    for (std::size_t at = 0, end; at < listing.size(); at = end + 1) {
        end = listing.find('\n', at);
        std::string line = listing.substr(at, end - at);
        // Searches from the right, so a name may itself contain " slot ": "a slot b slot 3" gives
        // "a slot b" and 3.
        std::size_t slot = line.rfind(" slot ");
        if (slot == std::string::npos) {
            ADD_FAILURE() << "no slot in: " << line;
            continue;
        }
        files.emplace_back(line.substr(0, slot), std::stoi(line.substr(slot + 6)));
    }
    return files;
}

std::string corpus_dir() {
    std::error_code ec;
    return std::filesystem::is_directory(MOX_CORPUS, ec) ? MOX_CORPUS : "";
}

std::string samples_dir() {
    std::error_code ec;
    return std::filesystem::is_directory(MOX_SAMPLES, ec) ? MOX_SAMPLES : "";
}

std::vector<std::string> libraries_in(const std::string& dir) {
    std::vector<std::string> paths;
    if (dir.empty()) return paths;
    std::error_code ec;
    for (const auto& f : std::filesystem::directory_iterator(dir, ec)) {
        std::string ext = f.path().extension().string();
        // The cast is needed because tolower is undefined for negative values, which a plain char
        // can hold.
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".lbr") paths.push_back(f.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> copy_libraries(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    fs::create_directories(to);
    for (const std::string& path : libraries_in(from)) {
        names.push_back(fs::path(path).filename().string());
        // copy_file throws when the target exists, so the folder must not already hold a library
        // of the same name.
        fs::copy_file(path, to + "/" + names.back());
    }
    return names;
}

// Takes the first library, in sorted order, whose path ends with suffix, and names the copy by the
// suffix alone. Without a corpus it returns "" quietly, so the caller can skip; with one, finding
// no match is a test failure.
std::string copy_corpus_library(const std::string& dir, const std::string& suffix) {
    for (const std::string& path : libraries_in(corpus_dir()))
        if (path.size() >= suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
            std::filesystem::copy_file(path, dir + "/" + suffix);
            return suffix;
        }
    if (!corpus_dir().empty()) ADD_FAILURE() << "no library of the corpus ends with " << suffix;
    return "";
}

std::string sample_path(const std::string& name) {
    std::string p = std::string(MOX_SAMPLES) + "/" + name;
    return file_exists(p) ? p : std::string();
}

std::pair<std::string, int> console_of(const std::function<void()>& body) {
    // Text buffered before the switch belongs to the test's own output and would otherwise land in
    // the capture.
    std::fflush(stdout);
    char path[] = "/tmp/mox-console-XXXXXX";
    int file = mkstemp(path);
    // Without a name the file vanishes when its descriptor is closed, however the test ends.
    unlink(path);
    int saved = dup(1);
    dup2(file, 1);
    // Stays -1 when body returns normally, which tells that apart from an exit with status 0.
    int status = -1;
    try {
        body();
    } catch (const mox_exit& end) {
        status = end.status;
    }
    // Has to come before descriptor 1 is put back, or text still held by the console would miss
    // the capture.
    con_flush();
    dup2(saved, 1);
    close(saved);
    std::string out;
    char buf[4096];
    // Both descriptors share one file position, which the writes left at the end.
    lseek(file, 0, SEEK_SET);
    for (ssize_t n; (n = read(file, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    close(file);
    return {out, status};
}

std::pair<std::string, int> collect_in_process(char letter, const std::string& library,
                                               const std::vector<std::string>& typed,
                                               Selection& selection) {
    std::vector<std::string> args{"mox", std::string(1, letter), library};
    args.insert(args.end(), typed.begin(), typed.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which therefore must not change after this.
    // The closing null is not counted in the argc passed on.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Library lib(library);
    NameSource source = letter == 'a' ? NameSource::files : NameSource::members;
    // If make_selection ends by mox_exit, nothing is assigned, and the caller then sees an empty
    // selection, not that of an earlier call.
    selection = Selection{};
    return console_of(
        [&] { selection = make_selection(int(args.size()), argv.data(), source, lib); });
}

bool tools_required() {
    const char* required = std::getenv("MOX_REQUIRE_TOOLS");
    return required != nullptr && std::string(required) == "1";
}

namespace {

// Only builds the command; run_shell has to run it, since it expands the program's variable. Leak
// detection is turned off because LeakSanitizer does not work under ptrace, and options already in
// ASAN_OPTIONS are kept in front.
std::string strace_program(const std::string& strace_options, const std::string& program,
                           const std::string& args) {
    return "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace " + strace_options +
           " \"$" + program + "\" " + args;
}

} // namespace

std::string strace_run(const std::string& strace_options, const std::string& mox_args) {
    return strace_program(strace_options, "MOX", mox_args);
}

std::string strace_moxx(const std::string& strace_options, const std::string& moxx_args) {
    return strace_program(strace_options, "MOXX", moxx_args);
}

// Being installed is not enough, as a container may forbid ptrace, so a trivial command is traced
// as well. The reason is set only when the answer is false.
bool strace_usable(std::string& why) {
    scratch_dir dir;
    if (run_shell(dir.path, "command -v strace").status != 0) {
        why = "strace is not installed";
        return false;
    }
    if (run_shell(dir.path, "strace -f -o /dev/null true").status != 0) {
        why = "strace cannot trace processes here";
        return false;
    }
    return true;
}

namespace {

// ctest shows a test's output only when it fails, so the reason of a skip
// would reach nobody who runs the README's test command. Each skip is
// written, with the test's name and its reason, to the list that ctest
// prints once every test has run (see tests/CMakeLists.txt).
struct skip_recorder : ::testing::EmptyTestEventListener {
    std::string reasons; // of the test that runs
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.skipped()) reasons += result.message();
    }
    void OnTestEnd(const ::testing::TestInfo& test) override {
        const char* list = std::getenv("MOX_SKIPPED_LIST");
        std::string why;
        // Empties reasons for the next test, even when this one returns just below without
        // writing.
        why.swap(reasons);
        if (!test.result()->Skipped() || !list || !*list) return;
        // The trace of the cases around the skip says where, not why.
        std::size_t trace = why.find("\nGoogle Test trace:");
        if (trace != std::string::npos) why.resize(trace);
        std::string line =
            std::string("  ") + test.test_suite_name() + "." + test.name() + ": " + why;
        // A message may span several lines, but the list holds one line for each test.
        std::replace(line.begin(), line.end(), '\n', ' ');
        line += '\n';
        // One write of one line to the end: the tests that ctest runs side
        // by side never mix their lines.
        int fd = ::open(list, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // The list is an extra, so failing to open it does not fail the test.
        if (fd < 0) return;
        (void)!::write(fd, line.data(), line.size());
        ::close(fd);
    }
};

// The constant exists for its initializer, which runs before main and so adds the listener before
// the first test. Google Test takes ownership of the listener.
const bool skip_recorder_added = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new skip_recorder);
    return true;
}();

} // namespace
