// The console's raw input and output on a POSIX host.
#include <cerrno>
#include <cstring>

#include "host.h"
#include "host_posix.h"
#include "platform.h"

console_write_result host_console_write(const char* bytes, std::size_t count, std::string& reason) {
    errno = EIO; // for a write that takes nothing and names no error
    if (plat_write(1, bytes, count) == long(count)) return CONSOLE_WRITTEN;
    if (errno == EPIPE) return CONSOLE_CLOSED;
    reason = std::string("can't write to standard output: ") + std::strerror(errno);
    return CONSOLE_FAILED;
}

bool host_is_terminal(con_stream stream) {
    return host::isatty(stream == CON_OUT ? 1 : 2) == 1;
}

long host_console_read(char* buffer, std::size_t size) {
    ssize_t n;
    do n = host::read(0, buffer, size);
    while (n < 0 && errno == EINTR);
    return long(n);
}

void plat_error_line(const char* text) {
    std::string line = std::string(text) + "\n";
    // Standard error is the last place to report to: when it fails too,
    // the exit status is all that is left to say it.
    (void)plat_write(2, line.data(), line.size());
}
