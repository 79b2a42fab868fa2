/*
 * Builds library images as byte strings and takes them apart again, with no state kept between
 * calls. Directory entries are serialised to 32 bytes, four to a 128-byte block, and member data
 * follows in whole blocks. The stamp and checksum helpers then patch or check fixed offsets in
 * that image, so they rely on this layout. Any edit to the directory has to come before its CRC is
 * computed, since the CRC covers those bytes.
 */
#include "support/lbr.h"

std::string fcb(const std::string& name, const std::string& ext) {
    // Longer names are cut to 8 and 3 characters before padding, so the result is 11 bytes
    // whatever the input.
    std::string n = name.substr(0, 8), e = ext.substr(0, 3);
    n.resize(8, ' ');
    e.resize(3, ' ');
    return n + e;
}

namespace {

// Forcing both strings to size makes the entry exactly 1 + 11 + 2 + 2 + 16 = 32 bytes; the slot *
// 32 offsets used elsewhere depend on that.
void put_entry(std::string& out, const test_entry& e) {
    std::string stored = e.stored;
    stored.resize(11, ' ');
    std::string reserved = e.reserved;
    reserved.resize(16, '\0');
    out += char(e.status);
    out += stored;
    out += char(e.index & 0xFF);
    out += char(e.index >> 8);
    out += char(e.length & 0xFF);
    out += char(e.length >> 8);
    out += reserved;
}

} // namespace

std::string lay_out_directory(int slots, const std::vector<test_entry>& entries,
                              bool entry0_given) {
    std::string out;
    std::vector<test_entry> all;
    if (!entry0_given) {
        test_entry zero;
        zero.status = 0;
        // The length counts 128-byte blocks of four slots: 8 slots give 2. The division rounds
        // down, so `slots` should be a multiple of 4.
        zero.length = uint16_t(slots / 4);
        all.push_back(zero);
    }
    all.insert(all.end(), entries.begin(), entries.end());
    while (int(all.size()) < slots) all.push_back(test_entry{});
    // Entries beyond `slots` are dropped without notice.
    for (int i = 0; i < slots; ++i) put_entry(out, all[std::size_t(i)]);
    return out;
}

// 300 bytes grow to 384, with 84 of fill; empty data and exact multiples of 128 gain nothing.
std::string padded(const std::string& data) {
    std::string p = data;
    while (p.size() % 128) p += '\x1a';
    return p;
}

std::string filled_blocks(char fill, std::size_t count) {
    return std::string(count * 128, fill);
}

std::string varied_bytes(uint32_t seed, std::size_t size, uint32_t salt) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + salt;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        // Takes bits 23 to 30, because the low bits of such a generator repeat after short
        // periods.
        c = char(x >> 23);
    }
    return s;
}

std::string pack_library(int slots, const std::vector<test_member>& members) {
    std::vector<test_entry> entries;
    std::string data;
    // The first member starts right behind the directory: block 1 for 4 slots.
    uint16_t block = uint16_t(slots / 4);
    for (const test_member& m : members) {
        test_entry e;
        e.status = 0;
        e.stored = m.stored;
        e.index = block;
        std::string p = padded(m.data);
        e.length = uint16_t(p.size() / 128);
        block = uint16_t(block + e.length);
        data += p;
        entries.push_back(e);
    }
    return lay_out_directory(slots, entries) + data;
}

std::string with_status(std::string lib, const std::vector<int>& slots, uint8_t status) {
    for (int s : slots) lib[std::size_t(s) * 32] = char(status);
    return lib;
}

std::string reserved_of(const test_stamps& s) {
    return le16(s.crc) + le16(s.created) + le16(s.changed) + le16(s.create_time) +
           le16(s.change_time) + char(s.pad) + std::string(5, '\0');
}

void set_stamps(std::string& lib, int slot, const test_stamps& s) {
    lib.replace(std::size_t(slot) * 32 + 16, 16, reserved_of(s));
}

unsigned directory_crc_of(const std::string& lib, std::size_t bytes) {
    std::string dir = lib.substr(0, bytes);
    // Only the local copy is zeroed; the size check keeps a cut-off directory from being indexed
    // past its end.
    if (dir.size() >= 18) dir[16] = dir[17] = '\0';
    return crc16(dir);
}

unsigned directory_crc_of(const std::string& lib) {
    return directory_crc_of(lib, std::size_t(u16(lib, 14)) * 128);
}

bool holds_directory_crc(const std::string& lib) {
    return u16(lib, 16) != 0 && u16(lib, 16) == directory_crc_of(lib);
}

std::string stamped_like(std::string lib, const std::string& now) {
    if (u16(lib, 20) != 0) {
        lib.replace(20, 2, now, 20, 2);
        lib.replace(24, 2, now, 24, 2);
    }
    // Comes last because the CRC covers the date and time just copied.
    return with_directory_crc(lib);
}

