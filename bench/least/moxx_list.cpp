// moxx list: one read of the directory, a read of each member's first
// block (which tells its kind), one write of the whole listing. Only what
// the benchmark's libraries hold: no stamps, no compressed members.
#include "least.h"

using namespace least;

namespace {

// Copies all n bytes even when n exceeds width, adds no terminator, and returns the new end, so
// calls chain like those of number and plain_text.
char* padded(char* at, const char* s, size_t n, size_t width) {
    memcpy(at, s, n);
    at += n;
    for (; n < width; ++n) *at++ = ' ';
    return at;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) die("usage: least-moxx-list library");
    char room[4096];
    int fd;
    static directory d;
    const char* lib = open_library(argv[1], room, fd, d);
    if (u16(d.bytes + 16) != 0) die("a directory CRC, beyond the benchmark's");
    // A row takes 84 bytes: a name of at most 8 + 1 + 3 characters padded to 12, then fixed
    // columns. Widening one must keep it within 96.
    static char lines[MAX_SLOTS * 96];
    char* at = lines;
    unsigned active = 0, unused = 0, deleted = 0;
    uint64_t stored = 0;
    // Slot 0 is the directory's own entry, so the three counts add up to d.slots - 1.
    for (int i = 1; i < d.slots; ++i) {
        const unsigned char* e = d.entry(i);
        if (e[0] == UNUSED) {
            ++unused;
            continue;
        }
        // Any status besides ACTIVE and UNUSED counts as deleted, not just 0xFE.
        if (e[0] != ACTIVE) {
            ++deleted;
            continue;
        }
        ++active;
        for (int b = 16; b < 32; ++b)
            if (e[b] != 0) die("stamps, beyond the benchmark's");
        unsigned char head[BLOCK];
        unsigned blocks = u16(e + 14);
        // An empty member has no first block, so its index is never used and head stays unread.
        if (blocks > 0) {
            ssize_t got = pread(fd, head, BLOCK, off_t(u16(e + 12)) * BLOCK);
            if (got < 2) die("member cut short");
            if (head[0] == 0x76 && head[1] >= 0xFD)
                die("a compressed member, beyond the benchmark's");
        }
        char name[13];
        // display fills name while the arguments are evaluated, before padded copies from it.
        at = padded(at, name, display(e, name), 12);
        *at++ = ' ';
        at = number(at, blocks * BLOCK, 8);
        *at++ = ' ';
        // A plain member decodes to itself.
        at = number(at, blocks * BLOCK, 9);
        at = plain_text(at, "    0% ");
        at = number(at, blocks, 6);
        stored += uint64_t(blocks) * BLOCK;
        at = plain_text(at, "  -                    none       plain\n");
    }
    static char out[sizeof lines + 4096];
    char* o = plain_text(out, lib);
    o = plain_text(o, ": ");
    o = number(o, unsigned(d.slots), 0);
    o = plain_text(o, " slots, ");
    o = number(o, active, 0);
    o = plain_text(o, " active, ");
    o = number(o, deleted, 0);
    o = plain_text(o, " deleted, ");
    o = number(o, unused, 0);
    o = plain_text(o, " unused; directory ");
    o = number(o, unsigned(d.slots / 4), 0);
    o = plain_text(o, d.slots == 4 ? " block, CRC none\n" : " blocks, CRC none\n");
    o = plain_text(
        o, "name            bytes   decoded ratio blocks  date                 crc        kind\n");
    // The rows were built apart because the heading above them needs counts known only after the
    // loop.
    memcpy(o, lines, size_t(at - lines));
    o += at - lines;
    o = number(o, active, 0);
    o = plain_text(o, active == 1 ? " member, " : " members, ");
    for (int twice = 0; twice < 2; ++twice) {
        // The cast loses nothing: 255 members of 65535 blocks make 2,139,062,400 bytes, which fits
        // 32 bits.
        o = number(o, unsigned(stored), 0);
        o = plain_text(o, stored == 1 ? " byte " : " bytes ");
        o = plain_text(o, twice == 0 ? "stored, " : "decoded");
    }
    o = plain_text(o, stored > 0 ? ": 0%\n" : "\n");
    say(out, o);
    return 0;
}
