// A new library's directory, sized by the user's answer to the slot prompt.
#include <cstdint>
#include <cstring>

#include "../platform/platform.h"
#include "library.h"

namespace {

// The answer's value: blanks, tabs and '+' skipped, one '-', then digits up
// to the first other character. Saturates far beyond the valid range so
// that a huge answer stays huge instead of wrapping into a valid one.
int64_t parse_answer(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '+') ++s;
    bool negative = *s == '-';
    if (negative) ++s;
    int64_t n = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (n < 1000000) n = n * 10 + (*s - '0');
    return negative ? -n : n;
}

int ask_slot_count() {
    for (;;) {
        con_puts("Number of slots to allocate: ");
        char answer[80];
        int got = con_read_line(answer, sizeof answer);
        con_puts("\n");
        if (got == -2) fatal("create_directory: read error on standard input");
        if (got < 0) fatal("no answer to the slot prompt (end of input)");
        int64_t n = parse_answer(answer);
        if (n < 1)
            con_puts("Must have at least one!\n");
        else if (n > MAX_SLOTS)
            con_puts("Too many slots\n");
        else
            return int(n);
    }
}

} // namespace

void create_directory(DirectoryImage& image, int handle, const char* consequence) {
    int blocks = (ask_slot_count() + 3) / 4;
    // Slots that the image held already keep their other bytes: a rebuilt
    // library's entry 0 keeps its stamps.
    image.entry.resize(std::size_t(4 * blocks), DirectoryEntry{});
    for (DirectoryEntry& e : image.entry) {
        e.status = UNUSED;
        std::memset(e.name, ' ', 8);
        std::memset(e.ext, ' ', 3);
    }
    image.entry[0].status = ACTIVE;
    image.entry[0].length = uint16_t(blocks);
    write_directory(image, handle, consequence);
}
