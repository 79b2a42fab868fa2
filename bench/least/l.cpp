// List: one read of the directory, one write of the whole listing.
#include "least.h"

using namespace least;

// Rows and counts are made in one pass over the entries after the first, and nothing is written
// until the totals are in the buffer too, so a failure before then leaves no partial listing.
int main(int argc, char** argv) {
    if (argc < 2) die("usage: least-l library");
    char room[4096];
    const char* lib = library_name(argv[1], room);
    int fd = open(lib, O_RDONLY | O_CLOEXEC);
    if (fd < 0) die(lib);
    static directory d;
    read_directory(fd, d);
    static char out[MAX_SLOTS * 48 + 4096];
    char* at = text(out, "Name         Index    Length (128 byte blocks)\n");
    at = text(at, "Directory       0    ");
    at = number(at, u16(d.bytes + 14), 6);
    at = text(at, "\n");
    // The directory's own blocks go into the total, but entry 0 is in none of the three counts:
    // with 2 directory blocks and members of 3 and 5, total ends at 10 and the counts add up to 7
    // of the 8 slots.
    unsigned total = u16(d.bytes + 14), active = 0, unused = 0, deleted = 0;
    for (int i = 1; i < d.slots; ++i) {
        const unsigned char* e = d.entry(i);
        if (e[0] == ACTIVE) {
            ++active;
            total += u16(e + 14);
            char name[13];
            size_t n = display(e, name);
            memcpy(at, name, n);
            for (at += n; n < 12; ++n) *at++ = ' ';
            *at++ = ' ';
            at = number(at, u16(e + 12), 4);
            at = text(at, "   ");
            at = number(at, u16(e + 14), 7);
            *at++ = '\r', *at++ = '\n';
        } else if (e[0] == UNUSED) {
            ++unused;
        } else {
            // Any status but 0x00 and 0xFF lands here, not just 0xFE.
            ++deleted;
        }
    }
    at = text(at, "-----------------------------\nTotal blocks        ");
    at = number(at, total, 7);
    at = text(at, "\n\nLibrary ");
    at = text(at, lib);
    at = text(at, " has ");
    at = number(at, unsigned(d.slots), 0);
    at = text(at, " slots, ");
    at = number(at, deleted, 0);
    at = text(at, " deleted, ");
    at = number(at, active, 0);
    at = text(at, " active, ");
    at = number(at, unused, 0);
    at = text(at, " unused\n");
    say(out, at);
    return 0;
}