std::string with_directory_crc(std::string lib) {
    unsigned crc = directory_crc_of(lib);
    lib[16] = char(crc & 0xFF);
    lib[17] = char(crc >> 8);
    return lib;
}

unsigned u16(const std::string& bytes, std::size_t at) {
    // Without the uint8_t casts, a byte such as 0xFE could sign-extend and spoil the upper bits.
    return unsigned(uint8_t(bytes[at])) | unsigned(uint8_t(bytes[at + 1])) << 8;
}

std::string le16(unsigned value) {
    return std::string{char(value & 0xFF), char(value >> 8 & 0xFF)};
}

std::vector<read_slot> slots_of(const std::string& lib) {
    std::vector<read_slot> slots;
    std::size_t count = lib.size() < 16 ? 0 : 4 * std::size_t(u16(lib, 14));
    // Stops before a slot that the file holds only in part.
    for (std::size_t i = 0; i < count && (i + 1) * 32 <= lib.size(); ++i) {
        std::size_t at = i * 32;
        slots.push_back({int(i), uint8_t(lib[at]), lib.substr(at + 1, 11), u16(lib, at + 12),
                         u16(lib, at + 14), lib.substr(at + 16, 16)});
    }
    return slots;
}

std::vector<read_slot> active_slots_of(const std::string& lib) {
    std::vector<read_slot> active;
    for (const read_slot& s : slots_of(lib))
        if (s.slot > 0 && s.status == 0) active.push_back(s);
    return active;
}

std::string blocks_of(const std::string& lib, unsigned index, unsigned length) {
    std::size_t start = std::size_t(index) * 128;
    // substr throws when the start lies past the end, so that case returns early; a short tail it
    // clips by itself.
    if (start >= lib.size()) return "";
    return lib.substr(start, std::size_t(length) * 128);
}

unsigned crc16(const std::string& data) {
    unsigned crc = 0;
    for (char ch : data) {
        crc ^= unsigned(uint8_t(ch)) << 8;
        // Bits shifted above 15 don't affect the 0x8000 test and are masked off after each byte. A
        // single byte 0x01 gives 0x1021.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
        crc &= 0xFFFF;
    }
    return crc;
}

bool mox_reads(const std::string& lib, std::vector<read_slot>& slots) {
    slots.clear();
    // Ensures that the length field at offset 14 can be read.
    if (lib.size() < 32) return false;
    unsigned blocks = u16(lib, 14);
    if (blocks < 1 || blocks > 64 || lib.size() < blocks * 128u) return false;
    slots = slots_of(lib);
    return true;
}

std::string display_of(const std::string& stored) {
    std::string d;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    // The dot is added even for a blank extension, so README gives "readme.".
    for (int i = 0; i < 8 && stored[std::size_t(i)] != ' '; ++i) d += lower(stored[std::size_t(i)]);
    d += '.';
    for (int i = 8; i < 11 && stored[std::size_t(i)] != ' '; ++i)
        d += lower(stored[std::size_t(i)]);
    return d;
}

namespace {

// The width of Digest sets the wraparound, and the uint8_t cast gives strings and unsigned char
// vectors the same digest.
template <class Bytes, class Digest> Digest fnv1a(const Bytes& bytes, Digest basis, Digest prime) {
    Digest h = basis;
    for (auto b : bytes) h = (h ^ uint8_t(b)) * prime;
    return h;
}

} // namespace

uint32_t fnv1a_32(const std::string& bytes) {
    return fnv1a(bytes, 2166136261u, 16777619u);
}

uint32_t fnv1a_32(const std::vector<unsigned char>& bytes) {
    return fnv1a(bytes, 2166136261u, 16777619u);
}

uint64_t fnv1a_64(const std::vector<unsigned char>& bytes) {
    return fnv1a(bytes, 14695981039346656037ull, 1099511628211ull);
}

std::string entries_on_one_extent(int slots, int count, const std::string& data, unsigned crc) {
    // Rounds up to whole blocks, so 6 slots become 8 and entry 0's length matches the bytes laid
    // out.
    int directory_blocks = (slots + 3) / 4;
    std::vector<test_entry> entries;
    unsigned blocks = unsigned((data.size() + 127) / 128);
    for (int i = 0; i < count; ++i) {
        test_entry e;
        e.status = 0;
        std::string base = std::to_string(i);
        base.insert(base.begin(), 'M');
        e.stored = fcb(base, "DAT");
        e.index = uint16_t(directory_blocks);
        e.length = uint16_t(blocks);
        e.reserved = le16(crc) + std::string(14, '\0');
        entries.push_back(e);
    }
    return lay_out_directory(directory_blocks * 4, entries) + padded(data);
}
