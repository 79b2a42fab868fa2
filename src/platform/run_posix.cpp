// What a POSIX host does to the run as a whole: the standard handles at
// start, and the signals that end it.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>

#include "host.h"
#include "host_posix.h"
#include "platform.h"

namespace {

// The scratch file's host path, for the signal handler: a fixed buffer, so
// that the handler reads nothing that the run may be reallocating. Zero at
// start with no code run for it, the flag ahead of the path: a run that
// never makes a scratch file never touches the path's pages.
struct {
    volatile std::sig_atomic_t set;
    // The directory that the path is taken in: an open one, or AT_FDCWD + 1
    // stored as 0, so that the zero start means the current directory.
    int directory_plus_one;
    char path[4096];
} scratch;

int scratch_directory() {
    return scratch.directory_plus_one == 0 ? AT_FDCWD : scratch.directory_plus_one - 1;
}

// Scratch files kept aside while the run makes more (plat_keep_scratch_file),
// each removed by an ending signal as the scratch file is: fixed records
// again, of the short names that plat_create_temporary_in makes.
constexpr int KEPT_FILES = 128;
struct kept_file {
    volatile std::sig_atomic_t set;
    int directory_plus_one;
    char path[48];
};
kept_file kept[KEPT_FILES];
// The kept files' names as the run shows them, read by no handler.
std::string kept_shown[KEPT_FILES];

int directory_of(const kept_file& k) {
    return k.directory_plus_one == 0 ? AT_FDCWD : k.directory_plus_one - 1;
}

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The action of a signal becomes `handler` (or SIG_DFL, SIG_IGN). Safe in a
// handler.
void set_action(int signal_number, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    (void)sigaction(signal_number, &action, nullptr);
}

extern "C" void end_on_signal(int signal_number) {
    // Only async-signal-safe calls from here on.
    if (scratch.set) (void)::unlinkat(scratch_directory(), scratch.path, 0);
    for (const kept_file& k : kept)
        if (k.set) (void)::unlinkat(directory_of(k), k.path, 0);
    set_action(signal_number, SIG_DFL);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, signal_number);
    (void)sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    // The default action ends the process: the status is the signal's own.
    (void)raise(signal_number);
}

// Taken over when the run first makes a scratch file: before that an ending
// signal's default action loses nothing, and most runs never make one. A
// signal that the run was started with ignored stays ignored (a background
// job's break), and one that the process already handles (a test driver's)
// stays with its handler: each is taken in one call and given back where it
// should not have been, which no signal can see, since they wait meanwhile.
bool signals_taken = false;

void take_held_signals() {
    if (signals_taken) return;
    signals_taken = true;
    struct sigaction ours;
    std::memset(&ours, 0, sizeof ours);
    ours.sa_handler = end_on_signal;
    sigfillset(&ours.sa_mask);
    for (int signal_number : ending_signals) {
        struct sigaction before;
        if (sigaction(signal_number, &ours, &before) != 0) continue;
        if (before.sa_handler != SIG_DFL || (before.sa_flags & SA_SIGINFO))
            (void)sigaction(signal_number, &before, nullptr);
    }
}

sigset_t ending_set() {
    sigset_t mask;
    sigemptyset(&mask);
    for (int signal_number : ending_signals) sigaddset(&mask, signal_number);
    return mask;
}

} // namespace

void host_scratch_at(int directory, const char* path) {
    scratch.set = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::size_t length = path ? std::strlen(path) : 0;
    // A path that does not fit is longer than any the host opens.
    if (length == 0 || length >= sizeof scratch.path) return;
    std::memcpy(scratch.path, path, length + 1);
    scratch.directory_plus_one = directory == AT_FDCWD ? 0 : directory + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    scratch.set = 1;
}

void host_scratch_directory_closed(int directory) {
    if (scratch.set && scratch.directory_plus_one == directory + 1)
        host_scratch_at(AT_FDCWD, nullptr);
    for (kept_file& k : kept)
        if (k.set && k.directory_plus_one == directory + 1) k.set = 0;
}

int plat_keep_scratch_file() {
    std::size_t length = std::strlen(scratch.path);
    if (!scratch.set || length >= sizeof kept[0].path) return -1;
    for (int slot = 0; slot < KEPT_FILES; ++slot) {
        kept_file& k = kept[slot];
        if (k.set) continue;
        // Held, so that no signal finds the file in neither record.
        host_hold_signals(true);
        std::memcpy(k.path, scratch.path, length + 1);
        k.directory_plus_one = scratch.directory_plus_one;
        kept_shown[slot] = plat_scratch_name();
        std::atomic_signal_fence(std::memory_order_seq_cst);
        k.set = 1;
        host_scratch_at(AT_FDCWD, nullptr);
        host_scratch_named("");
        host_hold_signals(false);
        return slot;
    }
    return -1;
}

void plat_forget_kept_file(int slot) {
    if (slot >= 0 && slot < KEPT_FILES) kept[slot].set = 0;
}

bool plat_remove_kept_file(int slot) {
    if (slot < 0 || slot >= KEPT_FILES || !kept[slot].set) return true;
    host_hold_signals(true);
    bool removed =
        host::unlinkat(directory_of(kept[slot]), kept[slot].path) == 0 || errno == ENOENT;
    kept[slot].set = 0;
    host_hold_signals(false);
    return removed;
}

void host_scratch_path(const char* path) {
    host_scratch_at(AT_FDCWD, path);
}

bool plat_remove_kept_files(std::vector<std::string>& left) {
    for (int slot = 0; slot < KEPT_FILES; ++slot) {
        if (!kept[slot].set) continue;
        std::string name = kept_shown[slot].empty() ? kept[slot].path : kept_shown[slot];
        if (!plat_remove_kept_file(slot)) left.push_back(name);
    }
    return left.empty();
}

bool plat_remove_scratch_file() {
    std::vector<std::string> left;
    bool all_kept = plat_remove_kept_files(left);
    if (!scratch.set) return all_kept;
    // Held, so that a signal meanwhile cannot remove it a second time, and
    // perhaps a file of that name made since.
    host_hold_signals(true);
    bool removed = host::unlinkat(scratch_directory(), scratch.path) == 0 || errno == ENOENT;
    host_scratch_at(AT_FDCWD, nullptr);
    host_scratch_named("");
    host_hold_signals(false);
    return removed && all_kept;
}

void host_hold_signals(bool hold) {
    sigset_t mask = ending_set();
    // Fails only for a wrong argument.
    (void)sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &mask, nullptr);
    if (hold) take_held_signals();
}

void host_take_ending_signals() {
    if (signals_taken) return;
    sigset_t mask = ending_set(), before;
    (void)sigprocmask(SIG_BLOCK, &mask, &before);
    take_held_signals();
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool plat_init() {
    // One poll says which of the three are closed; only a host that cannot
    // poll them has each asked alone.
    pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    bool polled = ::poll(standard, 3, 0) >= 0;
    for (int fd = 0; fd <= 2; ++fd)
        if (polled ? (standard[fd].revents & POLLNVAL) != 0 : ::fcntl(fd, F_GETFD) < 0) {
            // The lowest free number is this one: the null device takes it.
            int n = ::open("/dev/null", O_RDWR);
            if (n != fd) {
                if (n >= 0) (void)::close(n);
                return false;
            }
        }
    fault_from_environment();
    set_action(SIGXFSZ, SIG_IGN);
    return true;
}
