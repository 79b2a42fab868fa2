// Member data moves in whole 128-byte blocks through one buffer that lives
// for the run. The console sees passes of at most 255 blocks (text resumes
// after an end-of-text mark in the next pass); a file takes 1000 blocks a
// pass, so that most members cost one call each way. The buffer stays
// below the size from which the allocator maps memory of its own: such a
// buffer made printing 255 members of 16 KiB 6.0 ms instead of 3.3.
#include <cstring>
#include <memory>
#include <new>

#include "../platform/platform.h"
#include "library.h"
#include "stamps.h"

namespace {

constexpr uint32_t CONSOLE_PASS_BLOCKS = 255;
constexpr uint32_t FILE_PASS_BLOCKS = 1000;
constexpr long BUFFER_SIZE = long(FILE_PASS_BLOCKS) * BLOCK_SIZE;

// Taken at the first copy of a run and kept: its pages are touched once.
// What it holds of the file that acopy read last is known, so that the
// members that follow one another in a library cost one read together.
struct {
    std::unique_ptr<char[]> bytes;
    int handle = -1; // none
    int64_t start = 0;
    long length = 0;
    bool to_end = false; // the read that filled it met the end of the file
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

// Up to `want` bytes of `from` at `at`, from what the buffer holds when it
// can, else read afresh together with what follows up to `through`; the
// count, less than asked at the end of the file.
long fetch(int from, int64_t at, long want, int64_t through, const char*& bytes) {
    auto& held = copy_buffer;
    int64_t held_end = held.start + held.length;
    if (from == held.handle && at >= held.start &&
        (at + want <= held_end || (held.to_end && at <= held_end))) {
        bytes = held.bytes.get() + (at - held.start);
        return long(std::min<int64_t>(want, held_end - at));
    }
    long ask = std::max(want, long(std::min<int64_t>(BUFFER_SIZE, through - at)));
    held.handle = -1;
    long n = plat_read_at(from, held.bytes.get(), std::size_t(ask), at);
    if (n < 0) fatal("acopy: read error");
    held.handle = from;
    held.start = at;
    held.length = n;
    held.to_end = n < ask;
    bytes = held.bytes.get();
    return std::min(n, want);
}

} // namespace

void forget_read_ahead() {
    copy_buffer.handle = -1;
}

void member_runs(const DirectoryImage& image, MemberRuns& through) {
    int64_t next_start = -1, next_through = 0;
    for (int i = image.slot_count - 1; i >= 1; --i) {
        const DirectoryEntry& e = image.entry[i];
        if (e.status != ACTIVE) continue;
        int64_t start = int64_t(e.index) * BLOCK_SIZE;
        int64_t end = start + int64_t(e.length) * BLOCK_SIZE;
        through[i] = end == next_start ? next_through : end;
        next_start = start;
        next_through = through[i];
    }
}

uint32_t acopy(int from, int64_t start, int to, uint32_t blocks, bool console, int64_t through) {
    take_buffer("acopy: not enough memory for BIGBUFF");
    uint32_t pass = console ? CONSOLE_PASS_BLOCKS : FILE_PASS_BLOCKS;
    uint32_t remaining = blocks, copied = 0;
    int64_t at = start;
    do {
        plat_poll_break();
        long want = long(std::min(remaining, pass)) * BLOCK_SIZE;
        const char* bytes;
        long n = fetch(from, at, want, through, bytes);
        if (console)
            show_pass(bytes, n);
        else if (n > 0 && plat_write(to, bytes, std::size_t(n)) != n)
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
    forget_read_ahead();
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
