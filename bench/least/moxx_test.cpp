// moxx test: one read of the directory, its size from the file, a read of
// each member's first block (which tells its kind), the members' spans
// checked against the directory, the file's end and one another, and the
// summary line. Only what the benchmark's libraries hold: no stamps, no
// compressed members, so there is no CRC to check and nothing to decode.
#include <algorithm>

#include "least.h"

using namespace least;

namespace {

struct span {
    unsigned start, end;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) die("usage: least-moxx-test library");
    char room[4096];
    int fd;
    static directory d;
    const char* lib = open_library(argv[1], room, fd, d);
    if (u16(d.bytes + 16) != 0) die("a directory CRC, beyond the benchmark's");
    struct stat st;
    if (fstat(fd, &st) != 0) die("size");
    unsigned directory_blocks = unsigned(d.slots / 4);
    static span spans[MAX_SLOTS];
    int n = 0;
    unsigned members = 0;
    for (int i = 1; i < d.slots; ++i) {
        const unsigned char* e = d.entry(i);
        if (e[0] != ACTIVE) continue;
        ++members;
        for (int b = 16; b < 32; ++b)
            if (e[b] != 0) die("stamps, beyond the benchmark's");
        unsigned index = u16(e + 12), blocks = u16(e + 14);
        if (blocks == 0) continue;
        if (index < directory_blocks || (off_t(index) + blocks) * BLOCK > st.st_size)
            die("a member out of place, beyond the benchmark's");
        unsigned char head[BLOCK];
        ssize_t got = pread(fd, head, BLOCK, off_t(index) * BLOCK);
        if (got < 2) die("member cut short");
        if (head[0] == 0x76 && head[1] >= 0xFD) die("a compressed member, beyond the benchmark's");
        spans[n++] = {index, index + blocks};
    }
    std::sort(spans, spans + n, [](const span& a, const span& b) { return a.start < b.start; });
    for (int i = 1; i < n; ++i)
        if (spans[i].start < spans[i - 1].end) die("overlapping members, beyond the benchmark's");
    char out[4096 + 64];
    char* o = plain_text(out, lib);
    o = plain_text(o, ": sound, ");
    o = number(o, members, 0);
    o = plain_text(o, members == 1 ? " member\n" : " members\n");
    say(out, o);
    return 0;
}
