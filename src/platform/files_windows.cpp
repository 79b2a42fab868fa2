// Files on Windows. Names there are case-insensitive already and the system
// itself drops a trailing dot, so no name needs resolving; what differs from
// a POSIX host is the handle interface, a rename that replaces its target in
// one step, drive prefixes that name real drives, and the characters and
// device names that Windows keeps for itself.
#include "host.h"
#include "platform.h"
#include "text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <windows.h>

namespace {

int fail_system() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY: // a drive letter with no medium behind it
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return host_fail(PLAT_NOT_FOUND);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return host_fail(PLAT_EXISTS);
    default:
        return host_fail(PLAT_FAILED);
    }
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Names reach the system in the code page of the command line, so that a
// typed name and a name from a directory listing mean the same file.
std::wstring wide(const std::string& name) {
    if (name.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, name.data(), int(name.size()), nullptr, 0);
    std::wstring w(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.data(), int(name.size()), w.data(), n);
    return w;
}

// False when the name has no exact form in that code page: such a file
// could not be opened again by the name that would be shown.
bool narrow(const wchar_t* name, std::string& out) {
    int len = int(wcslen(name));
    if (len == 0) return out.clear(), true;
    BOOL lossy = FALSE;
    int n =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, len, nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy) return false;
    out.assign(std::size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, len, out.data(), n, nullptr, &lossy);
    return !lossy;
}

// A name reaches the system as MS-DOS takes it: see host_dotless.
std::wstring host_path(const std::string& name) {
    std::size_t cut = name.find_last_of("/\\:");
    return wide(host_dotless(name, cut == std::string::npos ? 0 : cut + 1));
}

