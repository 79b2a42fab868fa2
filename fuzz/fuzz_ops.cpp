// libFuzzer target: one whole MOX run per input, in-process, on an arbitrary
// library file and arbitrary file-name arguments, inside a scratch directory.
//
// A run that ends through fatal is a normal outcome. A finding is a crash, a
// sanitizer report, a leak, a hang (-timeout), an uncaught exception, or one
// of the checks below failing (they abort with a line on standard error):
//   - nothing appears or changes beside the scratch directory (its parent
//     holds the scratch directory and one sentinel file that a symbolic link
//     inside points to);
//   - the run ends in the scratch directory and leaves no descriptor open
//     once the run state is reset;
//   - l, p and an unknown function leave the library byte for byte as it
//     was; e only adds files; d changes nothing but status bytes of the
//     directory, and only to "deleted" (and, in a directory whose CRC was
//     right, that CRC and entry 0's change date and time);
//   - a and r leave a directory CRC that was right right;
//   - r either leaves the library alone or replaces it by one that holds the
//     same live members in the same order with the same data;
//   - a keeps every member it had: at the same slot with the same data, or
//     updated under the same name with the data of one of the files at hand.
//
// Input layout:
//   byte 0  bits 0-2  function: a l e p d r -E x
//           bits 3-5  how the library is named and stored (see library_forms)
//           bit 6     link.txt is a symbolic link to the sentinel outside
//           bit 7     A.TXT stands beside a.txt (a case twin)
//   byte 1  bits 0-2  number of file-name arguments
//           bits 3-7  length of standard input (the slot answer): 0 to 23,
//                     then 24 to 31 stand for 32 to 256 in steps of 32
//   byte 2  a host call that fails: low 4 bits the kind of call + 1 in the
//           order of fault_kind (0, and those past the last kind: none),
//           high 4 bits which call of that kind, 1 to 16; writes fail with
//           ENOSPC, the others with EIO
//   per name: one byte; with bit 7 set, a name from preset_names (low 4 bits);
//           else that many bytes (low 5 bits) that follow are the name
//   then the standard input bytes, then the library file's bytes.
//
// fuzz/run [SECONDS] builds this target in build-fuzz and runs it (CI runs
// it for about a minute); a longer run is, for example, fuzz/run 3600.
// A finding is saved in build-fuzz/findings/; build-fuzz/mox_fuzz <that
// file> replays it.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sanitizer/common_interface_defs.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/cli.h"
#include "platform/faults.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/lbr.h"

namespace {

std::string home_dir;    // where libFuzzer keeps its corpus and writes findings
std::string root_dir;    // the parent: the scratch directory and the sentinel
std::string scratch_dir; // where every run happens
const char* const sentinel_name = "outside.txt";
std::string sentinel_data = "sentinel, never to change\n";

void remove_root();

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "mox_fuzz: %s\n", what.c_str());
    // The reproducer goes where libFuzzer was started.
    if (chdir(home_dir.c_str()) != 0) std::fprintf(stderr, "mox_fuzz: cannot go back\n");
    remove_root();
    std::abort();
}

// Numbered lines of text, cut to `size` bytes.
std::string text_of(std::size_t size, const char* word) {
    std::string s;
    for (int i = 0; s.size() < size; ++i) s += std::string(word) + " " + std::to_string(i) + "\n";
    return s.substr(0, size);
}

// The plain files that every run finds in the scratch directory: a small
// one, an empty one, one that takes two copy passes and one in a
// subdirectory.
struct fixture_file {
    const char* name;
    std::string data;
};
const std::vector<fixture_file>& fixture_files() {
    static const std::vector<fixture_file> files = {
        {"a.txt", text_of(300, "alpha")},
        {"empty.dat", ""},
        {"big.doc", text_of(33000, "bravo")},
        {"sub/a.txt", text_of(50, "sub")},
    };
    return files;
}
const std::string twin_data = text_of(10, "TWIN");

const char* const preset_names[16] = {
    "a.txt",     "*.*",     "*.txt", "empty.dat", "big.doc", "lib.lbr",  "LIB.LBR", "?.txt",
    "sub/a.txt", "sub/*.*", ".",     "..",        "lib.tmp", "link.txt", "a*.*",    "A.TXT",
};

