// The console's raw input and output on a POSIX host.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "host.h"
#include "platform.h"

void host_console_write(const char* bytes, std::size_t count) {
    (void)plat_write(1, bytes, count);
}

long host_console_read(char* buffer, std::size_t size) {
    ssize_t n;
    do n = read(0, buffer, size);
    while (n < 0 && errno == EINTR);
    return long(n);
}

void plat_init() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0) {
            int n = open("/dev/null", O_RDWR);
            if (n >= 0 && n != fd) {
                dup2(n, fd);
                close(n);
            }
        }
}
