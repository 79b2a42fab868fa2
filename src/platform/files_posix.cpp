// Files on a POSIX host. MS-DOS names are case-insensitive and ignore a
// trailing dot; every name operation here resolves names the same way so
// that a run never leaves a second file beside the one that it found.
#include "host.h"
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int fail_errno() {
    if (errno == ENOENT || errno == ENOTDIR) return host_fail(PLAT_NOT_FOUND);
    if (errno == EEXIST) return host_fail(PLAT_EXISTS);
    if (errno == ELOOP) return host_fail(PLAT_IS_LINK);
    return host_fail(PLAT_FAILED);
}

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string folded(const std::string& s) {
    std::string r = s;
    for (char& c : r) c = fold(c);
    return r;
}

// Folded name -> names on disk, of one directory.
using listing = std::multimap<std::string, std::string>;

struct {
    // Directory listings, read once per directory and run, kept current as
    // the run creates, removes and renames files.
    std::map<std::string, listing> listings;
    // Handles opened for the run, so that plat_close_all can end them.
    std::vector<int> open_handles;
} files;

listing& listing_of(const std::string& dir) {
    auto it = files.listings.find(dir);
    if (it != files.listings.end()) return it->second;
    listing& l = files.listings[dir];
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return l;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") l.emplace(folded(n), n);
    }
    closedir(d);
    return l;
}

// The listing that holds a path's last component, when that directory has
// been read, and where the component stands in it (end() when it is not there).
listing* listing_with(const std::string& path, std::string& base, listing::iterator& at) {
    std::size_t dir = plat_directory_length(path);
    auto it = files.listings.find(path.substr(0, dir));
    if (it == files.listings.end()) return nullptr;
    base = path.substr(dir);
    auto range = it->second.equal_range(folded(base));
    at = it->second.end();
    for (auto e = range.first; e != range.second; ++e)
        if (e->second == base) at = e;
    return &it->second;
}

void forget_name(const std::string& path) {
    std::string base;
    listing::iterator at;
    if (listing* l = listing_with(path, base, at); l && at != l->end()) l->erase(at);
}

void learn_name(const std::string& path) {
    std::string base;
    listing::iterator at;
    if (listing* l = listing_with(path, base, at); l && at == l->end())
        l->emplace(folded(base), base);
}