// How the library is named on the command line and where its bytes go
// ("" = no library file).
struct library_form {
    const char* typed;
    const char* stored;
};
const library_form library_forms[8] = {
    // clang-format off
    {"lib.lbr", "lib.lbr"},
    {"lib", "lib.lbr"},
    {"lib.lbr", "LIB.LBR"},
    {"sub/lib.lbr", "sub/lib.lbr"},
    {"lib.tmp", "lib.tmp"},
    {"lib.lbr.", "lib.lbr"},
    {"Lib.Lbr", "lib.lbr"},
    {"lib.lbr", ""},
    // clang-format on
};
const char* const functions[8] = {"a", "l", "e", "p", "d", "r", "-E", "x"};

// ---- files ----

bool read_whole(const std::string& path, std::string& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
    close(fd);
    return n == 0;
}

void write_whole(const std::string& path, const std::string& data) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) finding("cannot create fixture " + path + ": " + std::strerror(errno));
    if (write(fd, data.data(), data.size()) != ssize_t(data.size()))
        finding("cannot write fixture " + path);
    close(fd);
}

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
    return names;
}

// Every name of `before` is still there; others may have come.
bool only_added(const std::set<std::string>& before, const std::set<std::string>& after) {
    return std::includes(after.begin(), after.end(), before.begin(), before.end());
}

int remove_entry(const char* path, const struct stat*, int, struct FTW* ftw) {
    if (ftw->level > 0) remove(path);
    return 0;
}

