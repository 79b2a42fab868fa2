// Files on a POSIX host. MS-DOS names are case-insensitive and ignore a
// trailing dot; every name operation here resolves names the same way so
// that a run never leaves a second file beside the one that it found.
#include "host.h"
#include "host_posix.h"
#include "platform.h"
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

namespace {

int fail_errno() {
    if (errno == ENOENT || errno == ENOTDIR) return host_fail(PLAT_NOT_FOUND);
    if (errno == EEXIST) return host_fail(PLAT_EXISTS);
    if (errno == ELOOP) return host_fail(PLAT_IS_LINK);
    return host_fail(PLAT_FAILED);
}

// The names of one directory, found by their folded form through an
// open-addressed table of indexes into the names: a lookup folds the name
// as it hashes it and builds no string. A removed name stays as an empty
// string, which matches nothing, until the table next grows.
struct listing {
    std::vector<std::string> names;
    std::vector<int> table; // -1 where no name hashes
    // Read from the host: a directory that could not be opened has an
    // empty listing that proves no name absent.
    bool read = false;
};

bool same_folded(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

void place(listing& l, int index) {
    std::size_t mask = l.table.size() - 1;
    std::size_t at = std::size_t(folded_name_hash(l.names[std::size_t(index)])) & mask;
    while (l.table[at] >= 0) at = (at + 1) & mask;
    l.table[at] = index;
}

void add_name(listing& l, const std::string& name) {
    if ((l.names.size() + 1) * 2 > l.table.size()) {
        std::erase(l.names, std::string());
        std::size_t room = 64;
        while (room < (l.names.size() + 1) * 2) room *= 2;
        l.table.assign(room, -1);
        for (std::size_t i = 0; i < l.names.size(); ++i) place(l, int(i));
    }
    l.names.push_back(name);
    place(l, int(l.names.size() - 1));
}

// Calls each(index) for every name of the listing whose folded form is that
// of NAME, until each returns false.
template <typename F> void each_folded(const listing& l, const std::string& name, F each) {
    if (l.table.empty() || name.empty()) return;
    std::size_t mask = l.table.size() - 1;
    for (std::size_t at = std::size_t(folded_name_hash(name)) & mask; l.table[at] >= 0;
         at = (at + 1) & mask) {
        int index = l.table[at];
        if (same_folded(l.names[std::size_t(index)], name) && !each(index)) return;
    }
}

int index_as_given(const listing& l, const std::string& name) {
    int found = -1;
    each_folded(l, name, [&](int index) {
        if (l.names[std::size_t(index)] != name) return true;
        found = index;
        return false;
    });
    return found;
}

struct {
    // Directory listings, read once per directory and run, kept current as
    // the run creates, removes and renames files.
    std::map<std::string, listing> listings;
} files;

// The host could not copy, or the copy met an error that the buffered copy
// will meet again and name as a read or a write: the caller copies through
// its buffer from here on.
long give_up_host_copy(plat_copy_window& w) {
    w.host_cannot = true;
    return -1;
}

// A directory already read answers whether a name is there as given
// without asking the host again.
listing* listing_read(const std::string& dir) {
    auto it = files.listings.find(dir);
    return it == files.listings.end() ? nullptr : &it->second;
}

// Null, the failure recorded, when the directory could not be read to its
// end: the part that was read may lack the one name that the name meant,
// and a file would be made beside it.
listing* listing_of(const std::string& dir) {
    if (listing* known = listing_read(dir)) return known;
    listing& l = files.listings[dir];
    // A directory that cannot be opened holds nothing that the name could be.
    DIR* d = host::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return &l;
    for (;;) {
        errno = 0;
        dirent* e = readdir(d);
        if (!e) break;
        std::string n = e->d_name;
        if (n != "." && n != "..") add_name(l, n);
    }
    int error = errno;
    (void)closedir(d);
    l.read = error == 0;
    if (error == 0) return &l;
    files.listings.erase(dir);
    errno = error; // for plat_failure_reason
    return host_fail(PLAT_FAILED), nullptr;
}

// The listing that holds a path's last component, when that directory has
// been read, and where the component stands in it (-1 when it is not there).
listing* listing_with(const std::string& path, std::string& base, int& at) {
    std::size_t dir = plat_directory_length(path);
    listing* l = listing_read(path.substr(0, dir));
    if (!l) return nullptr;
    base = path.substr(dir);
    at = index_as_given(*l, base);
    return l;
}

// Whether the listing of the path's directory, once read, lacks it: the
// run keeps the listing current, so the host need not be asked again.
bool listed_absent(const std::string& path) {
    std::string base;
    int at;
    listing* l = listing_with(path, base, at);
    return l && l->read && at < 0;
}

void forget_name(const std::string& path) {
    std::string base;
    int at;
    if (listing* l = listing_with(path, base, at); l && at >= 0) l->names[std::size_t(at)].clear();
}

void learn_name(const std::string& path) {
    std::string base;
    int at;
    if (listing* l = listing_with(path, base, at); l && at < 0 && !base.empty()) add_name(*l, base);
}

bool exists_as_given(const std::string& path) {
    struct stat st;
    return host::lstat(path.c_str(), &st) == 0;
}

bool listed_as_given(const listing& l, const std::string& part) {
    return index_as_given(l, part) >= 0;
}

bool has_drive_prefix(const std::string& name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

// The host path for a name, or false when the name is ambiguous or names a drive.
bool resolve(const std::string& name, std::string& out) {
    if (has_drive_prefix(name)) return host_fail(PLAT_NOT_FOUND), false;
    std::string n = host_dotless(name, plat_directory_length(name));

    out.clear();
    std::size_t pos = 0;
    if (!n.empty() && n[0] == '/') out.push_back('/'), pos = 1;
    bool found_so_far = true;
    while (pos <= n.size()) {
        std::size_t end = n.find('/', pos);
        if (end == std::string::npos) end = n.size();
        std::string part = n.substr(pos, end - pos);
        bool more = end < n.size();
        listing* known = nullptr;
        if (part.empty() || part == "." || part == ".." || !found_so_far) {
            out += part;
        } else if ((known = listing_read(out)) ? listed_as_given(*known, part)
                                               : exists_as_given(out + part)) {
            out += part;
        } else {
            listing* read = known ? known : listing_of(out);
            if (!read) return false;
            listing& l = *read;
            int count = 0, first = -1;
            each_folded(l, part, [&](int index) {
                if (count++ == 0) first = index;
                return count < 2;
            });
            if (count > 1) return host_fail(PLAT_AMBIGUOUS), false;
            if (count == 1) {
                out += l.names[std::size_t(first)];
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

// Whether a name that is there as given resolves to itself: not with a
// drive prefix, nor with a trailing dot, which goes.
bool as_given_first(const std::string& name) {
    return !name.empty() && name.back() != '.' && !has_drive_prefix(name);
}

bool civil_of(time_t t, civil_time& out) {
    struct tm local;
    if (!localtime_r(&t, &local)) return false;
    // A leap second has no packed form; it counts as the second before.
    out = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
           local.tm_hour,        local.tm_min,     std::min(local.tm_sec, 59)};
    return true;
}

} // namespace

std::string plat_final_name(const std::string& name) {
    std::string host;
    struct stat st;
    if (as_given_first(name) && host::lstat(name.c_str(), &st) == 0) {
        host = name;
    } else {
        if (!resolve(name, host)) return std::string();
        if (host::lstat(host.c_str(), &st) != 0) return fail_errno(), std::string();
    }
    if (!S_ISLNK(st.st_mode)) return name;
    char* real = host::realpath(host.c_str());
    if (!real) return fail_errno(), std::string();
    std::string target = real;
    free(real);
    return target;
}

namespace {

void facts_of(const struct stat& st, plat_file_facts& facts) {
    facts.size = int64_t(st.st_size);
    facts.regular = S_ISREG(st.st_mode);
    facts.volume = uint64_t(st.st_dev);
    facts.index = uint64_t(st.st_ino);
}

// Opened without waiting, so that a FIFO or a device can be refused rather
// than block the run. A regular file reads and writes as usual all the
// same: O_NONBLOCK means nothing to its reads and writes, and it stays set
// rather than cost two calls a file. The look that tells a regular file
// also gives its facts.
int open_regular(const std::string& host, int flags, plat_file_facts* facts = nullptr) {
    int fd = host::open(host.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return fail_errno();
    struct stat st;
    if (host::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        (void)host::close(fd); // only opened: nothing of it can be lost
        return host_fail(PLAT_FAILED);
    }
    if (facts) facts_of(st, *facts);
    return fd;
}

// Resolving a name that is there as given gives it back unchanged: it is
// opened as given first and resolved only when it is not there. `host` is
// the path that was tried last.
int open_named(const std::string& name, int flags, plat_file_facts* facts, std::string& host) {
    bool tried = as_given_first(name);
    if (tried) {
        host = name;
        int fd = open_regular(name, flags, facts);
        if (fd >= 0 || plat_last_error() != PLAT_NOT_FOUND) return fd;
    }
    if (!resolve(name, host)) return -1;
    // Resolved to the very name that was just not found: asking the host
    // again would only say so again. The listing that found no other letter
    // case left errno as it ends a listing; the reason is the open's.
    if (tried && host == name) {
        errno = ENOENT;
        return host_fail(PLAT_NOT_FOUND);
    }
    return open_regular(host, flags, facts);
}

} // namespace

int plat_open(const std::string& name, plat_file_facts* facts) {
    std::string host;
    return open_named(name, O_RDWR, facts, host);
}

int plat_open_read(const std::string& name, std::string* found) {
    std::string host;
    int fd = open_named(name, O_RDONLY, nullptr, host);
    if (found) *found = fd >= 0 ? host : name;
    if (fd >= 0) return fd;
    // What is there but no regular file is named as such: the reader is told why.
    struct stat st;
    if (plat_last_error() == PLAT_FAILED && host::stat(host.c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode))
        return host_fail(PLAT_NOT_FILE);
    return -1;
}

int plat_open_directory(const std::string& name) {
    std::string host;
    if (!resolve(name, host)) return -1;
    int fd = host::open(host.empty() ? "." : host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOTDIR) return host_fail(PLAT_NOT_FILE);
    if (fd < 0) return fail_errno();
    return fd;
}

plat_entry plat_entry_in(int directory, const std::string& name, plat_file_facts& facts) {
    struct stat st;
    if (host::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? ENTRY_NONE : ENTRY_UNKNOWN;
    facts_of(st, facts);
    if (S_ISLNK(st.st_mode)) return ENTRY_LINK;
    return S_ISREG(st.st_mode) ? ENTRY_FILE : ENTRY_OTHER;
}

std::string host_temporary_name() {
    // The process number keeps two runs in one directory apart; a name that
    // an earlier process of the same number left is passed over.
    static unsigned made = 0;
    static const std::string process = std::to_string(::getpid());
    return TEMPORARY_PREFIX + process + "-" + std::to_string(++made) + TEMPORARY_SUFFIX;
}

plat_entry plat_entry_of(const std::string& name, plat_file_facts& facts) {
    std::string host;
    struct stat st;
    if (!resolve(name, host))
        return plat_last_error() == PLAT_NOT_FOUND ? ENTRY_NONE : ENTRY_UNKNOWN;
    if (listed_absent(host)) return ENTRY_NONE;
    if (host::lstat(host.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ENTRY_NONE : ENTRY_UNKNOWN;
    facts_of(st, facts);
    if (S_ISLNK(st.st_mode)) return ENTRY_LINK;
    return S_ISREG(st.st_mode) ? ENTRY_FILE : ENTRY_OTHER;
}

int plat_create_temporary_in(int directory, std::string& name) {
    for (int tries = 0; tries < 100; ++tries) {
        name = host_temporary_name();
        host_hold_signals(true);
        int fd = host::openat(directory, name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_MODE);
        int error = errno;
        if (fd >= 0) host_scratch_at(directory, name.c_str());
        if (fd >= 0) host_scratch_named(name);
        host_hold_signals(false);
        errno = error;
        if (fd >= 0) return fd;
        if (errno != EEXIST) return fail_errno();
    }
    return host_fail(PLAT_EXISTS);
}

namespace {

// A rename that never replaces a file, even one that appeared a moment ago.
int rename_no_replace(int directory, const std::string& from, const std::string& to) {
    if (host::renameat2(directory, from.c_str(), to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // A file system without the flag: a link that cannot replace either,
    // then the first name goes.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return fail_errno();
    if (host::linkat(directory, from.c_str(), to.c_str()) != 0) return fail_errno();
    if (host::unlinkat(directory, from.c_str()) != 0) {
        // Both names lead to the finished file; the second one goes again.
        int error = errno;
        (void)host::unlinkat(directory, to.c_str());
        errno = error;
        return fail_errno();
    }
    return 0;
}

} // namespace

int plat_rename_in(int directory, const std::string& from, const std::string& to, bool replace) {
    if (replace) {
        if (host::renameat2(directory, from.c_str(), to.c_str(), 0) != 0) return fail_errno();
        return 0;
    }
    return rename_no_replace(directory, from, to);
}

int plat_sync_directory(int directory) {
    return host::fsync(directory) == 0 ? 0 : fail_errno();
}

std::vector<std::string> plat_temporaries_in(int directory) {
    std::vector<std::string> names;
    // A handle of its own: the listing moves its position.
    int fd = host::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return names;
    DIR* d = host::fdopendir(fd);
    if (!d) {
        (void)host::close(fd);
        return names;
    }
    while (dirent* e = readdir(d))
        if (plat_is_temporary_name(e->d_name)) names.emplace_back(e->d_name);
    (void)closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string plat_failure_reason() {
    return std::strerror(errno);
}

int plat_directory_in(int directory, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return host_fail(PLAT_FAILED);
    if (host::mkdirat(directory, name.c_str(), 0777) != 0 && errno != EEXIST) return fail_errno();
    int fd = host::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    // O_NOFOLLOW fails on a link with ELOOP; O_DIRECTORY on a file with ENOTDIR.
    if (errno == ELOOP) return host_fail(PLAT_IS_LINK);
    if (errno == ENOTDIR) {
        struct stat st;
        bool link = host::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(st.st_mode);
        return host_fail(link ? PLAT_IS_LINK : PLAT_NOT_FILE);
    }
    return fail_errno();
}

namespace {

// An existing regular file, never through a link.
int open_no_follow(const std::string& host) {
    if (listed_absent(host)) return host_fail(PLAT_NOT_FOUND);
    return open_regular(host, O_RDWR | O_NOFOLLOW);
}

} // namespace

int plat_create(const std::string& name, plat_create_mode mode) {
    std::string host;
    if (!resolve(name, host)) return -1;
    if (mode == OPEN_NO_FOLLOW) return open_no_follow(host);
    bool scratch = mode == CREATE_SCRATCH || mode == CREATE_PRIVATE_SCRATCH;
    int flags = O_RDWR | O_CREAT | O_CLOEXEC;
    if (mode == CREATE_TRUNCATE) flags |= O_TRUNC;
    if (mode != CREATE_TRUNCATE) flags |= O_EXCL;
    if (scratch) host_hold_signals(true);
    int fd = host::open(host.c_str(), flags, mode == CREATE_PRIVATE_SCRATCH ? PRIVATE_MODE : 0666);
    if (scratch) {
        int error = errno;
        if (fd >= 0) host_scratch_path(host.c_str());
        if (fd >= 0) host_scratch_named(name);
        host_hold_signals(false);
        errno = error;
    }
    host_created(fd >= 0 && mode != CREATE_TRUNCATE);
    // Not new: open what is there, but never through a link, and only a
    // regular file.
    if (fd < 0 && errno == EEXIST && mode == CREATE_NO_FOLLOW) {
        fd = open_regular(host, O_RDWR | O_NOFOLLOW);
        if (fd < 0) return -1;
    }
    if (fd < 0) return fail_errno();
    learn_name(host);
    return fd;
}

long plat_read(int handle, void* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = host::read(handle, static_cast<char*>(buffer) + done, count - done);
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
        ssize_t n = host::write(handle, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += std::size_t(n);
    }
    return long(done);
}

long plat_read_at(int handle, void* buffer, std::size_t count, int64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = host::pread(handle, static_cast<char*>(buffer) + done, count - done,
                                off_t(offset + int64_t(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += std::size_t(n);
    }
    return long(done);
}

namespace {

void drop_window(plat_copy_window& w) {
    // Only read from: nothing of it can be lost, whatever munmap says.
    if (w.handle >= 0) (void)munmap(w.map, w.length);
    w.handle = -1;
}

// A window of `from` from the page of `offset` towards `reach`, at most
// `most` bytes and never past the file's end, behind which a mapping shows
// zeros instead of the end. False when there is no byte at `offset`.
bool open_window(plat_copy_window& w, int from, int64_t offset, int64_t reach, int64_t most,
                 bool& failed) {
    static const int64_t page = sysconf(_SC_PAGESIZE);
    drop_window(w);
    struct stat st;
    failed = host::copy_size(from, &st) != 0;
    if (failed || offset >= st.st_size) return false;
    int64_t start = offset - offset % page;
    int64_t end = std::min({std::max(reach, offset + 1), start + most, int64_t(st.st_size)});
    void* map = host::map_window(from, off_t(start), std::size_t(end - start));
    failed = map == MAP_FAILED;
    if (failed) return false;
    w = {from, start, std::size_t(end - start), map, w.host_cannot};
    return true;
}

} // namespace

long plat_copy_at(plat_copy_window& w, int from, int64_t offset, int to, std::size_t count,
                  int64_t reach) {
    if (w.host_cannot) return -1;
    // Written straight from a window of the file: one copy a byte where a
    // read and a write make two. The window stays for the members that
    // follow, so that a run of them costs a map a window, not a read each.
    if (w.handle != from || offset < w.start || offset >= w.start + int64_t(w.length)) {
        constexpr int64_t WINDOW = 1 << 20;
        bool failed;
        if (!open_window(w, from, offset, reach, WINDOW, failed))
            return failed ? give_up_host_copy(w) : 0;
    }
    int64_t lead = offset - w.start;
    std::size_t n = std::min(count, w.length - std::size_t(lead));
    ssize_t written;
    do written = host::copy_write(to, static_cast<const char*>(w.map) + lead, n);
    while (written < 0 && errno == EINTR);
    // A file cut short under the window makes the write fail too (EFAULT).
    return written > 0 ? long(written) : give_up_host_copy(w);
}

void plat_copy_forget(plat_copy_window& w) {
    drop_window(w);
}

bool plat_copy_pieces(plat_copy_window& w, int from, const plat_piece* pieces, int count, int to) {
    constexpr int MOST_PIECES = 256; // a library's members at most
    if (w.host_cannot || count <= 0 || count > MOST_PIECES) return false;
    int64_t first = pieces[0].offset;
    int64_t end = pieces[count - 1].offset + int64_t(pieces[count - 1].count);
    bool failed;
    // Bounded by `end` alone (a window from a page at or before `first`).
    if (!open_window(w, from, first, end, end, failed)) {
        if (failed) give_up_host_copy(w);
        return false;
    }
    // A window that stops short of the last piece met the end of the file:
    // such a piece is copied another way, so that its shortness shows.
    if (w.start + int64_t(w.length) < end) return false;
    int64_t start = w.start;
    void* map = w.map;
    iovec vector[MOST_PIECES];
    for (int i = 0; i < count; ++i)
        vector[i] = {static_cast<char*>(map) + (pieces[i].offset - start), pieces[i].count};
    iovec* at = vector;
    int left = count;
    while (left > 0) {
        ssize_t n = host::copy_writev(to, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            give_up_host_copy(w);
            return false;
        }
        // On past what went: whole pieces, then part of one.
        std::size_t done = std::size_t(n);
        for (; left > 0 && done >= at->iov_len; ++at, --left) done -= at->iov_len;
        if (left > 0) {
            at->iov_base = static_cast<char*>(at->iov_base) + done;
            at->iov_len -= done;
        }
    }
    return true;
}

long plat_read_at_once(int handle, void* buffer, std::size_t count, int64_t offset) {
    for (;;) {
        ssize_t n = host::pread(handle, buffer, count, off_t(offset));
        if (n >= 0 || errno != EINTR) return long(n);
    }
}

int64_t plat_seek(int handle, int64_t offset, plat_seek_from whence) {
    return host::lseek(handle, off_t(offset), whence == SEEK_FROM_END ? SEEK_END : SEEK_SET);
}

int64_t plat_file_size(int handle) {
    struct stat st;
    return host::fstat(handle, &st) == 0 ? int64_t(st.st_size) : -1;
}

int plat_truncate_to(int handle, int64_t length) {
    return host::ftruncate(handle, off_t(length)) == 0 ? 0 : fail_errno();
}

int plat_sync(int handle) {
    return host::fsync(handle);
}

namespace {

// Gives `to` the owner, group and access bits of the file that `st` describes.
int copy_mode(const struct stat& st, int to) {
    // Owner first: a change of owner clears the set-user and set-group bits
    // that the mode then gives back. Only root may give a file away, and
    // only to a group of its own may another user; the rest stays the
    // process's own, which is what may be done.
    if (host::fchown(to, st.st_uid, st.st_gid) != 0) {
        if (errno != EPERM) return fail_errno();
        if (host::fchown(to, uid_t(-1), st.st_gid) != 0 && errno != EPERM) return fail_errno();
    }
    return host::fchmod(to, st.st_mode & 07777) == 0 ? 0 : fail_errno();
}

} // namespace

int plat_copy_mode_of(const std::string& from, int to) {
    std::string host;
    struct stat st;
    if (!resolve(from, host)) return -1;
    if (host::stat(host.c_str(), &st) != 0) return fail_errno();
    return copy_mode(st, to);
}

int plat_copy_mode_in(int directory, const std::string& from, int to) {
    struct stat st;
    if (host::fstatat(directory, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno();
    return copy_mode(st, to);
}

int plat_give_new_mode(int to) {
    // The mask is only read: set back at once, and no file is made between.
    static const mode_t mask = [] {
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return host::fchmod(to, 0666 & ~mask) == 0 ? 0 : fail_errno();
}

int plat_close(int handle) {
    host_scratch_directory_closed(handle);
    return host::close(handle);
}

int plat_delete(const std::string& name) {
    std::string host;
    if (!resolve(name, host)) return -1;
    if (host::unlink(host.c_str()) != 0) return fail_errno();
    forget_name(host);
    return 0;
}

int plat_create_unnamed_beside(const std::string& final_name, bool& unsupported) {
    // The name is given through /proc; without it no unnamed file is made.
    static const bool named_through_proc = ::access("/proc/self/fd", X_OK) == 0;
    unsupported = !named_through_proc;
    if (unsupported) return host_fail(PLAT_FAILED);
    std::string host;
    if (!resolve(final_name, host)) return -1;
    std::string dir = host.substr(0, plat_directory_length(host));
    int fd = host::open(dir.empty() ? "." : dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    // File systems and kernels without unnamed files say so in these words.
    unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    return fail_errno();
}

int plat_name_unnamed(int handle, const std::string& final_name) {
    std::string host;
    if (!resolve(final_name, host)) return -1;
    std::string entry = "/proc/self/fd/" + std::to_string(handle);
    if (host::link_unnamed(entry.c_str(), host.c_str()) != 0) return fail_errno();
    learn_name(host);
    return 0;
}

int plat_rename(const std::string& from, const std::string& to, bool replace) {
    std::string host_from, host_to;
    if (!resolve(from, host_from) || !resolve(to, host_to)) return -1;
    if (!replace) {
        if (rename_no_replace(AT_FDCWD, host_from, host_to) != 0) return -1;
    } else if (host::rename(host_from.c_str(), host_to.c_str()) != 0) {
        return fail_errno();
    }
    forget_name(host_from);
    learn_name(host_to);
    return 0;
}

int plat_sync_directory_of(const std::string& name) {
    std::string host;
    if (!resolve(name, host)) return -1;
    std::string dir = host.substr(0, plat_directory_length(host));
    int d = host::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return fail_errno();
    int synced = host::fsync(d);
    // Read only: its close cannot lose what the sync made durable.
    (void)host::close(d);
    return synced == 0 ? 0 : host_fail(PLAT_FAILED);
}

void plat_scratch_file(const std::string& name) {
    std::string host;
    host_scratch_path(nullptr);
    host_scratch_named(name);
    // Resolved now, as the file was when it was made: the handler cannot.
    if (name.empty() || !resolve(name, host)) return;
    host_take_ending_signals();
    host_scratch_path(host.c_str());
}

bool plat_look(int handle, plat_file_facts& facts) {
    struct stat st;
    if (host::fstat(handle, &st) != 0) return false;
    facts_of(st, facts);
    return true;
}

namespace {

// 1 with the facts of the file that a name reaches, 0 when it reaches none,
// -1 when that cannot be told.
int look_at_name(const std::string& name, struct stat& st) {
    std::string host;
    if (!resolve(name, host)) return plat_last_error() == PLAT_NOT_FOUND ? 0 : -1;
    if (host::stat(host.c_str(), &st) == 0) return 1;
    return fail_errno(), plat_last_error() == PLAT_NOT_FOUND ? 0 : -1;
}

} // namespace

int plat_names_same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    int la = look_at_name(a, sa);
    if (la <= 0) return la;
    int lb = look_at_name(b, sb);
    if (lb <= 0) return lb;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
}

bool plat_list_files(const std::string& directory, std::vector<std::string>& names) {
    names.clear();
    std::string host;
    if (!resolve(directory, host)) return plat_last_error() == PLAT_NOT_FOUND;
    if (!host.empty() && host.back() != '/') host += '/';
    DIR* d = host::opendir(host.empty() ? "." : host.c_str());
    if (!d) return errno == ENOENT || errno == ENOTDIR;
    bool complete = true;
    for (;;) {
        errno = 0;
        dirent* e = readdir(d);
        if (!e) {
            complete = errno == 0;
            break;
        }
        struct stat st;
        bool regular = e->d_type == DT_REG;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            // A link that leads nowhere is no regular file.
            regular = host::stat((host + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
        }
        if (regular) names.emplace_back(e->d_name);
    }
    (void)closedir(d);
    std::sort(names.begin(), names.end());
    return complete;
}

bool plat_file_local_time(int handle, civil_time& out) {
    struct stat st;
    return host::fstat(handle, &st) == 0 && civil_of(st.st_mtime, out);
}

bool plat_local_now(civil_time& out) {
    time_t now = time(nullptr);
    return now != time_t(-1) && civil_of(now, out);
}

bool plat_file_seconds(int handle, int64_t& seconds) {
    struct stat st;
    if (host::fstat(handle, &st) != 0) return false;
    seconds = int64_t(st.st_mtime);
    return true;
}

bool plat_local_civil(int64_t seconds, civil_time& out) {
    return civil_of(time_t(seconds), out);
}

bool plat_environment(const char* name, std::string& value) {
    const char* text = std::getenv(name);
    if (!text) return false;
    value = text;
    return true;
}

const unsigned char* plat_map_read(int handle, std::size_t size) {
    void* at = host::mmap(size, handle);
    return at == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(at);
}

void plat_unmap(const unsigned char* at, std::size_t size) {
    // Read only: nothing of it can be lost, whatever munmap says.
    (void)munmap(const_cast<unsigned char*>(at), size);
}

int plat_set_local_mtime(int handle, const civil_time& when) {
    int64_t seconds;
    if (!plat_local_seconds(when, seconds)) return host_fail(PLAT_FAILED);
    time_t t = time_t(seconds);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    if (host::futimens(handle, times) != 0) return fail_errno();
    return 0;
}

int64_t plat_now_seconds() {
    return int64_t(time(nullptr));
}

bool plat_local_seconds(const civil_time& when, int64_t& seconds) {
    struct tm local = {};
    local.tm_year = when.year - 1900;
    local.tm_mon = when.month - 1;
    local.tm_mday = when.day;
    local.tm_hour = when.hour;
    local.tm_min = when.minute;
    local.tm_sec = when.second;
    local.tm_isdst = -1; // the zone's rules say whether summer time held then
    errno = 0;
    time_t t = mktime(&local);
    if (t == time_t(-1) && errno != 0) return false;
    seconds = int64_t(t);
    return true;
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
