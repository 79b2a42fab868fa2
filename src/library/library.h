// The library file: its directory, member names, new directories and the
// block copies between files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "../platform/platform.h"
#include "../run/run.h"

// A directory has at most 64 blocks of 4 entries.
constexpr int MAX_SLOTS = 256;
constexpr int BLOCK_SIZE = 128;
constexpr int ENTRY_SIZE = 32;
constexpr int MAX_DIRECTORY_BLOCKS = MAX_SLOTS / 4;
constexpr uint8_t ACTIVE = 0x00;
constexpr uint8_t DELETED = 0xFE;
constexpr uint8_t UNUSED = 0xFF;
// Fill of a member's partial last block, the end-of-text mark.
constexpr char CTRL_Z = 0x1A;

struct DirectoryEntry {
    uint8_t status;
    char name[8];
    char ext[3];
    uint16_t index;
    uint16_t length;
    uint8_t reserved[16];
};
// The directory of the library that the run works on, as read or built:
// the first slot_count entries are the library's.
struct DirectoryImage {
    std::array<DirectoryEntry, MAX_SLOTS> entry;
    int slot_count;
    // Entry 0 held a right CRC of the directory when it was read: only then
    // does every directory written carry the right CRC for what it writes,
    // and what MOX writes into the library carry stamps. Any other library
    // keeps entry 0's bytes as they are: a CRC is never invented.
    bool stamped;
};
extern DirectoryImage directory;

// One 32-byte entry as the file holds it, field by field, and back.
void decode_entry(const unsigned char* bytes, DirectoryEntry& entry);
void encode_entry(const DirectoryEntry& entry, unsigned char* bytes);

void read_directory(int handle);
// A directory that cannot be written ends the run with "Can't write
// directory - " and what that means for the library: by default that it may
// be botched; for a temporary library that replaces the old one only once
// whole, that the old one was not updated.
constexpr const char* MAY_BE_BOTCHED = "library may be botched";
constexpr const char* NOT_UPDATED = "library not updated";
void write_directory(int handle, const char* consequence = MAY_BE_BOTCHED);
// Back to an empty image, as before any run.
void reset_directory();

// What fcopy learned of the blocks it wrote: the stamps of a member.
struct copy_sums {
    uint16_t crc; // of the whole blocks, fill included
    uint8_t pad;  // fill bytes that end the last block
};
// In a stamped library: a member's CRC, pad count and dates, the creation
// and the change both at `changed`.
void stamp_member(DirectoryEntry& e, const copy_sums& sums, const civil_time& changed);
// In a stamped library whose entry 0 keeps a change date: that date and time
// become now. Ends the run when the host cannot tell the time.
void stamp_directory_change();

// Drive or path prefix (kept as typed) followed by the 11 stored characters;
// ends the run on an invalid name.
std::string cvt_to_fcb(const std::string& text);
// The same in two parts: the length of the prefix, and the 11 characters
// in `stored`.
std::size_t cvt_to_fcb(const std::string& text, char stored[11]);
// The same without a prefix and without ending the run: false when the text
// has no stored form.
bool stored_form(std::string_view text, char out[11]);
// The display name of 11 stored characters. It may hold NUL bytes taken
// from a stored name; text for the console stops at the first one, as a C
// string would.
std::string cvt_from_fcb(const char* stored);
// The same into `display` as a C string (which ends at a NUL that a stored
// name holds); its length.
std::size_t cvt_from_fcb(const char* stored, char display[13]);
// The display form of a stored form with its prefix: the prefix as it is.
std::string display_form(const std::string& prefixed);
std::string display_form(std::string_view prefix, const char* stored);
// Whether 11 stored characters, shown again, give back the name; a trailing
// '.' of the shown form (an empty extension) does not count.
bool shows_as(const char* stored, std::string_view name);
// Whether a typed name in lower case is its own display form, so that its
// stored form need not be made to find it: up to 8 characters, a '.' and
// 1 to 3 more, none of them a '.', a blank, a wildcard, a path separator
// or a drive's ':', and no letter that upper case would change back.
bool is_display_form(std::string_view lowered);
// Names are lower case where they are shown and compared; only ASCII
// letters have a case here, whatever the host's locale says.
char ascii_lower(char c);
std::string ascii_lowered(std::string text);
// "readme." and "readme" are one name: the dot of an empty extension goes.
std::string_view without_trailing_dot(std::string_view name);
// Length of a typed name's prefix: a directory path up to its last '/',
// then a drive up to the first ':' behind it.
std::size_t name_prefix_length(const std::string& text);

// The file name for a member's display name: a byte that cannot stand in a
// plain file name on this host becomes '_'. Member names come from the
// library file, outside input.
std::string safe_file_name(const std::string& display);
// Whether a safe name still names no plain file here (empty, ".", "..", a
// device), as the platform will use it: one trailing '.' goes.
bool names_no_plain_file(const std::string& safe);

void create_directory(int handle, const char* consequence = MAY_BE_BOTCHED);

// Copies `blocks` blocks from `from`, beginning at byte `start`, to the
// current position of `to`, or shows them on the console. Returns the
// number of whole blocks that the source held: less than asked when the
// library ends inside the member (whatever part of a block it still held
// has been copied too). The position of `from` is not to be relied on.
// `through`, when it lies beyond the member, is where the members that
// follow it in the file end: what the one buffer can hold of them is read
// with this one, and their copies are served from it while `from` stays
// the same handle and unchanged.
uint32_t acopy(int from, int64_t start, int to, uint32_t blocks, bool console, int64_t through = 0);
// Forgets what the buffer holds of a file: before its handle is closed or
// its bytes change, and between runs.
void forget_read_ahead();
// For each active slot of a directory, where the members that lie one
// behind the other in the file from that member's start end, small gaps
// between them (up to 4 KiB) read along: the `through` of acopy. With
// `chosen`, only the slots it marks are copied: the others are gaps.
using MemberRuns = std::array<int64_t, MAX_SLOTS>;
using ChosenSlots = std::array<bool, MAX_SLOTS>;
void member_runs(const DirectoryImage& image, MemberRuns& through,
                 const ChosenSlots* chosen = nullptr);
// Appends the whole of `from`, from its current position, to `to` in
// blocks, the last one filled up with CTRL_Z; returns the number of blocks
// written, and their sums when asked. `size` is the file's size when it is
// a regular file whose size was just looked at, or -1: then it is read to
// its end.
uint32_t fcopy(int from, int to, copy_sums* sums = nullptr, int64_t size = -1);
