// The fault point's state; empty unless MOX_FAULTS is defined.
#include "faults.h"

#ifdef MOX_FAULTS

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// In the order of fault_kind.
const char* const kind_names[FAULT_KINDS] = {
    "open",  "read",  "write",  "seek",   "stat",  "truncate", "sync",
    "chmod", "close", "unlink", "rename", "utime", "copy",
};

// Shared by the whole process: fault_now counts and compares here, and the arming functions set
// what it compares with.
struct {
    long calls[FAULT_KINDS];
    // The call of each kind that fails (0: none) and with what.
    long armed_nth[FAULT_KINDS];
    int armed_error[FAULT_KINDS];
    const char* counts_file = nullptr;
    bool counting = false; // the counts are written at exit
} fault;

struct error_name {
    const char* name;
    int value;
};
const error_name error_names[] = {
    // clang-format off
    {"EIO", EIO},
    {"ENOSPC", ENOSPC},
    {"EFBIG", EFBIG},
    {"EINTR", EINTR},
    {"EACCES", EACCES},
    {"EPIPE", EPIPE},
    {"ENOMEM", ENOMEM},
    // clang-format on
};

void write_counts() {
    // Opened with plain stdio, so writing the counts neither adds to them nor meets an armed
    // fault.
    std::FILE* f = std::fopen(fault.counts_file, "w");
    if (!f) return;
    for (int k = 0; k < FAULT_KINDS; ++k)
        std::fprintf(f, "%s %ld\n", kind_names[k], fault.calls[k]);
    std::fclose(f);
}

// One "kind:N:ERRNO" at the start of `fault_text`.
bool arm_from(const char* fault_text) {
    // Each buffer holds the 15 characters that its scan width allows, and the NUL.
    char kind[16] = "", error[16] = "";
    long nth = 0;
    // For "write:3:ENOSPC,unlink:1:EIO" this reads write, 3 and ENOSPC; the comma ends the scan,
    // and the caller steps on to the next fault. A count below 1 is refused because 0 means none.
    if (std::sscanf(fault_text, "%15[a-z]:%ld:%15[A-Z]", kind, &nth, error) != 3 || nth < 1)
        return false;
    fault_kind k = fault_kind_of(kind);
    for (const error_name& e : error_names)
        if (k != FAULT_KINDS && std::strcmp(e.name, error) == 0) {
            fault_arm(k, nth, e.value);
            return true;
        }
    return false;
}

} // namespace

bool fault_now(fault_kind kind) {
    // Counts first, then compares for equality: armed with 3, calls 1 and 2 pass, the third fails,
    // and the fourth passes again.
    if (++fault.calls[kind] != fault.armed_nth[kind]) return false;
    errno = fault.armed_error[kind];
    return true;
}

void fault_clear() {
    // The armed errors can stay, since no call reads them while armed_nth is 0.
    std::memset(fault.calls, 0, sizeof fault.calls);
    std::memset(fault.armed_nth, 0, sizeof fault.armed_nth);
}

void fault_arm(fault_kind kind, long nth, int error) {
    // Arming leaves the count alone, so `nth` is measured from the last fault_clear, not from
    // here.
    fault.armed_nth[kind] = nth;
    fault.armed_error[kind] = error;
}

long fault_calls(fault_kind kind) {
    return fault.calls[kind];
}

const char* fault_kind_name(fault_kind kind) {
    return kind < FAULT_KINDS ? kind_names[kind] : "none";
}

fault_kind fault_kind_of(const char* name) {
    for (int k = 0; k < FAULT_KINDS; ++k)
        if (std::strcmp(name, kind_names[k]) == 0) return fault_kind(k);
    // One past the last kind: callers must test for it before indexing the arrays.
    return FAULT_KINDS;
}

void fault_from_environment() {
    if (const char* fault_text = std::getenv("MOX_FAULT")) {
        fault_clear();
        // A fault that is not understood would make a sweep pass for nothing.
        for (const char* at = fault_text; *at;) {
            if (!arm_from(at)) {
                std::fprintf(stderr, "mox_faults: MOX_FAULT=%s is not kind:N:ERRNO[,...]\n",
                             fault_text);
                std::exit(2);
            }
            const char* comma = std::strchr(at, ',');
            // Past the comma, or onto the closing NUL, which ends the loop.
            at = comma ? comma + 1 : at + std::strlen(at);
        }
    }
    fault.counts_file = std::getenv("MOX_FAULT_COUNTS");
    // `counting` keeps a repeated call from registering the exit handler twice.
    if (fault.counts_file && *fault.counts_file && !fault.counting)
        fault.counting = std::atexit(write_counts) == 0;
}

#endif