bool exists_as_given(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool has_drive_prefix(const std::string& name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

// The host path for a name, or false when the name is ambiguous or names a drive.
bool resolve(const std::string& name, std::string& out) {
    if (has_drive_prefix(name)) return host_fail(PLAT_NOT_FOUND), false;
    std::string n = name;
    std::string last = n.substr(plat_directory_length(n));
    if (!n.empty() && n.back() == '.' && last != "." && last != "..") n.pop_back();

    out.clear();
    std::size_t pos = 0;
    if (!n.empty() && n[0] == '/') out.push_back('/'), pos = 1;
    bool found_so_far = true;
    while (pos <= n.size()) {
        std::size_t end = n.find('/', pos);
        if (end == std::string::npos) end = n.size();
        std::string part = n.substr(pos, end - pos);
        bool more = end < n.size();
        if (part.empty() || part == "." || part == ".." || !found_so_far) {
            out += part;
        } else if (exists_as_given(out + part)) {
            out += part;
        } else {
            listing& l = listing_of(out);
            auto range = l.equal_range(folded(part));
            auto count = std::distance(range.first, range.second);
            if (count > 1) return host_fail(PLAT_AMBIGUOUS), false;
            if (count == 1) {
                out += range.first->second;
            } else {
                out += part;
                found_so_far = false;
            }
        }
        if (more) out += '/';
        pos = end + 1;
    }
    return true;
}

bool civil_of(time_t t, civil_time& out) {
    struct tm local;
    if (!localtime_r(&t, &local)) return false;
    // A leap second has no packed form; it counts as the second before.
    out = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
           local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
    return true;
}

int track(int fd) {
    if (fd >= 0) files.open_handles.push_back(fd);
    return fd;
}

} // namespace

std::string plat_final_name(const std::string& name) {
    std::string host;
    struct stat st;
    if (!resolve(name, host) || lstat(host.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    char* real = realpath(host.c_str(), nullptr);
    if (!real) return name;
    std::string target = real;
    free(real);
    return target;
}

int plat_open(const std::string& name) {
    std::string host;
    if (!resolve(name, host)) return -1;
    int fd = open(host.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return fail_errno();
    return track(fd);
}

int plat_create(const std::string& name, plat_create_mode mode) {
    std::string host;
    if (!resolve(name, host)) return -1;
    int flags = O_RDWR | O_CREAT | O_CLOEXEC;
    if (mode == CREATE_TRUNCATE) flags |= O_TRUNC;
    if (mode != CREATE_TRUNCATE) flags |= O_EXCL;
    int fd = open(host.c_str(), flags, 0666);
    host_created(fd >= 0 && mode != CREATE_TRUNCATE);
    // Not new: open what is there, but never through a link.
    if (fd < 0 && errno == EEXIST && mode == CREATE_NO_FOLLOW)
        fd = open(host.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail_errno();
    learn_name(host);
    return track(fd);
}

long plat_read(int handle, void* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = read(handle, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += std::size_t(n);
    }
    return long(done);
}

long plat_write(int handle, const void* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = write(handle, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += std::size_t(n);
    }
    return long(done);
}

int64_t plat_seek(int handle, int64_t offset, plat_seek_from whence) {
    return lseek(handle, off_t(offset), whence == SEEK_FROM_END ? SEEK_END : SEEK_SET);
}

int64_t plat_file_size(int handle) {
    struct stat st;
    return fstat(handle, &st) == 0 ? int64_t(st.st_size) : -1;
}

int plat_truncate(int handle) {
    return ftruncate(handle, 0);
}

int plat_sync(int handle) {
    return fsync(handle);
}

void plat_copy_mode(int from, int to) {
    struct stat st;
    if (fstat(from, &st) == 0) (void)fchmod(to, st.st_mode & 07777);
}

void plat_close(int handle) {
    auto it = std::find(files.open_handles.begin(), files.open_handles.end(), handle);
    if (it != files.open_handles.end()) files.open_handles.erase(it);
    close(handle);
}

void plat_close_all() {
    for (int fd : files.open_handles) close(fd);
    files.open_handles.clear();
}

int plat_delete(const std::string& name) {
    std::string host;
    if (!resolve(name, host)) return -1;
    if (unlink(host.c_str()) != 0) return fail_errno();
    forget_name(host);
    return 0;
}

int plat_rename(const std::string& from, const std::string& to) {
    std::string host_from, host_to;
    if (!resolve(from, host_from) || !resolve(to, host_to)) return -1;
    if (rename(host_from.c_str(), host_to.c_str()) != 0) return fail_errno();
    forget_name(host_from);
    learn_name(host_to);
    std::string dir = host_to.substr(0, plat_directory_length(host_to));
    int d = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        (void)fsync(d);
        close(d);
    }
    return 0;
}

bool plat_same_file(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool plat_names_same_file(const std::string& a, const std::string& b) {
    std::string ha, hb;
    struct stat sa, sb;
    return resolve(a, ha) && resolve(b, hb) && stat(ha.c_str(), &sa) == 0 &&
           stat(hb.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::vector<std::string> plat_list_files(const std::string& directory) {
    std::vector<std::string> names;
    std::string host;
    if (!resolve(directory, host)) return names;
    if (!host.empty() && host.back() != '/') host += '/';
    DIR* d = opendir(host.empty() ? "." : host.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        struct stat st;
        bool regular = e->d_type == DT_REG;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK)
            regular = stat((host + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (regular) names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool plat_file_local_time(int handle, civil_time& out) {
    struct stat st;
    return fstat(handle, &st) == 0 && civil_of(st.st_mtime, out);
}

bool plat_local_now(civil_time& out) {
    time_t now = time(nullptr);
    return now != time_t(-1) && civil_of(now, out);
}

std::size_t plat_directory_length(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

bool plat_name_byte_forbidden(unsigned char) {
    return false;
}

bool plat_name_reserved(const std::string&) {
    return false;
}

void plat_reset_files() {
    files.listings.clear();
}
