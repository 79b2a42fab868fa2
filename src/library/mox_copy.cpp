// Member data moves in whole 128-byte blocks through the library's buffer,
// whose pages are touched only as far as copies reach. The console sees
// passes of at most 255 blocks (text resumes after an end-of-text mark in
// the next pass); a file, added or extracted, up to 1 MiB a pass, so that
// most members cost one call each way. A long member that the buffer's
// pages touched so far do not hold, unless the run it begins is long enough
// to repay touching more, goes straight from the library where the host
// can map it. bench/README gives the measurements behind the constants.
#include <algorithm>
#include <cstring>

#include "../platform/platform.h"
#include "../run/run.h"
#include "library.h"
#include "mox_copy.h"
#include "stamps.h"

namespace {

constexpr uint32_t CONSOLE_PASS_BLOCKS = 255;
// Larger writes cost the host less per byte; the pages of the buffer past
// what a run's files need are never touched.
constexpr long FILE_PASS_SIZE = 8192L * BLOCK_SIZE;
// The most that a read brings along of the members that follow the one
// asked for, and the most of a member that goes through the buffer before
// the buffer's pages are weighed against a mapping.
constexpr long BUFFER_SIZE = 1000L * BLOCK_SIZE;
// A page of the buffer that a run touches first costs about six times what
// a page of the library mapped for one write does: touching more of it
// pays once it serves a run six times as long.
constexpr int64_t FRESH_PAGE_PAYBACK = 6;
constexpr long FIRST_READ_AHEAD = 8192;
constexpr int64_t PAGE_SIZE = 4096;
// A page of the buffer that a run touches first costs about what four
// reads save.
constexpr int64_t FRESH_PAGE_READS = 4;

// The buffer's bytes, made at the first copy: uninitialised, so that only
// the pages that copies reach are ever touched.
char* buffer_of(CopyBuffer& copy) {
    if (!copy.bytes) copy.bytes.reset(new char[FILE_PASS_SIZE]);
    return copy.bytes.get();
}

// The reach of the next read past `at` in a run that ends at `through`.
// Doubling a reach of W saves (rest of the run) / 2W reads and touches
// W / PAGE_SIZE fresh pages of the buffer: it doubles where the reads saved
// outweigh those pages, or where the pages are touched already.
long read_ahead(CopyBuffer& copy, int64_t at, int64_t through) {
    ReadAhead& held = copy.held;
    int64_t w = held.ahead, grown = std::min(2 * w, int64_t(BUFFER_SIZE));
    if (w == 0)
        held.ahead = FIRST_READ_AHEAD;
    else if (grown <= copy.touched || (through - at) * PAGE_SIZE > 2 * w * w * FRESH_PAGE_READS)
        held.ahead = long(grown);
    return held.ahead;
}

// Console text of one pass: it ends at the first end-of-text mark.
void show_pass(const char* bytes, long n) {
    const void* mark = std::memchr(bytes, CTRL_Z, std::size_t(n));
    if (!mark) return con_write(bytes, std::size_t(n));
    con_say(std::string_view(bytes, std::size_t(static_cast<const char*>(mark) - bytes)), "\n\n");
}

// Up to `want` bytes of the library at `at`, from what the buffer holds when
// it can, else read afresh together with what follows up to `through`; the
// count, less than asked at the end of the file.
long fetch(Library& from, int64_t at, long want, int64_t through, const char*& bytes) {
    CopyBuffer& copy = from.copy;
    ReadAhead& held = copy.held;
    char* buffer = buffer_of(copy);
    int64_t held_end = held.start + held.length;
    if (held.holds && at >= held.start &&
        (at + want <= held_end || (held.to_end && at <= held_end))) {
        bytes = buffer + (at - held.start);
        return long(std::min<int64_t>(want, held_end - at));
    }
    long ask = std::max(want, long(std::min<int64_t>(read_ahead(copy, at, through), through - at)));
    held.holds = false;
    long n = plat_read_at(from.handle, buffer, std::size_t(ask), at);
    // What follows the member was asked for only to save calls: a failure
    // there must not be this member's, so the member is asked for alone.
    if (n < 0 && ask > want) n = plat_read_at(from.handle, buffer, std::size_t(ask = want), at);
    if (n < 0) fatal("acopy: read error");
    copy.touched = std::max(copy.touched, n);
    held = ReadAhead{true, at, n, n < ask, held.ahead};
    bytes = buffer;
    return std::min(n, want);
}

// Whether a member goes from the library into the file without the
// buffer, where the host can: one that is longer than the buffer's
// read-ahead or begins a run that is, when its passes would touch pages of
// the buffer that no read has touched and the run is too short to repay it.
bool goes_direct(CopyBuffer& copy, int64_t start, int64_t left, int64_t through) {
    DirectRun& run = copy.direct;
    if (run.active && start >= run.start && start < run.end) return true;
    int64_t end = std::max(through, start + left);
    if (left <= BUFFER_SIZE && end - start <= BUFFER_SIZE) return false;
    int64_t pass = std::min<int64_t>(left, FILE_PASS_SIZE);
    if (pass <= copy.touched || end - start >= FRESH_PAGE_PAYBACK * pass) return false;
    run = {true, start, end};
    return true;
}

// Moves `at` and `left` past what it copied; true when the library ended
// inside the member. Where the host cannot, the buffer copies the rest.
bool copy_direct(Library& from, int64_t& at, int to, int64_t& left, int64_t reach) {
    while (left > 0) {
        long n = plat_copy_at(from.copy.window, from.handle, at, to, std::size_t(left), reach);
        if (n < 0) return false;
        if (n == 0) return true;
        at += n;
        left -= n;
    }
    return false;
}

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
    long pass = console ? long(CONSOLE_PASS_BLOCKS) * BLOCK_SIZE : FILE_PASS_SIZE;
    int64_t left = int64_t(blocks) * BLOCK_SIZE, at = start;
    if (!console && left > 0 && goes_direct(from.copy, start, left, through)) {
        bool ended = copy_direct(from, at, to, left, std::max(through, start + left));
        if (ended || left == 0) return uint32_t((at - start) / BLOCK_SIZE);
    }
    do {
        plat_poll_break();
        long want = long(std::min<int64_t>(left, pass));
        const char* bytes;
        long n = fetch(from, at, want, through, bytes);
        if (console)
            show_pass(bytes, n);
        else if (n > 0 && plat_write(to, bytes, std::size_t(n)) != n)
            fatal("acopy: write error");
        at += n;
        left -= n;
        if (n < want) break; // the library ends inside the member
    } while (left > 0);
    return uint32_t((at - start) / BLOCK_SIZE);
}

uint32_t fcopy(int from, Library& to, CopySums* sums, int64_t size) {
    CopyBuffer& copy = to.copy;
    char* buffer = buffer_of(copy);
    // The file's bytes take the buffer's place, and the library changes.
    forget_copies(copy);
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
            sums->crc = crc16(buffer, std::size_t(n), sums->crc);
            if (data > 0) sums->pad = uint8_t(n - data);
        }
        total += uint32_t(n / BLOCK_SIZE);
        if (left > 0) left -= data;
        if (data < want) break; // the end of the file
    }
    return total;
}