void empty_directory(const std::string& dir) {
    chmod(dir.c_str(), 0755);
    nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

int remove_all_entry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

void remove_root() {
    if (!root_dir.empty()) nftw(root_dir.c_str(), remove_all_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// ---- the library as the checks see it ----

// Entry 0 holds a right CRC of the directory that a run would read.
bool directory_crc_right(const std::string& lib) {
    std::vector<read_slot> entries;
    if (!mox_reads(lib, entries)) return false;
    return u16(lib, 16) != 0 && u16(lib, 16) == directory_crc_of(lib, entries.size() * 32);
}

void check_stamped(const char* function, const std::string& before, const std::string& after) {
    if (directory_crc_right(before) && !directory_crc_right(after))
        finding(std::string(function) + " left a directory CRC that was right wrong");
}

void check_delete(const std::string& before, const std::string& after) {
    if (before.size() != after.size()) finding("d changed the library's size");
    std::vector<read_slot> entries;
    std::size_t directory_bytes = mox_reads(before, entries) ? entries.size() * 32 : 0;
    // A directory whose CRC was right keeps it right, and its entry 0 takes
    // the date and time of the change where it keeps a change date.
    bool stamped = directory_crc_right(before);
    bool dated = stamped && u16(before, 20) != 0;
    if (stamped && before != after && u16(after, 16) != directory_crc_of(after, directory_bytes))
        finding("d left a wrong directory CRC");
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        bool status_byte = i < directory_bytes && i % 32 == 0 && i > 0;
        bool stamp_byte = (stamped && (i == 16 || i == 17)) ||
                          (dated && ((i >= 20 && i < 22) || (i >= 24 && i < 26)));
        if (stamp_byte) continue;
        if (!status_byte || uint8_t(after[i]) != 0xFE)
            finding("d changed library byte " + std::to_string(i));
    }
}

void check_reorganize(const std::string& before, const std::string& after) {
    std::vector<read_slot> old_dir, new_dir;
    if (!mox_reads(before, old_dir)) finding("r replaced a library that it cannot read");
    if (!mox_reads(after, new_dir)) finding("r left a library that cannot be read");
    std::vector<const read_slot*> old_live, new_live;
    for (std::size_t i = 1; i < old_dir.size(); ++i)
        if (old_dir[i].status == 0x00) old_live.push_back(&old_dir[i]);
    for (std::size_t i = 1; i < new_dir.size(); ++i) {
        if (new_dir[i].status == 0x00)
            new_live.push_back(&new_dir[i]);
        else if (new_dir[i].status != 0xFF)
            finding("r left a slot that is neither live nor unused");
    }
    if (old_live.size() != new_live.size()) finding("r changed the number of live members");
    for (std::size_t i = 0; i < old_live.size(); ++i) {
        const read_slot& o = *old_live[i];
        const read_slot& n = *new_live[i];
        if (o.stored != n.stored || o.reserved != n.reserved || o.length != n.length)
            finding("r changed the entry of member " + std::to_string(i));
        std::string od = blocks_of(before, o.index, o.length),
                    nd = blocks_of(after, n.index, n.length);
        if (od.size() != std::size_t(o.length) * 128 || od != nd)
            finding("r changed the data of member " + std::to_string(i));
    }
}

// Data that Add may have stored for an updated member.
bool is_fixture_data(const std::string& data, bool twin) {
    for (const fixture_file& f : fixture_files())
        if (data == padded(f.data)) return true;
    return data == padded(sentinel_data) || (twin && data == padded(twin_data));
}

void check_add(const std::string& before, const std::string& after, bool twin) {
    std::vector<read_slot> old_dir, new_dir;
    if (!mox_reads(before, old_dir)) {
        if (before != after) finding("a changed a library that it cannot read");
        return;
    }
    if (after.size() < before.size()) finding("a shortened the library");
    if (!mox_reads(after, new_dir) || new_dir.size() != old_dir.size())
        finding("a broke the library's directory");
    // A member that overlaps the directory sees the new directory there.
    std::size_t directory_bytes = old_dir.size() * 32;
    std::string old_data = std::string(directory_bytes, '\0') + before.substr(directory_bytes);
    std::string new_data = std::string(directory_bytes, '\0') + after.substr(directory_bytes);
    for (std::size_t i = 1; i < old_dir.size(); ++i) {
        const read_slot& o = old_dir[i];
        const read_slot& n = new_dir[i];
        if (o.status != 0x00) {
            bool same = n.status == o.status && n.stored == o.stored && n.index == o.index &&
                        n.length == o.length && n.reserved == o.reserved;
            if (!same &&
                !(n.status == 0x00 && is_fixture_data(blocks_of(after, n.index, n.length), twin)))
                finding("a put into slot " + std::to_string(i) + " what no file holds");
            continue;
        }
        if (n.status == 0x00 && n.stored == o.stored && n.index == o.index &&
            n.length == o.length) {
            std::string od = blocks_of(old_data, o.index, o.length);
            if (blocks_of(new_data, n.index, n.length).substr(0, od.size()) != od)
                finding("a changed the data of member " + std::to_string(i));
            continue;
        }
        bool updated = n.status == 0x00 && display_of(n.stored) == display_of(o.stored) &&
                       is_fixture_data(blocks_of(after, n.index, n.length), twin);
        if (!updated) finding("a lost member " + std::to_string(i));
    }
}

// ---- one input ----

struct reader {
    const uint8_t* data;
    std::size_t size, at = 0;
    bool has(std::size_t n) const {
        return size - at >= n;
    }
    uint8_t byte() {
        return has(1) ? data[at++] : 0;
    }
    std::string bytes(std::size_t n) {
        n = std::min(n, size - at);
        std::string s(reinterpret_cast<const char*>(data + at), n);
        at += n;
        return s;
    }
};

// A name that would reach beyond the scratch directory is a user's right,
// not a fault: such a name loses its separators.
std::string kept_inside(std::string name) {
    bool escapes = !name.empty() && name[0] == '/';
    int depth = 0;
    std::size_t pos = 0;
    while (!escapes && pos <= name.size()) {
        std::size_t end = std::min(name.find('/', pos), name.size());
        std::string part = name.substr(pos, end - pos);
        bool only_dots = part.size() >= 2 && part.find_first_not_of('.') == std::string::npos;
        if (only_dots && --depth < 0)
            escapes = true;
        else if (!only_dots && !part.empty() && part != ".")
            ++depth;
        pos = end + 1;
    }
    if (escapes) std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// The files at hand are only ever read, except that extraction may replace
// those beside the library.
void check_fixtures(bool beside_library_too, bool twin) {
    std::string now;
    for (const fixture_file& f : fixture_files()) {
        bool beside = std::strchr(f.name, '/') == nullptr;
        if ((beside_library_too || !beside) && (!read_whole(f.name, now) || now != f.data))
            finding(std::string("the run changed ") + f.name);
    }
    if (beside_library_too && twin && (!read_whole("A.TXT", now) || now != twin_data))
        finding("the run changed A.TXT");
}

// Every file beside the library is as it was, or holds exactly what the
// library holds of one of its members.
void check_extracted(const std::string& lib, const std::string& lib_path, bool twin) {
    std::vector<read_slot> entries;
    std::set<std::string> members;
    if (mox_reads(lib, entries))
        for (std::size_t i = 1; i < entries.size(); ++i)
            if (entries[i].status == 0x00)
                members.insert(blocks_of(lib, entries[i].index, entries[i].length));
    std::string now;
    for (const std::string& name : names_in(".")) {
        struct stat st;
        if (name == lib_path || lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!read_whole(name, now)) finding("cannot read " + name);
        bool as_before = false;
        for (const fixture_file& f : fixture_files())
            if (name == f.name && now == f.data) as_before = true;
        if (twin && name == "A.TXT" && now == twin_data) as_before = true;
        if (!as_before && !members.count(now))
            finding("e left " + name + " with data of no member");
    }
}

void lay_out_scratch(bool link, bool twin) {
    if (chdir(scratch_dir.c_str()) != 0) finding("cannot enter the scratch directory");
    empty_directory(scratch_dir);
    if (mkdir("sub", 0755) != 0) finding("cannot make sub");
    for (const fixture_file& f : fixture_files()) write_whole(f.name, f.data);
    if (link && symlink((root_dir + "/" + sentinel_name).c_str(), "link.txt") != 0)
        finding("cannot make link.txt");
    if (twin) write_whole("A.TXT", twin_data);
}

void feed_standard_input(const std::string& input) {
    int p[2];
    if (pipe(p) != 0) finding("pipe failed");
    if (write(p[1], input.data(), input.size()) != ssize_t(input.size())) finding("pipe write");
    close(p[1]);
    if (dup2(p[0], 0) < 0) finding("dup2 failed");
    close(p[0]);
}

// Watches the parent: what a run opens, reads or makes there, even a file
// that it removes again, shows up as an event.
int watch = -1;

// The events since the last call: a finding when the run did more than open
// the scratch directory itself (or read the sentinel through link.txt).
void check_watch(bool link, bool judge = true) {
    alignas(inotify_event) char buf[8192];
    ssize_t n;
    while ((n = read(watch, buf, sizeof buf)) > 0) {
        for (char* p = buf; p < buf + n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + e->len;
            if (!judge) continue;
            std::string name = e->len ? e->name : "";
            bool reads = (e->mask & ~(IN_OPEN | IN_ACCESS | IN_CLOSE | IN_ISDIR)) == 0;
            if (name.empty()) finding("the run looked into the parent of the scratch directory");
            if (name == sentinel_name && !(link && reads))
                finding("the run used the file outside the scratch directory");
            if (name != sentinel_name && !(name == "work" && reads))
                finding("the run made or changed " + name + " beside the scratch directory");
        }
    }
}

void check_surroundings() {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || scratch_dir != cwd) finding("the run left the scratch dir");
    std::set<std::string> expected = {sentinel_name, "work"};
    if (names_in(root_dir) != expected) finding("a file appeared beside the scratch directory");
    std::string s;
    if (!read_whole(root_dir + "/" + sentinel_name, s) || s != sentinel_data)
        finding("the file outside the scratch directory changed");
}

// libFuzzer ends some runs (an interrupt, a job of -fork) without the exit
// handlers: the scratch trees of processes that are gone go first.
void remove_stale_roots(const std::string& base) {
    for (const std::string& name : names_in(base)) {
        int pid = 0;
        if (std::sscanf(name.c_str(), "mox-fuzz-%d-", &pid) != 1 || pid <= 0) continue;
        if (kill(pid, 0) == 0 || errno != ESRCH) continue;
        nftw((base + "/" + name).c_str(), remove_all_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

// Each input is a run of its own process: what the platform keeps for the
// whole process goes (the directories it has read, standard input at its
// end), as it would with the process. The run's own state lives in values
// that the run dropped.
void fresh_process() {
    plat_reset();
}

void set_up() {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) finding("getcwd failed");
    home_dir = cwd;
    // Every input makes and removes a dozen files: a memory file system,
    // when there is one, keeps that from being most of the time spent.
    const char* base = std::getenv("TMPDIR");
    if (!base || !*base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    remove_stale_roots(base);
    std::string tmpl = std::string(base) + "/mox-fuzz-" + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) finding("mkdtemp failed");
    root_dir = buf.data();
    scratch_dir = root_dir + "/work";
    if (mkdir(scratch_dir.c_str(), 0755) != 0) finding("cannot make the scratch directory");
    write_whole(root_dir + "/" + sentinel_name, sentinel_data);
    watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, root_dir.c_str(), IN_ALL_EVENTS) < 0)
        finding("cannot watch the parent of the scratch directory");
    std::atexit(remove_root);
    __sanitizer_set_death_callback(remove_root);
    // The console writes to descriptor 1; libFuzzer reports on 2.
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0) finding("cannot silence standard output");
    close(null);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (root_dir.empty()) set_up();
    fresh_process();
    reader in{data, size};
    uint8_t choice = in.byte(), counts = in.byte(), fault = in.byte();
    int fault_index = (fault & 15) - 1;
    bool fault_armed = fault_index >= 0 && fault_index < FAULT_KINDS;
    fault_kind fault_kind_chosen = fault_armed ? fault_kind(fault_index) : FAULT_OPEN;
    long fault_call = (fault >> 4) + 1;
    const char* function = functions[choice & 7];
    const library_form& form = library_forms[(choice >> 3) & 7];
    bool link = choice & 0x40, twin = choice & 0x80;
    std::vector<std::string> args = {"mox", function, form.typed};
    for (int i = 0; i < (counts & 7) && in.has(1); ++i) {
        uint8_t b = in.byte();
        args.push_back(kept_inside(b & 0x80 ? preset_names[b & 15] : in.bytes(b & 31)));
    }
    // Up to 23 bytes one by one, then longer than the line buffer of the prompt.
    unsigned input_length = counts >> 3;
    std::string input = in.bytes(input_length < 24 ? input_length : (input_length - 23) * 32);
    std::string library = in.bytes(size);

    lay_out_scratch(link, twin);
    bool had_library = *form.stored != '\0';
    if (had_library) write_whole(form.stored, library);
    feed_standard_input(input);
    std::set<std::string> before_top = names_in("."), before_sub = names_in("sub");
    std::vector<int> descriptors = descriptors_open();

    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    check_watch(link, false); // what the set-up did
    fault_clear();
    if (fault_armed)
        fault_arm(fault_kind_chosen, fault_call, fault_kind_chosen == FAULT_WRITE ? ENOSPC : EIO);
    int status = mox_main(int(args.size()), argv.data());
    // A run that met its fault may end early: what it must not do stays
    // checked, what it would have made is not owed.
    bool faulted = fault_armed && fault_calls(fault_kind_chosen) >= fault_call;
    // A failed removal leaves a file behind, which the run reports: beside
    // the library, or beside the file that a link to it leads to (sub).
    bool removal_failed = faulted && fault_kind_chosen == FAULT_UNLINK;
    fault_clear();
    check_watch(link);

    check_surroundings();
    fresh_process();
    // A run that ends early leaves its files open to the end of the process,
    // by design; one that ends as usual closes each itself.
    if (status == 0 && descriptors_open() != descriptors) finding("the run left a descriptor open");
    close_descriptors_since(descriptors);
    std::set<std::string> after_top = names_in("."), after_sub = names_in("sub");
    std::string after;
    bool has_after = had_library && read_whole(form.stored, after);
    char letter = function[0] == '-' ? char(function[1] | 0x20) : function[0];
    switch (letter) {
    case 'l':
    case 'p':
    case 'x':
    case 'd':
    case 'r':
        if (removal_failed ? !only_added(before_sub, after_sub)
                           : before_top != after_top || before_sub != after_sub)
            finding(std::string(function) + " added or removed a file");
        check_fixtures(true, twin);
        if (!had_library) break;
        if (!has_after) finding("the library is gone");
        if (letter == 'd') {
            check_delete(library, after);
        } else if (letter == 'r' && after != library) {
            check_reorganize(library, after);
            check_stamped("r", library, after);
        } else if (after != library) {
            finding(std::string(function) + " changed the library");
        }
        break;
    case 'e':
        if (!std::includes(after_top.begin(), after_top.end(), before_top.begin(),
                           before_top.end()) ||
            before_sub != after_sub)
            finding("e removed a file or wrote into sub");
        check_fixtures(false, twin);
        if (had_library && (!has_after || after != library)) finding("e changed the library");
        if (had_library && !faulted) check_extracted(library, form.stored, twin);
        break;
    case 'a': {
        if (had_library && !has_after) finding("a lost the library");
        check_fixtures(true, twin);
        if (had_library) {
            check_add(library, after, twin);
            check_stamped("a", library, after);
        }
        std::string made;
        std::vector<read_slot> entries;
        if (!had_library && read_whole("lib.lbr", made)) {
            if (!mox_reads(made, entries) && !removal_failed)
                finding("a left a new library without a directory");
            for (std::size_t i = 1; i < entries.size(); ++i)
                if (entries[i].status == 0x00 &&
                    !is_fixture_data(blocks_of(made, entries[i].index, entries[i].length), twin))
                    finding("a put into a new library what no file holds");
        }
        break;
    }
    }
    if (chdir(home_dir.c_str()) != 0) finding("cannot go back to " + home_dir);
    return 0;
}
