// mox's own handling of a library file, as its design has it: a library
// opened or the run ended, its directory read by mox's rules or the run
// ended with mox's words, a new library's directory sized by the user's
// answer to the slot prompt, and every directory written or the run ended.
#include <cstdint>
#include <cstring>
#include <string>

#include "../platform/platform.h"
#include "../run/run.h"
#include "library.h"
#include "mox_library.h"
#include "stamps.h"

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

void open_or_end(Library& library) {
    if (!open(library)) open_error(library.name);
}

bool create(Library& library) {
    library.handle = plat_create(library.name, CREATE_SCRATCH);
    if (library.handle < 0) return false;
    create_directory(library.directory, library.handle);
    // Whole now, with its directory: an early end no longer removes it.
    plat_scratch_file("");
    return true;
}

void load(Library& library) {
    open_or_end(library);
    if (!library.directory_read) read_directory(library);
}

void read_directory(Library& library) {
    DirectoryLoad load = load_directory(library, MOX_RULES);
    switch (load.verdict) {
    case LibraryVerdict::library:
        break;
    case LibraryVerdict::too_short:
        fatal("No directory\n");
    case LibraryVerdict::no_size:
        fatal("read_directory: can't get the size of the library");
    case LibraryVerdict::too_large:
        fatal("Directory has " + std::to_string(load.entry0.length) + " blocks, more than the " +
              std::to_string(MAX_DIRECTORY_BLOCKS) + " that MOX can hold");
    case LibraryVerdict::not_a_library:
    case LibraryVerdict::cut_short:
        fatal("Can't read directory - is it a library?");
    }
    // Callers may go on reading or writing behind the directory.
    int64_t end = int64_t(library.directory.slot_count()) * ENTRY_SIZE;
    if (plat_seek(library.handle, end, SEEK_FROM_START) != end) fatal("read_directory: seek error");
}

void write_directory(const DirectoryImage& image, int handle, const char* consequence) {
    unsigned char bytes[MAX_SLOTS * ENTRY_SIZE];
    encode_directory(image, bytes);
    long size = long(image.slot_count()) * ENTRY_SIZE;
    if (plat_seek(handle, 0, SEEK_FROM_START) != 0 ||
        plat_write(handle, bytes, std::size_t(size)) != size)
        fatal(std::string("Can't write directory - ") + consequence);
}

void write_directory(Library& library) {
    write_directory(library.directory, library.handle);
}

void stamp_directory_change(DirectoryImage& image) {
    uint8_t* reserved = image.entry[0].reserved;
    if (!image.stamped || stamp_u16(reserved, STAMP_CHANGE_DATE) == 0) return;
    civil_time now;
    if (!plat_local_now(now)) fatal("can't read the time of day");
    uint16_t day = day_number(now);
    // A clock before 1978 or past the range has no date to give.
    if (day == 0) return;
    set_stamp_u16(reserved, STAMP_CHANGE_DATE, day);
    set_stamp_u16(reserved, STAMP_CHANGE_TIME, packed_time(now));
}
