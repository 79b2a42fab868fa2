// A member's bytes read through the library's buffer. The buffer's pages
// are touched only as far as reads reach. A long member that the pages
// touched so far do not hold, unless the run it begins is long enough to
// repay touching more, goes straight from the library where the host can
// map it. bench/README gives the measurements behind the constants.
#include "member_reader.h"

#include <algorithm>

#include "../platform/platform.h"

namespace {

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

// Up to `want` bytes of the library at `at`, from what the buffer holds when
// it can, else read afresh together with what follows up to `through`; the
// count, less than asked at the end of the file, or -1 when the read failed.
long fetch(int handle, CopyBuffer& copy, int64_t at, long want, int64_t through,
           const char*& bytes) {
    ReadAhead& held = copy.held;
    char* buffer = copy_buffer_bytes(copy);
    int64_t held_end = held.start + held.length;
    if (held.holds && at >= held.start &&
        (at + want <= held_end || (held.to_end && at <= held_end))) {
        bytes = buffer + (at - held.start);
        return long(std::min<int64_t>(want, held_end - at));
    }
    long ask = std::max(want, long(std::min<int64_t>(read_ahead(copy, at, through), through - at)));
    held.holds = false;
    long n = plat_read_at(handle, buffer, std::size_t(ask), at);
    // What follows the member was asked for only to save calls: a failure
    // there must not be this member's, so the member is asked for alone.
    if (n < 0 && ask > want) n = plat_read_at(handle, buffer, std::size_t(ask = want), at);
    if (n < 0) return -1;
    copy.touched = std::max(copy.touched, n);
    held = ReadAhead{true, at, n, n < ask, held.ahead};
    bytes = buffer;
    return std::min(n, want);
}

// Whether a member goes from the library into the file without the
// buffer, where the host can: one that is longer than the buffer's
// read-ahead or begins a run that is, when its pieces would touch pages of
// the buffer that no read has touched and the run is too short to repay it.
bool goes_direct(CopyBuffer& copy, int64_t start, int64_t left, int64_t through, long piece) {
    DirectRun& run = copy.direct;
    if (run.active && start >= run.start && start < run.end) return true;
    int64_t end = std::max(through, start + left);
    if (left <= BUFFER_SIZE && end - start <= BUFFER_SIZE) return false;
    int64_t pass = std::min<int64_t>(left, piece);
    if (pass <= copy.touched || end - start >= FRESH_PAGE_PAYBACK * pass) return false;
    run = {true, start, end};
    return true;
}

// Moves `at` and `left` past what it copied; true when the library ended
// inside the member. Where the host cannot, the buffer copies the rest.
bool copy_direct(int handle, CopyBuffer& copy, int64_t& at, int to, int64_t& left, int64_t reach) {
    while (left > 0) {
        long n = plat_copy_at(copy.window, handle, at, to, std::size_t(left), reach);
        if (n < 0) return false;
        if (n == 0) return true;
        at += n;
        left -= n;
    }
    return false;
}

} // namespace

MemberSpan member_span(const DirectoryEntry& e, int64_t through) {
    return {int64_t(e.index) * BLOCK_SIZE, int64_t(e.length) * BLOCK_SIZE, through};
}

bool read_member_whole(int handle, const MemberSpan& span, unsigned char* into, std::size_t count) {
    return count == 0 || plat_read_at(handle, into, count, span.start) == long(count);
}

char* copy_buffer_bytes(CopyBuffer& copy) {
    if (!copy.bytes) copy.bytes.reset(new char[MEMBER_PIECE_LIMIT]);
    return copy.bytes.get();
}

MemberRead read_member(int handle, CopyBuffer& copy, const MemberSpan& span, std::size_t piece,
                       MemberSink& sink) {
    long pass = long(std::min(piece, MEMBER_PIECE_LIMIT));
    int64_t left = span.length, at = span.start;
    int to = sink.file();
    if (to >= 0 && left > 0 && goes_direct(copy, at, left, span.through, pass)) {
        bool ended = copy_direct(handle, copy, at, to, left, std::max(span.through, at + left));
        if (ended) return {MemberEnd::cut_short, at - span.start, ""};
        if (left == 0) return {MemberEnd::whole, at - span.start, ""};
    }
    // An empty member too asks for its place once: the read brings along
    // the members that follow it.
    do {
        plat_poll_break();
        long want = long(std::min<int64_t>(left, pass));
        const char* bytes;
        long n = fetch(handle, copy, at, want, span.through, bytes);
        if (n < 0) return {MemberEnd::failed, at - span.start, plat_failure_reason()};
        if (n > 0 && !sink.take(bytes, std::size_t(n)))
            return {MemberEnd::refused, at - span.start, ""};
        at += n;
        left -= n;
        if (n < want) return {MemberEnd::cut_short, at - span.start, ""};
    } while (left > 0);
    return {MemberEnd::whole, at - span.start, ""};
}
