// The fault point of the platform layer: "make the N-th call of kind K fail
// with errno E". Every host call of the files and the console passes through
// it, so a test can fail each one in turn and watch what the run makes of it.
// Only builds with MOX_FAULTS have it; in the release binary the check is a
// constant false that the compiler removes.
#pragma once

enum fault_kind {
    FAULT_OPEN,     // open, openat, mkdirat, opendir, fdopendir
    FAULT_READ,     // read, pread, mmap, the console's too
    FAULT_WRITE,    // write, the console's too
    FAULT_SEEK,     // lseek
    FAULT_STAT,     // stat, lstat, fstat, fstatat, realpath
    FAULT_TRUNCATE, // ftruncate
    FAULT_SYNC,     // fsync
    FAULT_CHMOD,    // fchmod, fchown
    FAULT_CLOSE,    // close
    FAULT_UNLINK,   // unlink, unlinkat
    FAULT_RENAME,   // rename, renameat2, linkat
    FAULT_UTIME,    // futimens
    FAULT_COPY,     // a copy straight from a file: fstat, mmap, write
    FAULT_KINDS
};

#ifdef MOX_FAULTS

// Counts one call of that kind; true, with errno set, when it is the one to fail.
bool fault_now(fault_kind kind);
// No call fails; the counts start again from 0.
void fault_clear();
// The `nth` call (counted from 1) of `kind` fails with `error`: one fault a
// kind, several kinds at once.
void fault_arm(fault_kind kind, long nth, int error);
// The calls of that kind since the last fault_clear.
long fault_calls(fault_kind kind);
// "read", "write", ...; FAULT_KINDS for a name that is none of them.
const char* fault_kind_name(fault_kind kind);
fault_kind fault_kind_of(const char* name);
// Takes the faults from MOX_FAULT ("write:3:ENOSPC", or several joined by
// ',': "write:3:ENOSPC,unlink:1:EIO") in place of any armed before; without
// it, what fault_arm set stays. When MOX_FAULT_COUNTS names a file, the call
// counts are written there when the process ends.
void fault_from_environment();

#else

inline bool fault_now(fault_kind) {
    return false;
}
inline void fault_from_environment() {}

#endif
