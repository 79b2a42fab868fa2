// Member data moves in whole 128-byte blocks through the library's buffer
// (member_reader.cpp). The console sees passes of at most 255 blocks (text
// resumes after an end-of-text mark in the next pass); a file, added or
// extracted, up to 1 MiB a pass, so that most members cost one call each
// way.
#include <algorithm>
#include <cstring>

#include "../platform/platform.h"
#include "../run/run.h"
#include "library.h"
#include "member_reader.h"
#include "mox_copy.h"
#include "stamps.h"

namespace {

constexpr uint32_t CONSOLE_PASS_BLOCKS = 255;
// Larger writes cost the host less per byte; the pages of the buffer past
// what a run's files need are never touched.
constexpr long FILE_PASS_SIZE = long(MEMBER_PIECE_LIMIT);

// Console text of one pass: it ends at the first end-of-text mark.
void show_pass(const char* bytes, long n) {
    const void* mark = std::memchr(bytes, CTRL_Z, std::size_t(n));
    if (!mark) return con_write(bytes, std::size_t(n));
    con_say(std::string_view(bytes, std::size_t(static_cast<const char*>(mark) - bytes)), "\n\n");
}

// A member's passes shown on the console.
struct ConsoleSink final : MemberSink {
    bool take(const char* bytes, std::size_t count) override {
        show_pass(bytes, long(count));
        return true;
    }
};

// A member's passes appended to a file, or copied there straight from the
// library where the host can.
struct FileSink final : MemberSink {
    explicit FileSink(int to) : to(to) {}
    int to;
    bool take(const char* bytes, std::size_t count) override {
        return plat_write(to, bytes, count) == long(count);
    }
    int file() const override {
        return to;
    }
};

} // namespace

void member_runs(const DirectoryImage& image, MemberRuns& through, const ChosenSlots* chosen) {
    // Up to this many bytes between two members (a deleted member's, say)
    // cost less to read along than a call to skip them.
    constexpr int64_t GAP_READ_ALONG = 4096;
    int64_t next_start = -1, next_through = 0;
    for (int i = image.slot_count() - 1; i >= 1; --i) {
        const DirectoryEntry& e = image.entry[std::size_t(i)];
        if (e.status != ACTIVE || (chosen && !(*chosen)[std::size_t(i)])) continue;
        int64_t start = int64_t(e.index) * BLOCK_SIZE;
        int64_t end = start + int64_t(e.length) * BLOCK_SIZE;
        bool joined = end <= next_start && next_start - end <= GAP_READ_ALONG;
        through[std::size_t(i)] = joined ? next_through : end;
        next_start = start;
        next_through = through[std::size_t(i)];
    }
}

uint32_t acopy(Library& from, int64_t start, int to, uint32_t blocks, bool console,
               int64_t through) {
    MemberSpan span{start, int64_t(blocks) * BLOCK_SIZE, through};
    ConsoleSink shown;
    FileSink written(to);
    MemberSink& sink = console ? static_cast<MemberSink&>(shown) : written;
    std::size_t pass = console ? std::size_t(CONSOLE_PASS_BLOCKS) * BLOCK_SIZE : MEMBER_PIECE_LIMIT;
    MemberRead read = read_member(from.handle, from.copy, span, pass, sink);
    if (read.end == MemberEnd::failed) fatal("acopy: read error");
    if (read.end == MemberEnd::refused) fatal("acopy: write error");
    return uint32_t(read.bytes / BLOCK_SIZE);
}

uint32_t fcopy(int from, Library& to, CopySums* sums, int64_t size) {
    CopyBuffer& copy = to.copy;
    // The file's bytes take the buffer's place, and the library changes.
    forget_copies(copy);
    char* buffer = copy_buffer_bytes(copy);
    uint32_t total = 0;
    if (sums) *sums = CopySums{0, 0};
    // A file whose size is known is read to that size: no last read that
    // only finds its end.
    int64_t left = size;
    while (left != 0) {
        plat_poll_break();
        long want = left > 0 && left < FILE_PASS_SIZE ? long(left) : FILE_PASS_SIZE;
        long n = plat_read(from, buffer, std::size_t(want));
        if (n < 0) fatal("fcopy: read error");
        long data = n;
        while (n % BLOCK_SIZE) buffer[n++] = CTRL_Z;
        copy.touched = std::max(copy.touched, n);
        if (n > 0 && plat_write(to.handle, buffer, std::size_t(n)) != n)
            fatal("fcopy: write error");
        // Only a stamped library wants the sums: others skip the cost.
        if (sums) {
            sums->crc = member_crc_over(sums->crc, reinterpret_cast<const unsigned char*>(buffer),
                                        std::size_t(n));
            if (data > 0) sums->pad = uint8_t(n - data);
        }
        total += uint32_t(n / BLOCK_SIZE);
        if (left > 0) left -= data;
        if (data < want) break; // the end of the file
    }
    return total;
}
