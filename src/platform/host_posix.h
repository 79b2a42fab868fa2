// The POSIX calls of the platform, each behind the fault point. The POSIX
// side calls the host through these, all but the calls that the fault
// point may not count (the signal handler's, those at start before the
// faults are read), those whose failure loses nothing (closedir, munmap,
// the signal mask), the clock, and readdir, which has no fault kind.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "faults.h"

// The mode of a file that holds a library's or a member's bytes before it
// is whole: its user's alone, until it takes its final mode.
constexpr mode_t PRIVATE_MODE = 0600;

namespace host {

inline int open(const char* path, int flags, mode_t mode = 0) {
    return fault_now(FAULT_OPEN) ? -1 : ::open(path, flags, mode);
}
inline int openat(int directory, const char* path, int flags, mode_t mode = 0) {
    return fault_now(FAULT_OPEN) ? -1 : ::openat(directory, path, flags, mode);
}
inline int mkdirat(int directory, const char* path, mode_t mode) {
    return fault_now(FAULT_OPEN) ? -1 : ::mkdirat(directory, path, mode);
}
inline DIR* opendir(const char* path) {
    return fault_now(FAULT_OPEN) ? nullptr : ::opendir(path);
}
inline DIR* fdopendir(int fd) {
    return fault_now(FAULT_OPEN) ? nullptr : ::fdopendir(fd);
}
inline ssize_t read(int fd, void* buffer, std::size_t count) {
    return fault_now(FAULT_READ) ? -1 : ::read(fd, buffer, count);
}
inline void* mmap(std::size_t size, int fd) {
    return fault_now(FAULT_READ) ? MAP_FAILED
                                 : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
}
inline ssize_t write(int fd, const void* buffer, std::size_t count) {
    return fault_now(FAULT_WRITE) ? -1 : ::write(fd, buffer, count);
}
inline ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) {
    return fault_now(FAULT_READ) ? -1 : ::pread(fd, buffer, count, offset);
}
// A copy straight from a file, its calls a kind of their own: the file's
// size, a window of it mapped for reading (its pages read in at once), and
// the write from that window.
inline int copy_size(int fd, struct stat* st) {
    return fault_now(FAULT_COPY) ? -1 : ::fstat(fd, st);
}
inline void* map_window(int fd, off_t offset, std::size_t size) {
    return fault_now(FAULT_COPY)
               ? MAP_FAILED
               : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, offset);
}
inline ssize_t copy_write(int fd, const void* buffer, std::size_t count) {
    return fault_now(FAULT_COPY) ? -1 : ::write(fd, buffer, count);
}
inline ssize_t copy_writev(int fd, const struct iovec* pieces, int count) {
    return fault_now(FAULT_COPY) ? -1 : ::writev(fd, pieces, count);
}
inline off_t lseek(int fd, off_t offset, int whence) {
    return fault_now(FAULT_SEEK) ? -1 : ::lseek(fd, offset, whence);
}
inline int fstat(int fd, struct stat* st) {
    return fault_now(FAULT_STAT) ? -1 : ::fstat(fd, st);
}
inline int stat(const char* path, struct stat* st) {
    return fault_now(FAULT_STAT) ? -1 : ::stat(path, st);
}
inline int fstatat(int directory, const char* path, struct stat* st, int flags) {
    return fault_now(FAULT_STAT) ? -1 : ::fstatat(directory, path, st, flags);
}
inline int lstat(const char* path, struct stat* st) {
    return fault_now(FAULT_STAT) ? -1 : ::lstat(path, st);
}
inline char* realpath(const char* path) {
    return fault_now(FAULT_STAT) ? nullptr : ::realpath(path, nullptr);
}
inline int ftruncate(int fd, off_t length) {
    return fault_now(FAULT_TRUNCATE) ? -1 : ::ftruncate(fd, length);
}
inline int fsync(int fd) {
    return fault_now(FAULT_SYNC) ? -1 : ::fsync(fd);
}
inline int fchmod(int fd, mode_t mode) {
    return fault_now(FAULT_CHMOD) ? -1 : ::fchmod(fd, mode);
}
// A close that fails has still released the descriptor on Linux; the fault
// does the same, so that the injected run leaks nothing either.
inline int close(int fd) {
    if (!fault_now(FAULT_CLOSE)) return ::close(fd);
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}
inline int unlink(const char* path) {
    return fault_now(FAULT_UNLINK) ? -1 : ::unlink(path);
}
inline int rename(const char* from, const char* to) {
    return fault_now(FAULT_RENAME) ? -1 : ::rename(from, to);
}
// Renames within a directory; `flags` RENAME_NOREPLACE or 0.
inline int renameat2(int directory, const char* from, const char* to, unsigned flags) {
    return fault_now(FAULT_RENAME) ? -1 : ::renameat2(directory, from, directory, to, flags);
}
// The fallback of a rename that must not replace: a second name, then the
// first one goes.
inline int linkat(int directory, const char* from, const char* to) {
    return fault_now(FAULT_RENAME) ? -1 : ::linkat(directory, from, directory, to, 0);
}
// An unnamed file's name, given through its entry in /proc, never replacing.
inline int link_unnamed(const char* proc_entry, const char* to) {
    return fault_now(FAULT_RENAME)
               ? -1
               : ::linkat(AT_FDCWD, proc_entry, AT_FDCWD, to, AT_SYMLINK_FOLLOW);
}
inline int unlinkat(int directory, const char* path) {
    return fault_now(FAULT_UNLINK) ? -1 : ::unlinkat(directory, path, 0);
}
inline int fchown(int fd, uid_t owner, gid_t group) {
    return fault_now(FAULT_CHMOD) ? -1 : ::fchown(fd, owner, group);
}
inline int isatty(int fd) {
    return ::isatty(fd);
}
inline int futimens(int fd, const struct timespec times[2]) {
    return fault_now(FAULT_UTIME) ? -1 : ::futimens(fd, times);
}

} // namespace host
