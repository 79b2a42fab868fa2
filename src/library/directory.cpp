// Loading and storing the directory. The entry layout on disk is fixed
// little-endian; the in-memory entries are converted field by field so the
// host's byte order and padding never matter.
#include <cstring>

#include "../platform/platform.h"
#include "library.h"
#include "stamps.h"

DirectoryImage directory;

void decode_entry(const unsigned char* p, DirectoryEntry& e) {
    e.status = p[0];
    std::memcpy(e.name, p + 1, 8);
    std::memcpy(e.ext, p + 9, 3);
    e.index = uint16_t(p[12] | p[13] << 8);
    e.length = uint16_t(p[14] | p[15] << 8);
    std::memcpy(e.reserved, p + 16, 16);
}

void encode_entry(const DirectoryEntry& e, unsigned char* p) {
    p[0] = e.status;
    std::memcpy(p + 1, e.name, 8);
    std::memcpy(p + 9, e.ext, 3);
    p[12] = uint8_t(e.index);
    p[13] = uint8_t(e.index >> 8);
    p[14] = uint8_t(e.length);
    p[15] = uint8_t(e.length >> 8);
    std::memcpy(p + 16, e.reserved, 16);
}

void read_directory(int handle) {
    unsigned char bytes[MAX_SLOTS * ENTRY_SIZE];
    directory.stamped = false;
    // One read asks for the largest directory that MOX can hold; its first
    // entry says how much of it counts, and only a read that stopped short
    // of that is followed by another.
    long n = plat_read_at_once(handle, bytes, sizeof bytes, 0);
    auto holds = [&](long need) {
        if (n >= 0 && n < need) {
            long more = plat_read_at(handle, bytes + n, std::size_t(need - n), n);
            n = more < 0 ? -1 : n + more;
        }
        return n >= need;
    };
    if (!holds(ENTRY_SIZE)) fatal("No directory\n");
    decode_entry(bytes, directory.entry[0]);
    int blocks = directory.entry[0].length;
    if (blocks < 1) fatal("Can't read directory - is it a library?");
    // A file that holds all of a directory larger than the image is a
    // library all the same, only one too large for MOX; a shorter one is
    // taken for no library, as when a smaller directory is cut short.
    if (blocks > MAX_DIRECTORY_BLOCKS) {
        int64_t size = plat_file_size(handle);
        if (size < 0) fatal("read_directory: can't get the size of the library");
        if (size < int64_t(blocks) * BLOCK_SIZE) fatal("Can't read directory - is it a library?");
        fatal("Directory has " + std::to_string(blocks) + " blocks, more than the " +
              std::to_string(MAX_DIRECTORY_BLOCKS) + " that MOX can hold");
    }
    directory.slot_count = 4 * blocks;
    if (!holds(long(directory.slot_count) * ENTRY_SIZE))
        fatal("Can't read directory - is it a library?");
    for (int i = 1; i < directory.slot_count; ++i)
        decode_entry(bytes + i * ENTRY_SIZE, directory.entry[i]);
    uint16_t crc = stamp_u16(directory.entry[0].reserved, STAMP_CRC);
    directory.stamped =
        crc != 0 && directory_crc(bytes, std::size_t(directory.slot_count) * ENTRY_SIZE) == crc;
    // Callers may go on reading or writing behind the directory.
    if (plat_seek(handle, int64_t(blocks) * BLOCK_SIZE, SEEK_FROM_START) !=
        int64_t(blocks) * BLOCK_SIZE)
        fatal("read_directory: seek error");
}

void write_directory(int handle, const char* consequence) {
    unsigned char bytes[MAX_SLOTS * ENTRY_SIZE];
    for (int i = 0; i < directory.slot_count; ++i)
        encode_entry(directory.entry[i], bytes + i * ENTRY_SIZE);
    long size = long(directory.slot_count) * ENTRY_SIZE;
    if (directory.stamped) {
        uint8_t* reserved = directory.entry[0].reserved;
        set_stamp_u16(reserved, STAMP_CRC, directory_crc(bytes, std::size_t(size)));
        std::memcpy(bytes + STAMP_OFFSET, reserved, 2);
    }
    if (plat_seek(handle, 0, SEEK_FROM_START) != 0 ||
        plat_write(handle, bytes, std::size_t(size)) != size)
        fatal(std::string("Can't write directory - ") + consequence);
}

void reset_directory() {
    directory = DirectoryImage{};
}

void stamp_member(DirectoryEntry& e, const copy_sums& sums, const civil_time& changed) {
    uint16_t day = day_number(changed);
    // No date, no time: a time alone would describe no moment.
    uint16_t time = day ? packed_time(changed) : 0;
    set_stamp_u16(e.reserved, STAMP_CRC, sums.crc);
    set_stamp_u16(e.reserved, STAMP_CREATE_DATE, day);
    set_stamp_u16(e.reserved, STAMP_CHANGE_DATE, day);
    set_stamp_u16(e.reserved, STAMP_CREATE_TIME, time);
    set_stamp_u16(e.reserved, STAMP_CHANGE_TIME, time);
    e.reserved[STAMP_PAD_COUNT] = sums.pad;
}

void stamp_directory_change() {
    uint8_t* reserved = directory.entry[0].reserved;
    if (!directory.stamped || stamp_u16(reserved, STAMP_CHANGE_DATE) == 0) return;
    civil_time now;
    if (!plat_local_now(now)) fatal("can't read the time of day");
    uint16_t day = day_number(now);
    // A clock before 1978 or past the range has no date to give.
    if (day == 0) return;
    set_stamp_u16(reserved, STAMP_CHANGE_DATE, day);
    set_stamp_u16(reserved, STAMP_CHANGE_TIME, packed_time(now));
}
