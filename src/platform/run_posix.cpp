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
// that the handler reads nothing that the run may be reallocating.
struct {
    char path[4096];
    volatile std::sig_atomic_t set = 0;
} scratch;

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The action of a signal becomes `handler` (or SIG_DFL, SIG_IGN); with
// `block_all`, every signal waits while the handler runs. Safe in a handler.
void set_action(int signal_number, void (*handler)(int), bool block_all) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    if (block_all)
        sigfillset(&action.sa_mask);
    else
        sigemptyset(&action.sa_mask);
    (void)sigaction(signal_number, &action, nullptr);
}

extern "C" void end_on_signal(int signal_number) {
    // Only async-signal-safe calls from here on.
    if (scratch.set) (void)::unlink(scratch.path);
    set_action(signal_number, SIG_DFL, false);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, signal_number);
    (void)sigprocmask(SIG_UNBLOCK, &mask, nullptr);
    // The default action ends the process: the status is the signal's own.
    (void)raise(signal_number);
}

} // namespace

void host_scratch_path(const char* path) {
    scratch.set = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::size_t length = path ? std::strlen(path) : 0;
    // A path that does not fit is longer than any the host opens.
    if (length == 0 || length >= sizeof scratch.path) return;
    std::memcpy(scratch.path, path, length + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    scratch.set = 1;
}

void host_hold_signals(bool hold) {
    sigset_t mask;
    sigemptyset(&mask);
    for (int signal_number : ending_signals) sigaddset(&mask, signal_number);
    // Fails only for a wrong argument.
    (void)sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &mask, nullptr);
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
    set_action(SIGXFSZ, SIG_IGN, false);
    // A signal that the run was started with ignored stays ignored (a
    // background job's break), and one that the process already handles
    // (a test driver's) stays with its handler.
    for (int signal_number : ending_signals) {
        struct sigaction before;
        if (sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler != SIG_DFL ||
            (before.sa_flags & SA_SIGINFO))
            continue;
        set_action(signal_number, end_on_signal, true);
    }
    return true;
}
