// Member data moves in whole 128-byte blocks through one buffer that lives
// for the run. The console sees passes of at most 255 blocks (text resumes
// after an end-of-text mark in the next pass); a file takes a member of up
// to 512 KiB in one read and one write, so that most members cost one call
// each way, and larger ones pay for the buffer only as far as they use it.
#include <cstring>
#include <memory>
#include <new>

#include "../platform/platform.h"
#include "library.h"
#include "stamps.h"

namespace {

constexpr uint32_t CONSOLE_PASS_BLOCKS = 255;
constexpr uint32_t FILE_PASS_BLOCKS = 4096;
constexpr long BUFFER_SIZE = long(FILE_PASS_BLOCKS) * BLOCK_SIZE;

// Taken at the first copy of a run and kept: its pages are touched once.
struct {
    std::unique_ptr<char[]> bytes;
} copy_buffer;

char* take_buffer(const char* no_memory) {
    if (!copy_buffer.bytes) copy_buffer.bytes.reset(new (std::nothrow) char[BUFFER_SIZE]);
    if (!copy_buffer.bytes) fatal(no_memory);
    return copy_buffer.bytes.get();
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

uint32_t acopy(int from, int64_t start, int to, uint32_t blocks, bool console) {
    char* buffer = take_buffer("acopy: not enough memory for BIGBUFF");
    uint32_t pass = console ? CONSOLE_PASS_BLOCKS : FILE_PASS_BLOCKS;
    uint32_t remaining = blocks, copied = 0;
    int64_t at = start;
    do {
        plat_poll_break();
        long want = long(std::min(remaining, pass)) * BLOCK_SIZE;
        long n = plat_read_at(from, buffer, std::size_t(want), at);
        if (n < 0) fatal("acopy: read error");
        if (console)
            show_pass(buffer, n);
        else if (n > 0 && plat_write(to, buffer, std::size_t(n)) != n)
            fatal("acopy: write error");
        at += n;
        remaining -= uint32_t(n / BLOCK_SIZE);
        copied += uint32_t(n / BLOCK_SIZE);
        if (n < want) break; // the library ends inside the member
    } while (remaining > 0);
    return copied;
}

uint32_t fcopy(int from, int to, copy_sums* sums, int64_t size) {
    char* buffer = take_buffer("fcopy: no buffer");
    uint32_t total = 0;
    if (sums) *sums = copy_sums{0, 0};
    // A file whose size is known is read to that size: no last read that
    // only finds its end.
    int64_t left = size;
    while (left != 0) {
        plat_poll_break();
        long want = left > 0 && left < BUFFER_SIZE ? long(left) : BUFFER_SIZE;
        long n = plat_read(from, buffer, std::size_t(want));
        if (n < 0) fatal("fcopy: read error");
        long data = n;
        while (n % BLOCK_SIZE) buffer[n++] = CTRL_Z;
        if (n > 0 && plat_write(to, buffer, std::size_t(n)) != n) fatal("fcopy: write error");
        // Only a stamped library wants the sums: others skip the cost.
        if (sums) {
            sums->crc = crc16(buffer, std::size_t(n), sums->crc);
            if (data > 0) sums->pad = uint8_t(n - data);
        }
        total += uint32_t(n / BLOCK_SIZE);
        if (left > 0) left -= data;
        if (data < want) break; // the end of the file
    }
    return total;
}
