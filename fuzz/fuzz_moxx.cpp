// libFuzzer target: moxx's readers of a library, in-process, on arbitrary
// bytes: loading, member facts, the text listing and the JSON one, test,
// extract into a directory and stamp. A finding is a crash, a sanitizer
// report, a leak, a hang (-timeout) or one of these checks failing (they
// abort with a line on standard error):
//   - list --json prints one JSON document that parses, an array holding
//     the library, whose members are an array, or nothing for no library;
//   - extract makes plain files in its output directory and nothing else:
//     no directory, no link, no temporary file left, nothing beside it
//     changed (the parent holds the library, the directory and a sentinel
//     file, which a symbolic link and a hard link in the directory lead
//     to), and the files' bytes stay within the library's bound;
//   - stamp leaves the library's size and every byte as it was but the CRC
//     fields of the directory's entries;
//   - create makes of the same bytes, taken as a file, a library that test
//     calls sound and that extract gives the file back from, byte for byte.
//
// Input layout: byte 0 bit 0 list --all, bit 1 extract --raw, bit 2
// --text, bit 3 --overwrite, bit 4 --sync, bit 5 --deleted, bit 6
// --skip-existing (without --overwrite); the same bits 4 to 6 are create's
// --squeeze, --crunch and --lzh, and bit 7 its --text; the rest is the
// library file.
//
// The commands read libraries through the public library (include/mox/),
// as moxx does: this target reaches nothing of the model but through them.
//
// fuzz/run builds it in build-fuzz with the other targets. Messages on
// standard error are silenced while a command runs, so that the fuzzer's
// own output stays readable; MOXX_FUZZ_MESSAGES=1 keeps them, for the replay
// of a finding (build-fuzz/moxx_fuzz FILE).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "moxx/create.h"
#include "moxx/shared.h"
#include "platform/platform.h"
#include "run/run.h"
#include "support/files.h"

namespace {

std::string root, work, out_dir, library_path, sentinel_path, listing_path;
const std::string sentinel = "outside the output directory, never to change\n";
bool keep_messages = false;

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "moxx_fuzz: %s\n", what.c_str());
    std::abort();
}

void write_whole(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f))
        finding("cannot write " + path);
}

std::string read_whole(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) finding("cannot read " + path);
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

void remove_root() {
    if (!root.empty()) nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void set_up() {
    const char* base = std::getenv("TMPDIR");
    if (!base || !*base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/moxx-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) finding("mkdtemp failed");
    root = buffer.data();
    work = root + "/work";
    out_dir = work + "/out";
    library_path = work + "/lib.lbr";
    sentinel_path = work + "/sentinel.txt";
    listing_path = root + "/listing";
    if (mkdir(work.c_str(), 0755) != 0) finding("cannot make the work directory");
    std::atexit(remove_root);
    keep_messages = std::getenv("MOXX_FUZZ_MESSAGES") != nullptr;
    plat_init();
}

// Standard output to `path` (or the null device), standard error silenced,
// for one command; `restore` puts both back.
struct redirected {
    int saved_out = dup(1), saved_err = dup(2);
    explicit redirected(const char* path) {
        int fd = open(path ? path : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0) finding("cannot redirect standard output");
        close(fd);
        if (keep_messages) return;
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 2) < 0) finding("cannot silence standard error");
        close(null);
    }
    ~redirected() {
        dup2(saved_out, 1);
        dup2(saved_err, 2);
        close(saved_out);
        close(saved_err);
    }
};

// One command as moxx runs it; the run state is new for each. Its status,
// or -1 for a run that ended early.
int run_command(int (*command)(MoxxState&), const MoxxState& options, const char* output,
                const std::string& library = library_path) {
    std::vector<int> descriptors = descriptors_open();
    bool ended_early = false;
    int status = -1;
    {
        redirected r(output);
        MoxxState run = options;
        run.libraries = {library};
        plat_reset();
        con_plain_line_ends();
        try {
            status = command(run);
        } catch (const mox_exit&) {
            ended_early = true;
        }
        con_flush();
        plat_scratch_file(""); // what a run that ended early left named
    }
    // A run that ends early leaves its files open to the end of the process,
    // by design; one that ends as usual closes each itself.
    if (!ended_early && descriptors_open() != descriptors)
        finding("the command left a descriptor open");
    close_descriptors_since(descriptors);
    return status;
}

// CP/M text as create --text makes it: a CR before each LF that has none,
// and a 0x1A at the end unless there is one.
std::string cpm_text(const std::string& host) {
    std::string text;
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (host[i] == '\n' && (i == 0 || host[i - 1] != '\r')) text += '\r';
        text += host[i];
    }
    if (text.empty() || text.back() != '\x1a') text += '\x1a';
    return text;
}

