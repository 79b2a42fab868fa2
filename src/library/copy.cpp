// Member data moves in whole 128-byte blocks, at most 255 blocks a pass
// through one buffer, so that a copy costs one read and one write per pass.
#include <cstring>
#include <memory>
#include <new>

#include "../platform/platform.h"
#include "library.h"
#include "stamps.h"

namespace {

constexpr uint32_t PASS_BLOCKS = 255;
constexpr long BUFFER_SIZE = PASS_BLOCKS * BLOCK_SIZE;

std::unique_ptr<char[]> take_buffer(const char* no_memory) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[BUFFER_SIZE]);
    if (!buffer) fatal(no_memory);
    return buffer;
}

// Console text of one pass: it ends at the first end-of-text mark.
void show_pass(const char* bytes, long n) {
    const void* mark = std::memchr(bytes, CTRL_Z, std::size_t(n));
    con_hold(true);
    con_write(bytes, mark ? std::size_t(static_cast<const char*>(mark) - bytes) : std::size_t(n));
    if (mark) con_puts("\n\n");
    con_hold(false);
}

} // namespace

uint32_t acopy(int from, int to, uint32_t blocks, bool console) {
    auto buffer = take_buffer("acopy: not enough memory for BIGBUFF");
    uint32_t remaining = blocks, copied = 0;
    do {
        plat_poll_break();
        long want = long(std::min(remaining, PASS_BLOCKS)) * BLOCK_SIZE;
        long n = plat_read(from, buffer.get(), std::size_t(want));
        if (n < 0) fatal("acopy: read error");
        if (console)
            show_pass(buffer.get(), n);
        else if (n > 0 && plat_write(to, buffer.get(), std::size_t(n)) != n)
            fatal("acopy: write error");
        remaining -= uint32_t(n / BLOCK_SIZE);
        copied += uint32_t(n / BLOCK_SIZE);
        if (n < want) break; // the library ends inside the member
    } while (remaining > 0);
    return copied;
}

uint32_t fcopy(int from, int to, copy_sums* sums) {
    auto buffer = take_buffer("fcopy: no buffer");
    uint32_t total = 0;
    if (sums) *sums = copy_sums{0, 0};
    long n;
    do {
        plat_poll_break();
        n = plat_read(from, buffer.get(), BUFFER_SIZE);
        if (n < 0) fatal("fcopy: read error");
        long data = n;
        while (n % BLOCK_SIZE) buffer[n++] = CTRL_Z;
        if (n > 0 && plat_write(to, buffer.get(), std::size_t(n)) != n) fatal("fcopy: write error");
        // Only a stamped library wants the sums: others skip the cost.
        if (sums) {
            sums->crc = crc16(buffer.get(), std::size_t(n), sums->crc);
            sums->pad = uint8_t(n - data);
        }
        total += uint32_t(n / BLOCK_SIZE);
    } while (n == BUFFER_SIZE);
    return total;
}
