// Loading and storing the directory. The entry layout on disk is fixed
// little-endian; the in-memory entries are converted field by field so the
// host's byte order and padding never matter.
#include <cstring>

#include "../platform/platform.h"
#include "library.h"

DirectoryImage directory;

namespace {

void decode(const unsigned char* p, DirectoryEntry& e) {
    e.status = p[0];
    std::memcpy(e.name, p + 1, 8);
    std::memcpy(e.ext, p + 9, 3);
    e.index = uint16_t(p[12] | p[13] << 8);
    e.length = uint16_t(p[14] | p[15] << 8);
    std::memcpy(e.reserved, p + 16, 16);
}

void encode(const DirectoryEntry& e, unsigned char* p) {
    p[0] = e.status;
    std::memcpy(p + 1, e.name, 8);
    std::memcpy(p + 9, e.ext, 3);
    p[12] = uint8_t(e.index);
    p[13] = uint8_t(e.index >> 8);
    p[14] = uint8_t(e.length);
    p[15] = uint8_t(e.length >> 8);
    std::memcpy(p + 16, e.reserved, 16);
}

} // namespace

void read_directory(int handle) {
    unsigned char bytes[MAX_SLOTS * ENTRY_SIZE];
    plat_seek(handle, 0, SEEK_FROM_START);
    if (plat_read(handle, bytes, ENTRY_SIZE) != ENTRY_SIZE) fatal("No directory\n");
    decode(bytes, directory.entry[0]);
    int blocks = directory.entry[0].length;
    // The image holds 64 blocks; a larger or empty directory is no library.
    if (blocks < 1 || blocks > MAX_DIRECTORY_BLOCKS)
        fatal("Can't read directory - is it a library?");
    directory.slot_count = 4 * blocks;
    long rest = long(directory.slot_count - 1) * ENTRY_SIZE;
    if (plat_read(handle, bytes + ENTRY_SIZE, std::size_t(rest)) != rest)
        fatal("Can't read directory - is it a library?");
    for (int i = 1; i < directory.slot_count; ++i)
        decode(bytes + i * ENTRY_SIZE, directory.entry[i]);
}

void write_directory(int handle) {
    unsigned char bytes[MAX_SLOTS * ENTRY_SIZE];
    for (int i = 0; i < directory.slot_count; ++i)
        encode(directory.entry[i], bytes + i * ENTRY_SIZE);
    long size = long(directory.slot_count) * ENTRY_SIZE;
    if (plat_seek(handle, 0, SEEK_FROM_START) != 0 ||
        plat_write(handle, bytes, std::size_t(size)) != size)
        fatal("Can't write directory - library may be botched");
}

void reset_directory() {
    directory = DirectoryImage{};
}
