// Libraries as bytes, for the tests and the fuzz target alike: laid out
// entry by entry, read back, their checksums, and what mox makes of them,
// written apart from mox's own code so that each checks the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The 11 stored characters of a member: name and extension, blank padded,
// taken as given (no case change).
std::string fcb(const std::string& name, const std::string& ext = "");

// One directory slot, exactly as it is to appear in the file.
struct test_entry {
    uint8_t status = 0xFF;
    std::string stored = std::string(11, ' ');
    uint16_t index = 0;
    uint16_t length = 0;
    std::string reserved = std::string(16, '\0');
};

// The directory bytes: entry 0 (active, blank, length = slots / 4) followed
// by the given entries and unused blank slots up to `slots`. Entries may
// replace entry 0 by giving `slots` entries starting with it (entry0 = true).
std::string lay_out_directory(int slots, const std::vector<test_entry>& entries,
                              bool entry0_given = false);

// A well-formed library: members stored one behind the other after the
// directory, each filled up to whole blocks with 0x1A.
struct test_member {
    std::string stored;
    std::string data;
};
std::string pack_library(int slots, const std::vector<test_member>& members);
// The library with the status byte of each of `slots` set to `status`.
std::string with_status(std::string lib, const std::vector<int>& slots, uint8_t status = 0xFE);

// The 16 reserved bytes of an entry as stamping programs fill them: the
// CRC, the creation and change dates and times, the pad count, and five
// bytes left zero.
struct test_stamps {
    unsigned crc = 0, created = 0, changed = 0, create_time = 0, change_time = 0, pad = 0;
};
std::string reserved_of(const test_stamps& s);
// Gives the entry of `slot` (1 = the first after entry 0) these reserved bytes.
void set_stamps(std::string& lib, int slot, const test_stamps& s);
// The blocks of a member's data as pack_library stores them.
std::string padded(const std::string& data);
// `count` blocks of the byte `fill`.
std::string filled_blocks(char fill, std::size_t count = 1);
// Bytes that differ from block to block, so that data shifted or mixed up
// with another member's cannot compare equal; each (seed, salt) gives its own.
std::string varied_bytes(uint32_t seed, std::size_t size, uint32_t salt);

// `count` entries named M0.DAT, M1.DAT, ... that all hold the same blocks:
// `data`, stored once behind a directory of `slots` (none for "": members
// of no block).
std::string entries_on_one_extent(int slots, int count, const std::string& data, unsigned crc = 0);

// A directory slot read back from library bytes.
struct read_slot {
    int slot;
    uint8_t status;
    std::string stored; // 11 bytes
    unsigned index, length;
    std::string reserved; // 16 bytes
};
// The slots that entry 0 gives, as far as the bytes reach.
std::vector<read_slot> slots_of(const std::string& lib);
// Those of them that hold a member (active, entry 0 left out).
std::vector<read_slot> active_slots_of(const std::string& lib);
// A little-endian 16-bit field.
unsigned u16(const std::string& bytes, std::size_t at);
// The two bytes of a little-endian 16-bit field: the low 16 bits of `value`.
std::string le16(unsigned value);
// What the library holds of `length` blocks from block `index`: shorter when
// the file ends first.
std::string blocks_of(const std::string& lib, unsigned index, unsigned length);
// CRC-16 with polynomial 0x1021 and initial value 0: the checksum that other
// programs keep in bytes 16 and 17 of an entry.
unsigned crc16(const std::string& data);
// The CRC of the directory that entry 0 gives (as far as the bytes reach),
// taken with entry 0's own CRC field counted as zero.
unsigned directory_crc_of(const std::string& lib);
// The library with that CRC stored in entry 0: a directory that is right
// by the checks of other programs.
std::string with_directory_crc(std::string lib);
// The directory as mox reads it: entry 0 gives 1 to 64 blocks, all of them
// in the file; false, with no slots, when mox refuses the file.
bool mox_reads(const std::string& lib, std::vector<read_slot>& slots);
// The display form of 11 stored characters: each field up to its first
// blank, lower case, joined by a '.'.
std::string display_of(const std::string& stored);
// The CRC of the first `bytes` bytes of the library, entry 0's own CRC
// field counted as zero.
unsigned directory_crc_of(const std::string& lib, std::size_t bytes);
// Whether entry 0 holds the right CRC of the directory that it gives (a
// zero field holds none).
bool holds_directory_crc(const std::string& lib);
// What a change by mox leaves of `lib` where its directory CRC was right:
// entry 0 with the change date and time of `now` where it keeps a change
// date, and the CRC of the directory made right.
std::string stamped_like(std::string lib, const std::string& now);

// FNV-1a digests, for decoded data checked against digests recorded before.
uint32_t fnv1a_32(const std::string& bytes);
uint32_t fnv1a_32(const std::vector<unsigned char>& bytes);
uint64_t fnv1a_64(const std::vector<unsigned char>& bytes);
