// A new library's bytes, laid out in memory by the format's rules and the
// stamps that mox writes into a stamped library.
#include "new_library.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "library.h"
#include "stamps.h"

namespace {

// What a CP/M file name cannot hold: the command processor's delimiters and
// the wildcards, beyond blanks, control bytes and bytes with bit 7 set
// (which CP/M takes for attributes).
bool cpm_name_byte(unsigned char c) {
    return c > ' ' && c < 0x7F && !std::strchr("<>.,;:=?*[]|/\\", c);
}

// "" when a part of a name maps, else why not.
std::string part_problem(std::string_view part, std::size_t most, const char* which) {
    // Bytes are taken as unsigned, so one from 0x80 up prints as its two hex digits. Characters
    // are checked before the length: a part that breaks both rules is reported for its character.
    for (unsigned char c : part)
        if (!cpm_name_byte(c)) {
            char shown[32];
            if (c > ' ' && c < 0x7F)
                std::snprintf(shown, sizeof shown, "'%c'", c);
            else
                std::snprintf(shown, sizeof shown, "the byte 0x%02X", unsigned(c));
            return std::string(shown) + " in the " + which + ", which CP/M names cannot hold";
        }
    if (part.size() > most)
        return std::to_string(part.size()) + " characters in the " + which + ", more than " +
               std::to_string(most);
    return "";
}

// The part fits (part_problem said so); the bound keeps a copy within
// `size` all the same.
void fill_part(char* out, std::string_view part, std::size_t size) {
    std::memset(out, ' ', size);
    for (std::size_t i = 0; i < std::min(part.size(), size); ++i) {
        char c = part[i];
        // Only ASCII letters change, whatever the locale, so the same file name gives the same
        // stored bytes on every host.
        out[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
}

// Rounds up to whole blocks: 0 bytes take none, 1 byte takes one, and BLOCK_SIZE + 1 bytes take
// two.
std::size_t blocks_of(std::size_t bytes) {
    return (bytes + BLOCK_SIZE - 1) / BLOCK_SIZE;
}

} // namespace

// Splits at the last '.', checks both parts, and only then writes `stored`, which stays untouched
// when a reason is returned. "read.me" is stored as "READ", four blanks, "ME" and one blank.
std::string member_name_of(std::string_view file_name, char stored[11]) {
    std::size_t dot = file_name.rfind('.');
    std::string_view name = file_name.substr(0, dot);
    // Without a dot the extension must be set empty here: npos + 1 wraps to 0, and the whole name
    // would come back as the extension.
    std::string_view ext = dot == std::string_view::npos ? "" : file_name.substr(dot + 1);
    if (name.empty()) return "no name before the '.'";
    // The split was at the last dot, so "a.b.txt" leaves "a.b" as the name. This test goes ahead
    // of part_problem, which would refuse the dot as a mere bad character.
    if (name.find('.') != std::string_view::npos) return "more than one '.'";
    std::string why = part_problem(name, 8, "name");
    if (why.empty()) why = part_problem(ext, 3, "extension");
    if (!why.empty()) return why;
    fill_part(stored, name, 8);
    fill_part(stored + 8, ext, 3);
    return "";
}

std::string header_name_of(const char stored[11]) {
    std::string_view name(stored, 8), ext(stored + 8, 3);
    // A part that fills its field has no blank; find then gives npos and substr keeps all of it.
    name = name.substr(0, name.find(' '));
    ext = ext.substr(0, ext.find(' '));
    std::string text(name);
    if (!ext.empty()) text.append(".").append(ext);
    return text;
}

std::vector<unsigned char> cpm_text_of(const std::vector<unsigned char>& host) {
    std::vector<unsigned char> text;
    // Room for one added CR in 16 bytes and the closing 0x1A; text with shorter lines just makes
    // the vector grow.
    text.reserve(host.size() + host.size() / 16 + 1);
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (host[i] == '\n' && (i == 0 || host[i - 1] != '\r')) text.push_back('\r');
        text.push_back(host[i]);
    }
    // Empty host text becomes a single 0x1A, so its member takes one block rather than none.
    if (text.empty() || text.back() != CTRL_Z) text.push_back(CTRL_Z);
    return text;
}

int default_slot_count(std::size_t members) {
    std::size_t need = members + 1;
    // For 10 members, need is 11, the spare slots are max(4, 3) = 4, and 15 rounds up to 16. For
    // 40 members, 41 + 11 gives 52.
    std::size_t slots = need + std::max<std::size_t>(4, (need + 3) / 4);
    slots = (slots + 3) / 4 * 4;
    if (slots > std::size_t(MAX_SLOTS))
        slots = std::max<std::size_t>(MAX_SLOTS, (need + 3) / 4 * 4);
    return int(slots);
}

std::string layout_problem(const std::vector<new_member>& members, long slots) {
    if (slots < long(members.size()) + 1)
        return std::to_string(slots) + " slots hold " + std::to_string(std::max(slots - 1, 0L)) +
               " members (one slot is the directory's own), " + std::to_string(members.size()) +
               " given";
    if (slots > 4L * MAX_FORMAT_BLOCKS)
        return std::to_string(slots) + " slots, more than a directory holds (" +
               std::to_string(4L * MAX_FORMAT_BLOCKS) + ")";
    // The slot count is bounded by now, so the sum cannot overflow. Directory blocks count too,
    // since members are numbered from the file's start.
    std::size_t blocks = std::size_t(slots + 3) / 4;
    for (const new_member& m : members) blocks += blocks_of(m.size);
    // The last member must start at a block that 16 bits number.
    if (blocks > std::size_t(MAX_FORMAT_BLOCKS) + 1)
        return std::to_string(blocks) + " blocks, more than 16-bit block numbers reach (" +
               std::to_string(MAX_FORMAT_BLOCKS + 1) + ")";
    return "";
}

std::vector<unsigned char> lay_out_library(const std::vector<new_member>& members, int slots,
                                           const civil_time* made) {
    DirectoryImage image;
    int directory_blocks = (slots + 3) / 4;
    // Slots fill whole blocks, so asking for 5 gives 8 entries, the rest staying unused with blank
    // names.
    image.entry.resize(std::size_t(4 * directory_blocks));
    for (DirectoryEntry& e : image.entry) {
        e = DirectoryEntry{};
        e.status = UNUSED;
        std::memset(e.name, ' ', 8);
        std::memset(e.ext, ' ', 3);
    }
    DirectoryEntry& zero = image.entry[0];
    zero.status = ACTIVE;
    zero.length = uint16_t(directory_blocks);
    if (made) stamp_directory_dates(image, *made);
    image.stamped = true;

    std::size_t at = std::size_t(directory_blocks);
    for (const new_member& m : members) at += blocks_of(m.size);
    // Filling everything with 0x1A first pads each member's last block in advance. The buffer has
    // its final size here, so pointers into it stay valid.
    std::vector<unsigned char> bytes(at * BLOCK_SIZE, CTRL_Z);
    at = std::size_t(directory_blocks);
    for (std::size_t i = 0; i < members.size(); ++i) {
        const new_member& m = members[i];
        DirectoryEntry& e = image.entry[i + 1];
        e.status = ACTIVE;
        std::memcpy(e.name, m.stored, 8);
        std::memcpy(e.ext, m.stored + 8, 3);
        // An empty member's index means nothing, but must not wrap past the last block.
        e.index = uint16_t(std::min<std::size_t>(at, MAX_FORMAT_BLOCKS));
        std::size_t blocks = blocks_of(m.size);
        e.length = uint16_t(blocks);
        unsigned char* data = bytes.data() + at * BLOCK_SIZE;
        if (m.size > 0) std::copy(m.data, m.data + m.size, data);
        // The CRC covers the padding as well, so it must follow the copy. With 128-byte blocks,
        // 200 bytes take 2 blocks and give a pad count of 56.
        CopySums sums{member_crc(data, uint32_t(blocks)), uint8_t(blocks * BLOCK_SIZE - m.size)};
        stamp_member(e, sums, m.date);
        at += blocks;
    }
    // Encoded last, once each member's entry has its place, length and stamps; it goes over the
    // fill in the leading blocks.
    encode_directory(image, bytes.data());
    return bytes;
}