// The bytes as a file made into a library: sound, and given back whole.
void check_created(const std::string& bytes, uint8_t flags) {
    const std::string input = work + "/in.dat", made = work + "/made.lbr";
    write_whole(input, bytes);
    MoxxState options;
    options.making.inputs = {input};
    options.making.squeeze = flags & 16;
    options.making.crunch = flags & 32;
    options.making.lzh = flags & 64;
    options.making.date = "2000-01-01"; // the clock has no say
    options.text = flags & 128;
    if (run_command(create_command, options, nullptr, made) != STATUS_SOUND)
        finding("create refused a file that it can take");
    if (run_command(test_command, MoxxState{}, nullptr, made) != STATUS_SOUND)
        finding("test finds a problem in a library that create made");
    if (mkdir(out_dir.c_str(), 0755) != 0) finding("cannot make the output directory");
    MoxxState extract;
    extract.directory = out_dir;
    if (run_command(extract_command, extract, nullptr, made) != STATUS_SOUND)
        finding("extract cannot take a library that create made");
    if (read_whole(out_dir + "/in.dat") != (options.text ? cpm_text(bytes) : bytes))
        finding("create and extract did not give the file back");
    ::remove((out_dir + "/in.dat").c_str());
    ::remove(out_dir.c_str());
    ::remove(made.c_str());
    ::remove(input.c_str());
}

void check_json() {
    std::string text = read_whole(listing_path);
    nlohmann::json all;
    try {
        all = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        if (text.empty()) return; // no library: nothing listed
        finding(std::string("list --json printed no JSON: ") + e.what());
    }
    // No library: an empty array.
    if (!all.is_array() || all.size() > 1 || (all.size() == 1 && !all[0]["members"].is_array()))
        finding("list --json printed no array of at most one library");
}

void lay_out_output() {
    if (mkdir(out_dir.c_str(), 0755) != 0) finding("cannot make the output directory");
    write_whole(sentinel_path, sentinel);
    // A name that a member may well take, as a link out of the directory.
    if (symlink("../sentinel.txt", (out_dir + "/readme.txt").c_str()) != 0 ||
        link(sentinel_path.c_str(), (out_dir + "/readme.doc").c_str()) != 0)
        finding("cannot make the links");
}

// The output directory holds plain files alone, within the bound; nothing
// beside it changed. Empties it afterwards.
void check_output(std::size_t library_size) {
    DIR* d = opendir(out_dir.c_str());
    if (!d) finding("the output directory is gone");
    uint64_t total = 0;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(name);
        struct stat st;
        if (lstat((out_dir + "/" + name).c_str(), &st) != 0) finding("cannot look at " + name);
        if (plat_is_temporary_name(name)) finding("temporary file left: " + name);
        if (S_ISLNK(st.st_mode) && name == "readme.txt") continue;
        if (!S_ISREG(st.st_mode)) finding("extract made something other than a file: " + name);
        if (name != "readme.doc" || st.st_nlink == 1) total += uint64_t(st.st_size);
    }
    closedir(d);
    // A compressed file alone counts as its whole blocks.
    int64_t blocks = int64_t((library_size + 127) / 128);
    if (total > mox::decode_bound(blocks * 128)) finding("extract wrote past its bound");
    if (read_whole(sentinel_path) != sentinel) finding("the file outside was written");
    for (const std::string& name : names) ::remove((out_dir + "/" + name).c_str());
    DIR* w = opendir(work.c_str());
    if (!w) finding("the work directory cannot be read");
    while (dirent* e = readdir(w)) {
        std::string name = e->d_name;
        if (name != "." && name != ".." && name != "out" && name != "lib.lbr" &&
            name != "sentinel.txt")
            finding("something appeared beside the output directory: " + name);
    }
    closedir(w);
    ::remove(out_dir.c_str());
}

// Only CRC fields of directory entries may differ.
void check_stamped(const std::string& before) {
    std::string after = read_whole(library_path);
    if (after.size() != before.size()) finding("stamp changed the library's size");
    std::size_t directory_end =
        before.size() >= 32 ? std::size_t(uint8_t(before[14]) | uint8_t(before[15]) << 8) * 128 : 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        bool crc_field = i < directory_end && (i % 32 == 16 || i % 32 == 17);
        if (after[i] != before[i] && !crc_field) finding("stamp changed a byte that is no CRC");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (root.empty()) set_up();
    if (size == 0) return 0;
    uint8_t flags = data[0];
    std::string library(reinterpret_cast<const char*>(data) + 1, size - 1);
    write_whole(library_path, library);
    MoxxState options;
    options.all = flags & 1;
    options.json = true;
    run_command(list_command, options, listing_path.c_str());
    check_json();
    options.json = false;
    run_command(list_command, options, nullptr);
    run_command(test_command, options, nullptr);

    lay_out_output();
    options.raw = flags & 2;
    options.text = flags & 4;
    options.overwrite = flags & 8;
    options.sync = flags & 16;
    options.deleted = flags & 32;
    options.skip_existing = (flags & 64) && !options.overwrite;
    options.directory = out_dir;
    run_command(extract_command, options, nullptr);
    check_output(library.size());

    run_command(stamp_command, MoxxState{}, nullptr);
    check_stamped(library);
    ::remove(sentinel_path.c_str());
    check_created(library, flags);
    return 0;
}
