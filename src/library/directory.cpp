// Loading and storing the directory. The entry layout on disk is fixed
// little-endian; the in-memory entries are converted field by field so the
// host's byte order and padding never matter.
#include <algorithm>
#include <cstring>

#include "../platform/byte_order.h"
#include "../platform/platform.h"
#include "library.h"
#include "stamps.h"

namespace {

// One 32-byte entry as the file holds it, field by field, and back.
void decode_entry(const unsigned char* p, DirectoryEntry& e) {
    e.status = p[0];
    std::memcpy(e.name, p + 1, 8);
    std::memcpy(e.ext, p + 9, 3);
    e.index = le16(p + 12);
    e.length = le16(p + 14);
    std::memcpy(e.reserved, p + 16, 16);
}

void encode_entry(const DirectoryEntry& e, unsigned char* p) {
    p[0] = e.status;
    std::memcpy(p + 1, e.name, 8);
    std::memcpy(p + 9, e.ext, 3);
    put_le16(p + 12, e.index);
    put_le16(p + 14, e.length);
    std::memcpy(p + 16, e.reserved, 16);
}

} // namespace

bool entry0_blank(const DirectoryEntry& zero) {
    bool blank = true;
    for (char c : zero.name) blank = blank && c == ' ';
    for (char c : zero.ext) blank = blank && c == ' ';
    return blank;
}

bool entry0_in_format(const DirectoryEntry& zero) {
    return zero.status == ACTIVE && entry0_blank(zero) && zero.index == 0;
}

// Entry 0 decides whether a file is a library at all: by the strict rules
// active, a blank name and index 0, and by every rule a length of at least
// one block that the file holds.
LibraryVerdict check_library(const DirectoryEntry& zero, std::size_t have, int64_t file_size,
                             const LibraryRules& rules) {
    if (have < std::size_t(ENTRY_SIZE)) return LibraryVerdict::too_short;
    bool entry0 = !rules.strict_entry0 || entry0_in_format(zero);
    if (!entry0 || zero.length < 1) return LibraryVerdict::not_a_library;
    if (file_size < int64_t(zero.length) * BLOCK_SIZE) return LibraryVerdict::cut_short;
    if (zero.length > rules.max_directory_blocks) return LibraryVerdict::too_large;
    return LibraryVerdict::library;
}

std::string library_file_name(const std::string& typed) {
    std::size_t last = plat_directory_length(typed);
    return typed.find('.', last) == std::string::npos ? typed + ".lbr" : typed;
}

DirectoryLoad load_directory(Library& library, const LibraryRules& rules) {
    DirectoryImage& image = library.directory;
    int handle = library.handle;
    image = DirectoryImage{};
    library.directory_read = false;
    // One read asks for the largest directory that MOX can hold; its first
    // entry says how much of it counts, and only a read that stopped short
    // of that is followed by another. A larger directory, where the rules
    // allow one, goes on in memory of its own.
    unsigned char first[MAX_SLOTS * ENTRY_SIZE];
    std::vector<unsigned char> larger;
    unsigned char* bytes = first;
    long n = plat_read_at_once(handle, first, sizeof first, 0);
    auto holds = [&](long need) {
        if (n >= 0 && n < need) {
            long more = plat_read_at(handle, bytes + n, std::size_t(need - n), n);
            n = more < 0 ? -1 : n + more;
        }
        return n >= need;
    };
    DirectoryLoad load{LibraryVerdict::too_short, {}};
    if (!holds(ENTRY_SIZE)) {
        load.read_failed = n < 0;
        return load;
    }
    DirectoryEntry& zero = load.entry0;
    decode_entry(bytes, zero);
    int blocks = zero.length;
    int64_t need = int64_t(blocks) * BLOCK_SIZE;
    // What the file holds as far as it matters: a directory that the rules
    // allow is there when the reads bring it whole; only of a larger one is
    // the size asked, to tell a library too large from no library.
    int64_t size = 0;
    if (blocks > rules.max_directory_blocks) {
        size = plat_file_size(handle);
        load.verdict = LibraryVerdict::no_size;
        if (size < 0) return load;
    } else if (blocks >= 1) {
        if (need > int64_t(sizeof first)) {
            larger.assign(first, first + std::max(n, 0L));
            larger.resize(std::size_t(need));
            bytes = larger.data();
        }
        size = holds(long(need)) ? need : 0;
    }
    load.verdict = check_library(zero, ENTRY_SIZE, size, rules);
    load.read_failed = n < 0;
    if (load.verdict != LibraryVerdict::library) return load;
    image.entry.resize(std::size_t(4 * blocks));
    for (int i = 0; i < image.slot_count(); ++i)
        decode_entry(bytes + i * ENTRY_SIZE, image.entry[std::size_t(i)]);
    uint16_t crc = stamp_u16(zero.reserved, STAMP_CRC);
    image.stamped = crc != 0 && directory_crc(bytes, std::size_t(need)) == crc;
    library.directory_read = true;
    return load;
}

void encode_directory(const DirectoryImage& image, unsigned char* bytes, bool sum) {
    for (int i = 0; i < image.slot_count(); ++i)
        encode_entry(image.entry[std::size_t(i)], bytes + i * ENTRY_SIZE);
    std::size_t size = std::size_t(image.slot_count()) * ENTRY_SIZE;
    if (sum && image.stamped) {
        // The CRC is of the bytes written, its own field counted as zero.
        set_stamp_u16(bytes + STAMP_OFFSET, STAMP_CRC, directory_crc(bytes, size));
    }
}

namespace {

// Creation and change both at `when`.
void stamp_dates(uint8_t* reserved, const civil_time& when) {
    uint16_t day = day_number(when);
    // No date, no time: a time alone would describe no moment.
    uint16_t time = day ? packed_time(when) : 0;
    set_stamp_u16(reserved, STAMP_CREATE_DATE, day);
    set_stamp_u16(reserved, STAMP_CHANGE_DATE, day);
    set_stamp_u16(reserved, STAMP_CREATE_TIME, time);
    set_stamp_u16(reserved, STAMP_CHANGE_TIME, time);
}

} // namespace

void stamp_member(DirectoryEntry& e, const CopySums& sums, const civil_time& changed) {
    set_stamp_u16(e.reserved, STAMP_CRC, sums.crc);
    stamp_dates(e.reserved, changed);
    e.reserved[STAMP_PAD_COUNT] = sums.pad;
}

void stamp_directory_dates(DirectoryImage& image, const civil_time& made) {
    stamp_dates(image.entry[0].reserved, made);
}