bool is_link(const std::string& name) {
    DWORD attributes = GetFileAttributesW(host_path(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Handles of the run are small numbers from 3 on: 0, 1 and 2 stay the
// standard handles' numbers, so no library or output file can take them.
// An open directory keeps the path that the names made in it follow (never
// empty: the current one is "."); a file keeps "".
constexpr int FIRST_HANDLE = 3;
struct open_handle {
    HANDLE system = INVALID_HANDLE_VALUE;
    std::string directory;
};
std::vector<open_handle> handles(FIRST_HANDLE);

int track(HANDLE h, const std::string& directory = std::string()) {
    std::size_t i = FIRST_HANDLE;
    while (i < handles.size() && handles[i].system != INVALID_HANDLE_VALUE) ++i;
    if (i == handles.size()) handles.emplace_back();
    handles[i] = {h, directory};
    return int(i);
}

const open_handle* handle_of(int handle) {
    if (handle < FIRST_HANDLE || std::size_t(handle) >= handles.size()) return nullptr;
    return &handles[std::size_t(handle)];
}

HANDLE system_handle(int handle) {
    const open_handle* open = handle_of(handle);
    return open ? open->system : INVALID_HANDLE_VALUE;
}

HANDLE open_system(const std::string& name, DWORD access, DWORD disposition, DWORD flags) {
    return CreateFileW(host_path(name).c_str(), access, SHARE_ALL, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
    return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
}

bool same_identity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

plat_file_facts facts_of(const BY_HANDLE_FILE_INFORMATION& info, bool regular) {
    return {int64_t(uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow), regular,
            info.dwVolumeSerialNumber, uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// The identity of the file a name reaches, directories included.
// False, with the system's last error, when the name reaches no file or
// the file cannot be looked at.
bool identity_of_name(const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE h = open_system(name, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = identity(h, info);
    CloseHandle(h);
    return ok;
}

// A file handle for a name, never a directory's: the system refuses one
// for writing, but some hosts of the binary hand it out all the same.
// Nor a device's or a pipe's: only a file on a disk is a library or an
// output file.
HANDLE open_file(const std::string& name, DWORD disposition, DWORD flags) {
    HANDLE h = open_system(name, GENERIC_READ | GENERIC_WRITE, disposition, flags);
    if (h == INVALID_HANDLE_VALUE) return fail_system(), h;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !identity(h, info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return host_fail(PLAT_FAILED), INVALID_HANDLE_VALUE;
    }
    return h;
}

bool set_position(HANDLE h, int64_t offset, DWORD method, int64_t* result = nullptr) {
    LARGE_INTEGER to, now;
    to.QuadPart = offset;
    if (!SetFilePointerEx(h, to, &now, method)) return false;
    if (result) *result = now.QuadPart;
    return true;
}

// The file cut to `length` bytes, its position left where it was, as
// ftruncate leaves it on other hosts.
bool cut_to(HANDLE h, int64_t length) {
    int64_t at = 0;
    return set_position(h, 0, FILE_CURRENT, &at) && set_position(h, length, FILE_BEGIN) &&
           SetEndOfFile(h) && set_position(h, at, FILE_BEGIN);
}

// Local time by the rules in force at that moment, as the C library has it
// on other hosts, not by today's offset from UTC.
bool civil_of(const FILETIME& utc, civil_time& out) {
    SYSTEMTIME universal, local;
    if (!FileTimeToSystemTime(&utc, &universal) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return false;
    out = {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
    return true;
}

} // namespace

// Links are rare on Windows and replacing one is what its own tools do.
std::string plat_final_name(const std::string& name) {
    return name;
}

int plat_open(const std::string& name, plat_file_facts* facts) {
    HANDLE h = open_file(name, OPEN_EXISTING, 0);
    if (h == INVALID_HANDLE_VALUE) return -1;
    int handle = track(h);
    if (facts && !plat_look(handle, *facts)) {
        (void)plat_close(handle); // only opened: nothing of it can be lost
        return host_fail(PLAT_FAILED);
    }
    return handle;
}

namespace {

// The system finds a name in any letter case itself; the file's own name is
// the one that a search for that name gives back. Its folders stay as given.
std::string name_on_disk(const std::string& name) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(host_path(name).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return name;
    (void)FindClose(search);
    std::string last;
    if (!narrow(entry.cFileName, last) || last.empty()) return name;
    std::size_t cut = name.find_last_of("/\\:");
    return name.substr(0, cut == std::string::npos ? 0 : cut + 1) + last;
}

} // namespace

int plat_open_read(const std::string& name, std::string* found) {
    if (found) *found = name;
    HANDLE h = open_system(name, GENERIC_READ, OPEN_EXISTING, 0);
    if (h == INVALID_HANDLE_VALUE) return fail_system();
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !identity(h, info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return host_fail(PLAT_NOT_FILE);
    }
    if (found) *found = name_on_disk(name);
    return track(h);
}

namespace {

// The path of a name inside an open directory; false for a handle that is
// no open directory or a name that is no plain component.
bool path_in(int directory, const std::string& name, std::string& path) {
    const open_handle* open = handle_of(directory);
    if (!open || open->directory.empty() || name.empty() ||
        name.find_first_of("/\\") != std::string::npos)
        return false;
    path = open->directory + name;
    return true;
}

} // namespace

namespace {

// A directory held open, or with `no_follow` a link there itself, which is
// refused (PLAT_IS_LINK).
int open_directory(const std::string& name, bool no_follow) {
    std::string path = name.empty() ? "." : name;
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (no_follow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE h = open_system(path, 0, OPEN_EXISTING, flags);
    if (h == INVALID_HANDLE_VALUE) return fail_system();
    BY_HANDLE_FILE_INFORMATION info;
    bool known = identity(h, info);
    if (known && no_follow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(h);
        return host_fail(PLAT_IS_LINK);
    }
    if (!known || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return host_fail(PLAT_NOT_FILE);
    }
    if (!is_separator(path.back()) && path.back() != ':') path += '\\';
    return track(h, path);
}

} // namespace

int plat_open_directory(const std::string& name) {
    return open_directory(name, false);
}

plat_entry plat_entry_in(int directory, const std::string& name, plat_file_facts& facts) {
    std::string path;
    if (!path_in(directory, name, path)) return ENTRY_UNKNOWN;
    return plat_entry_of(path, facts);
}

plat_entry plat_entry_of(const std::string& path, plat_file_facts& facts) {
    DWORD attributes = GetFileAttributesW(host_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? ENTRY_NONE : ENTRY_UNKNOWN;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return ENTRY_LINK;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ENTRY_OTHER;
    BY_HANDLE_FILE_INFORMATION info;
    if (!identity_of_name(path, info)) return ENTRY_UNKNOWN;
    facts = facts_of(info, true);
    return ENTRY_FILE;
}

std::string host_temporary_name() {
    static unsigned made = 0;
    return TEMPORARY_PREFIX + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made) +
           TEMPORARY_SUFFIX;
}

int plat_create_temporary_in(int directory, std::string& name) {
    for (int tries = 0; tries < 100; ++tries) {
        name = host_temporary_name();
        std::string path;
        if (!path_in(directory, name, path)) return host_fail(PLAT_FAILED);
        HANDLE h = open_system(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                               FILE_FLAG_OPEN_REPARSE_POINT);
        if (h != INVALID_HANDLE_VALUE) {
            host_scratch_path(host_path(path).c_str());
            host_scratch_named(name);
            return track(h);
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return fail_system();
    }
    return host_fail(PLAT_EXISTS);
}

int plat_rename_in(int directory, const std::string& from, const std::string& to, bool replace) {
    std::string source, target;
    if (!path_in(directory, from, source) || !path_in(directory, to, target))
        return host_fail(PLAT_FAILED);
    DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return MoveFileExW(host_path(source).c_str(), host_path(target).c_str(), flags) ? 0
                                                                                    : fail_system();
}

// The renames wrote through to the disk already.
int plat_sync_directory(int) {
    return 0;
}

std::vector<std::string> plat_temporaries_in(int directory) {
    std::vector<std::string> names;
    std::string pattern;
    if (!path_in(directory, std::string(TEMPORARY_PREFIX) + "*" + TEMPORARY_SUFFIX, pattern))
        return names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(host_path(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name;
        if (narrow(found.cFileName, name) && plat_is_temporary_name(name)) names.push_back(name);
    } while (FindNextFileW(search, &found));
    (void)FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::string plat_failure_reason() {
    return host_system_message(GetLastError());
}

std::string host_system_message(unsigned long error) {
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason;
    if (length == 0 || !narrow(text, reason)) reason = "error " + std::to_string(error);
    if (text) LocalFree(text);
    // The system's text ends with a period and a line end.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

int plat_directory_in(int directory, const std::string& name) {
    std::string path;
    if (!path_in(directory, name, path)) return host_fail(PLAT_FAILED);
    // Nothing is made through a link already there.
    if (is_link(path)) return host_fail(PLAT_IS_LINK);
    if (!CreateDirectoryW(host_path(path).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        return fail_system();
    // The link itself is opened, so that one made after the test above is
    // still refused, as O_NOFOLLOW refuses it on POSIX.
    return open_directory(path, true);
}

int plat_create(const std::string& name, plat_create_mode mode) {
    // A file is private by the folder's access list: the private scratch
    // file is the scratch file.
    bool scratch = mode == CREATE_SCRATCH || mode == CREATE_PRIVATE_SCRATCH;
    bool exclusive = mode == CREATE_EXCLUSIVE || scratch;
    bool no_follow = mode == CREATE_NO_FOLLOW || mode == OPEN_NO_FOLLOW;
    DWORD disposition = exclusive                ? CREATE_NEW
                        : mode == OPEN_NO_FOLLOW ? OPEN_EXISTING
                                                 : OPEN_ALWAYS;
    DWORD flags = 0;
    // A link, even one that leads nowhere, takes its name: an exclusive
    // create must not make a file behind it.
    if (exclusive && is_link(name)) return host_fail(PLAT_EXISTS);
    if (no_follow) {
        if (is_link(name)) return host_fail(PLAT_IS_LINK);
        // Opens a link itself rather than its target, so that one made
        // after the test above is still caught below.
        flags = FILE_FLAG_OPEN_REPARSE_POINT;
    }
    bool existed = GetFileAttributesW(host_path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
    HANDLE h = open_file(name, disposition, flags);
    if (h == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    if (no_follow &&
        (!identity(h, info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(h);
        return host_fail(PLAT_IS_LINK);
    }
    // Truncating here rather than through CREATE_ALWAYS keeps the file's
    // attributes, as truncation does on other hosts.
    if (mode == CREATE_TRUNCATE && !cut_to(h, 0)) {
        CloseHandle(h);
        return host_fail(PLAT_FAILED);
    }
    host_created(!existed);
    if (scratch) host_scratch_path(host_path(name).c_str());
    if (scratch) host_scratch_named(name);
    return track(h);
}

long plat_read(int handle, void* buffer, std::size_t count) {
    HANDLE h = system_handle(handle);
    std::size_t done = 0;
    while (done < count) {
        DWORD want = DWORD(std::min<std::size_t>(count - done, 1u << 30)), got = 0;
        if (!ReadFile(h, static_cast<char*>(buffer) + done, want, &got, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return long(done);
}

long plat_write(int handle, const void* buffer, std::size_t count) {
    HANDLE h = system_handle(handle);
    std::size_t done = 0;
    while (done < count) {
        DWORD want = DWORD(std::min<std::size_t>(count - done, 1u << 30)), put = 0;
        if (!WriteFile(h, static_cast<const char*>(buffer) + done, want, &put, nullptr) || put == 0)
            return -1;
        done += put;
    }
    return long(done);
}

// Through the handle's position, which the caller does not rely on.
long plat_read_at(int handle, void* buffer, std::size_t count, int64_t offset) {
    if (!set_position(system_handle(handle), offset, FILE_BEGIN)) return -1;
    return plat_read(handle, buffer, count);
}

long plat_copy_at(plat_copy_window&, int, int64_t, int, std::size_t, int64_t) {
    return -1; // the buffer copies it
}

void plat_copy_forget(plat_copy_window&) {}

bool plat_copy_pieces(plat_copy_window&, int, const plat_piece*, int, int) {
    return false; // copied piece by piece
}

long plat_read_at_once(int handle, void* buffer, std::size_t count, int64_t offset) {
    return plat_read_at(handle, buffer, count, offset);
}

int64_t plat_seek(int handle, int64_t offset, plat_seek_from whence) {
    int64_t at = -1;
    if (!set_position(system_handle(handle), offset,
                      whence == SEEK_FROM_END ? FILE_END : FILE_BEGIN, &at))
        return -1;
    return at;
}

int64_t plat_file_size(int handle) {
    LARGE_INTEGER size;
    return GetFileSizeEx(system_handle(handle), &size) ? int64_t(size.QuadPart) : -1;
}

int plat_truncate_to(int handle, int64_t length) {
    return cut_to(system_handle(handle), length) ? 0 : -1;
}

int plat_sync(int handle) {
    return FlushFileBuffers(system_handle(handle)) ? 0 : -1;
}

// Windows has no access bits to copy; the attributes that describe a file
// to its user come along instead. A library that could be opened for
// writing is never read-only, so that one never travels.
int plat_copy_mode_of(const std::string& from, int to) {
    DWORD attributes = GetFileAttributesW(host_path(from).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail_system();
    FILE_BASIC_INFO basic;
    std::memset(&basic, 0, sizeof basic); // zero times: leave them as they are
    basic.FileAttributes = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (basic.FileAttributes == 0) return 0;
    return SetFileInformationByHandle(system_handle(to), FileBasicInfo, &basic, sizeof basic) ? 0
                                                                                              : -1;
}

int plat_copy_mode_in(int directory, const std::string& from, int to) {
    std::string path;
    if (!path_in(directory, from, path)) return host_fail(PLAT_FAILED);
    return plat_copy_mode_of(path, to);
}

// A new file takes its access from the folder that it is made in.
int plat_give_new_mode(int) {
    return 0;
}

int plat_close(int handle) {
    HANDLE h = system_handle(handle);
    if (h == INVALID_HANDLE_VALUE) return -1;
    handles[std::size_t(handle)] = open_handle();
    return CloseHandle(h) ? 0 : -1;
}

int plat_delete(const std::string& name) {
    return DeleteFileW(host_path(name).c_str()) ? 0 : fail_system();
}

// Windows has no file without a name: a named temporary file serves.
int plat_create_unnamed_beside(const std::string&, bool& unsupported) {
    unsupported = true;
    return host_fail(PLAT_FAILED);
}

int plat_name_unnamed(int, const std::string&) {
    return host_fail(PLAT_FAILED);
}

int plat_rename(const std::string& from, const std::string& to, bool replace) {
    // One step on the same volume: at no instant is `to` missing, and the
    // rename is on disk before this returns.
    DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(host_path(from).c_str(), host_path(to).c_str(), flags)) return fail_system();
    return 0;
}

// The rename wrote through to the disk already.
int plat_sync_directory_of(const std::string&) {
    return 0;
}

bool plat_look(int handle, plat_file_facts& facts) {
    HANDLE h = system_handle(handle);
    BY_HANDLE_FILE_INFORMATION info;
    if (!identity(h, info)) return false;
    facts = facts_of(info, GetFileType(h) == FILE_TYPE_DISK &&
                               !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY));
    return true;
}

namespace {

// 1 with the identity of the file that a name reaches, 0 when it reaches
// none, -1 when that cannot be told.
int look_at_name(const std::string& name, BY_HANDLE_FILE_INFORMATION& info) {
    if (identity_of_name(name, info)) return 1;
    return fail_system(), plat_last_error() == PLAT_NOT_FOUND ? 0 : -1;
}

} // namespace

int plat_names_same_file(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    int la = look_at_name(a, ia);
    if (la <= 0) return la;
    int lb = look_at_name(b, ib);
    if (lb <= 0) return lb;
    return same_identity(ia, ib) ? 1 : 0;
}

// A reparse point (symbolic link, junction) is what a link is here.
// The plain files, as the MS-DOS search has them: no directories, and no
// hidden or system files. A drive prefix names that drive's current
// directory.
bool plat_list_files(const std::string& directory, std::vector<std::string>& names) {
    names.clear();
    std::string pattern = directory;
    if (!pattern.empty() && !is_separator(pattern.back()) && pattern.back() != ':') pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(wide(pattern).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD why = GetLastError();
        return why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ||
               why == ERROR_INVALID_DRIVE || why == ERROR_NOT_READY;
    }
    const DWORD not_plain =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    do {
        std::string name;
        if (!(found.dwFileAttributes & not_plain) && narrow(found.cFileName, name))
            names.push_back(name);
    } while (FindNextFileW(search, &found));
    bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    (void)FindClose(search);
    std::sort(names.begin(), names.end());
    return complete;
}

void plat_scratch_file(const std::string& name) {
    host_scratch_path(nullptr);
    host_scratch_named(name);
    if (!name.empty()) host_scratch_path(host_path(name).c_str());
}

bool plat_file_local_time(int handle, civil_time& out) {
    FILETIME written;
    HANDLE h = system_handle(handle);
    return h != INVALID_HANDLE_VALUE && GetFileTime(h, nullptr, nullptr, &written) &&
           civil_of(written, out);
}

const unsigned char* plat_map_read(int handle, std::size_t size) {
    HANDLE map = CreateFileMappingW(system_handle(handle), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!map) return nullptr;
    void* at = MapViewOfFile(map, FILE_MAP_READ, 0, 0, size);
    // The view keeps the mapping alive.
    CloseHandle(map);
    return static_cast<const unsigned char*>(at);
}

void plat_unmap(const unsigned char* at, std::size_t) {
    // Read only: nothing of it can be lost, whatever the system says.
    (void)UnmapViewOfFile(at);
}

namespace {

// A time of this host's zone as a file time: the zone's rules for that
// date, summer time included.
bool local_file_time(const civil_time& when, FILETIME& t) {
    SYSTEMTIME local = {};
    local.wYear = WORD(when.year);
    local.wMonth = WORD(when.month);
    local.wDay = WORD(when.day);
    local.wHour = WORD(when.hour);
    local.wMinute = WORD(when.minute);
    local.wSecond = WORD(when.second);
    SYSTEMTIME utc;
    return TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) && SystemTimeToFileTime(&utc, &t);
}

// A file time as seconds since 1970: FILETIME counts 100 ns steps from 1601.
int64_t unix_seconds(const FILETIME& t) {
    uint64_t steps = uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime;
    return int64_t(steps / 10000000u) - 11644473600;
}

} // namespace

int plat_set_local_mtime(int handle, const civil_time& when) {
    FILETIME t;
    if (!local_file_time(when, t)) return host_fail(PLAT_FAILED);
    if (!SetFileTime(system_handle(handle), nullptr, nullptr, &t)) return fail_system();
    return 0;
}

int64_t plat_now_seconds() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return unix_seconds(now);
}

bool plat_local_seconds(const civil_time& when, int64_t& seconds) {
    FILETIME t;
    if (!local_file_time(when, t)) return false;
    seconds = unix_seconds(t);
    return true;
}

bool plat_local_now(civil_time& out) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return civil_of(now, out);
}

bool plat_file_seconds(int handle, int64_t& seconds) {
    FILETIME written;
    HANDLE h = system_handle(handle);
    if (h == INVALID_HANDLE_VALUE || !GetFileTime(h, nullptr, nullptr, &written)) return false;
    seconds = unix_seconds(written);
    return true;
}

bool plat_local_civil(int64_t seconds, civil_time& out) {
    if (seconds < -11644473600) return false;
    uint64_t steps = uint64_t(seconds + 11644473600) * 10000000u;
    FILETIME t;
    t.dwLowDateTime = DWORD(steps);
    t.dwHighDateTime = DWORD(steps >> 32);
    return civil_of(t, out);
}

bool plat_environment(const char* name, std::string& value) {
    const char* text = std::getenv(name);
    if (!text) return false;
    value = text;
    return true;
}

std::size_t plat_directory_length(const std::string& path) {
    std::size_t i = path.size();
    while (i > 0 && !is_separator(path[i - 1])) --i;
    return i;
}

bool plat_name_byte_forbidden(unsigned char c) {
    return windows_forbidden_byte(c);
}

bool plat_name_reserved(const std::string& name) {
    // The system strips trailing dots and blanks: a name of nothing else
    // would mean the directory itself.
    return name.find_first_not_of(". ") == std::string::npos || windows_device_name(name);
}

// The system resolves names itself: there are no listings to forget.
void plat_reset_files() {}
