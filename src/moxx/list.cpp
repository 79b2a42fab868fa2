// moxx list: a header line per library, then one line per member.
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "../platform/console.h"
#include "shared.h"

namespace {

struct Counts {
    unsigned active = 0, deleted = 0, unused = 0;
};

Counts count_slots(const LoadedLibrary& lib) {
    Counts c;
    for (std::size_t i = 1; i < slot_count(lib); ++i) {
        mox::SlotStatus status = mox::slot_status(lib.library, i);
        if (status == mox::SlotStatus::active)
            ++c.active;
        else if (status == mox::SlotStatus::unused)
            ++c.unused;
        else
            ++c.deleted;
    }
    return c;
}

bool listed(const MoxxState& run, const LoadedLibrary& lib, std::size_t slot) {
    mox::SlotStatus status = mox::slot_status(lib.library, slot);
    return status == mox::SlotStatus::active || (run.all && status != mox::SlotStatus::unused);
}

// A member line by hand, "%-12s %8lld %6u  %-19s  %-9s  %s", into a buffer
// of the line's own and then the listing in one piece: printf, or an append
// for each field, would cost more than all the rest of a listing.
char* put_padded(char* at, const char* text, std::size_t length, std::size_t width) {
    std::memcpy(at, text, length);
    at += length;
    for (; length < width; ++length) *at++ = ' ';
    return at;
}

// A name, an original name or a comment, its control bytes masked on a terminal.
char* put_shown(char* at, const std::string& text) {
    std::memcpy(at, text.data(), text.size());
    con_mask(at, text.size());
    return at + text.size();
}

char* put_text(char* at, const char* text) {
    std::size_t n = std::strlen(text);
    std::memcpy(at, text, n);
    return at + n;
}

// What a member gives when it is extracted: a plain member its bytes, a
// compressed one what it decodes to (within the library's bound on work).
struct MemberSize {
    mox::Decoding outcome = mox::Decoding::whole;
    uint64_t bytes = 0;
    std::string why; // of a member that did not decode
};

// The sizes of the members listed so far.
struct Totals {
    unsigned members = 0;
    uint64_t stored = 0;  // their exact sizes
    uint64_t decoded = 0; // what those whose size is known give
    unsigned not_decoded = 0;
};

MemberSize size_of(LoadedLibrary& lib, const mox::Entry& m, std::vector<unsigned char>& held) {
    MemberSize size;
    size.bytes = uint64_t(m.stored_size);
    if (!mox::decodable(m.method)) return size;
    const unsigned char* data = member_bytes(lib, m, held);
    if (!data) {
        size.outcome = mox::Decoding::unchecked;
        size.why = "the member could not be read";
        return size;
    }
    std::vector<unsigned char> out;
    mox::DecodeResult tried = mox::decode_within(lib.budget, data, m.in_file_bytes, out);
    size.outcome = tried.outcome;
    size.bytes = out.size();
    size.why = tried.outcome == mox::Decoding::unchecked
                   ? "the bound on work for the library is spent"
                   : tried.why;
    return size;
}

MemberSize listed_member(LoadedLibrary& lib, std::size_t slot, Totals& sum, mox::Entry& m) {
    std::vector<unsigned char> held;
    facts_into(lib, slot, true, &held, m);
    MemberSize size = size_of(lib, m, held);
    ++sum.members;
    sum.stored += uint64_t(m.stored_size);
    if (size.outcome == mox::Decoding::whole)
        sum.decoded += size.bytes;
    else
        ++sum.not_decoded;
    return size;
}

// The share of the decoded size that storing it saved, in whole percent,
// as zip's listings give it ("55%", "-12%" where it grew); "-" for nothing.
std::string ratio_text(uint64_t stored, uint64_t decoded) {
    if (decoded == 0) return "-";
    double saved = 100.0 * (double(decoded) - double(stored)) / double(decoded);
    return std::to_string(std::lround(saved)) + "%";
}

// `live`: the blocks that the live members hold, where deleted members are listed.
void put_member_line(std::string& out, LoadedLibrary& lib, std::size_t slot,
                     const mox::LiveBlocks& live, Totals& sum) {
    mox::Entry m;
    MemberSize size = listed_member(lib, slot, sum, m);
    // The fixed fields take at most 150 bytes; a header's name and comment
    // together end within HEADER_TEXT_LIMIT and a date stamp.
    char line[256 + mox::HEADER_TEXT_LIMIT];
    char* at = put_shown(line, m.name);
    at = put_padded(at, "", 0, m.name.size() < 12 ? 12 - m.name.size() : 0);
    *at++ = ' ';
    at = put_number(at, unsigned(m.stored_size), 8);
    *at++ = ' ';
    if (size.outcome == mox::Decoding::whole) {
        at = put_number(at, unsigned(size.bytes), 9);
        // A plain member, as most are, saved nothing: no ratio to work out.
        if (size.bytes == uint64_t(m.stored_size) && size.bytes > 0) {
            at = put_text(at, "    0%");
        } else {
            std::string ratio = ratio_text(uint64_t(m.stored_size), size.bytes);
            at = put_padded(at, " ", 1, ratio.size() < 5 ? 6 - ratio.size() : 1);
            at = put_text(at, ratio.c_str());
        }
    } else {
        const char* word = size.outcome == mox::Decoding::damaged ? "damaged" : "unchecked";
        at = put_padded(at, "", 0, 9 - std::strlen(word));
        at = put_text(at, word);
        at = put_text(at, "     -");
    }
    *at++ = ' ';
    at = put_number(at, m.blocks, 6);
    at = put_text(at, "  ");
    char date[ISO_DATE_SIZE];
    std::size_t length = put_iso_date(date, m);
    if (length == 0) date[length++] = '-';
    at = put_padded(at, date, length, 19);
    at = put_text(at, "  ");
    const char* crc = crc_state_name(m.crc);
    at = put_padded(at, crc, std::strlen(crc), 9);
    at = put_text(at, "  ");
    at = put_text(at, mox::kind_name(m.method));
    if (m.method != mox::Method::stored && m.method != mox::Method::squeezed && m.version > 0) {
        at = put_text(at, " v");
        *at++ = char('0' + m.version);
    }
    if (!m.decoded_name.empty()) {
        *at++ = ' ';
        at = put_shown(at, m.decoded_name);
    }
    if (!m.comment.empty()) {
        at = put_text(at, " [");
        at = put_shown(at, m.comment);
        *at++ = ']';
    }
    if (m.deleted)
        at = put_text(at, mox::why_not_whole(live, m).empty() ? " (deleted, whole)"
                                                              : " (deleted, not whole)");
    *at++ = '\n';
    out.append(line, std::size_t(at - line));
}

// A listing goes out as it is made, in pieces of about what the console
// takes in one write: a library of many members never stands whole in
// memory.
void write_in_pieces(std::string& out) {
    if (out.size() < (1 << 16)) return;
    con_write(out.data(), out.size());
    out.clear();
}

const char* plural(uint64_t n, const char* one, const char* more) {
    return n == 1 ? one : more;
}

// "8 members, 53888 bytes stored, 97664 bytes decoded: 45%", with how many
// did not decode in place of the ratio where any did not.
void say_totals(const Totals& sum) {
    std::string end;
    if (sum.not_decoded > 0)
        end = " (" + std::to_string(sum.not_decoded) +
              plural(sum.not_decoded, " member", " members") + " not decoded)";
    else if (sum.decoded > 0)
        end = ": " + ratio_text(sum.stored, sum.decoded);
    say("%u %s, %llu %s stored, %llu %s decoded%s", sum.members,
        plural(sum.members, "member", "members"), (unsigned long long)sum.stored,
        plural(sum.stored, "byte", "bytes"), (unsigned long long)sum.decoded,
        plural(sum.decoded, "byte", "bytes"), end.c_str());
}

void list_text(const MoxxState& run, LoadedLibrary& lib) {
    Counts c = count_slots(lib);
    unsigned blocks = mox::directory_blocks(lib.library);
    if (mox::standalone(lib.library))
        say("%s: a compressed file, not a library", name_of(lib));
    else
        say("%s: %u slots, %u active, %u deleted, %u unused; directory %u block%s, CRC %s",
            name_of(lib), unsigned(slot_count(lib)), c.active, c.deleted, c.unused, blocks,
            blocks == 1 ? "" : "s", crc_state_name(mox::directory_crc(lib.library).state));
    say("%-12s %8s %9s %5s %6s  %-19s  %-9s  %s", "name", "bytes", "decoded", "ratio", "blocks",
        "date", "crc", "kind");
    std::string lines;
    // A deleted member's facts, its CRC checked, tell whether it is whole.
    mox::LiveBlocks live = run.all ? mox::live_blocks_of(lib.library) : mox::LiveBlocks{};
    Totals sum;
    for (std::size_t i = 1; i < slot_count(lib); ++i) {
        if (!listed(run, lib, i)) continue;
        put_member_line(lines, lib, i, live, sum);
        write_in_pieces(lines);
    }
    con_write(lines.data(), lines.size());
    say_totals(sum);
}

nlohmann::json or_null(const std::string& text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

// Bytes of stored names that are no UTF-8 become U+FFFD rather than end the
// listing.
std::string json_text(const nlohmann::json& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One value of a pretty-printed object at `depth` (in steps of two spaces):
// its own lines after the first moved in to the depth.
void put_json(std::string& out, const nlohmann::json& value, int depth) {
    std::string text = json_text(value, 2);
    std::string indent(std::size_t(2 * depth), ' ');
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        out.append(text, from, end + 1 - from).append(indent);
    out.append(text, from, std::string::npos);
}

nlohmann::json member_json(LoadedLibrary& lib, std::size_t i, const mox::LiveBlocks& live,
                           Totals& sum) {
    mox::Entry m;
    MemberSize size = listed_member(lib, i, sum, m);
    bool known = size.outcome == mox::Decoding::whole;
    nlohmann::json member = {
        {"name", m.name},
        {"bytes", m.stored_size},
        {"decoded_bytes", known ? nlohmann::json(size.bytes) : nlohmann::json(nullptr)},
        {"ratio",
         known && size.bytes > 0
             ? nlohmann::json(std::lround(100.0 * (double(size.bytes) - double(m.stored_size)) /
                                          double(size.bytes)))
             : nlohmann::json(nullptr)},
        {"not_decoded", or_null(size.why)},
        {"blocks", m.blocks},
        {"index", m.index},
        {"date", or_null(iso_date(m))},
        {"crc", crc_state_name(m.crc)},
        {"kind", mox::kind_name(m.method)},
        {"version", m.version == 0 ? nlohmann::json(nullptr) : nlohmann::json(m.version)},
        {"original_name", or_null(m.decoded_name)},
        {"comment", or_null(m.comment)},
        {"deleted", m.deleted},
    };
    if (m.deleted) member["whole"] = mox::why_not_whole(live, m).empty();
    return member;
}

// A library's object, written as it goes: its members one by one between
// the fields before them and those after, in the order of their names as
// a whole object would have them.
void list_json(const MoxxState& run, LoadedLibrary& lib, bool first) {
    Counts c = count_slots(lib);
    nlohmann::json head = {
        {"active", c.active},
        {"deleted", c.deleted},
        {"directory_blocks", mox::directory_blocks(lib.library)},
        {"directory_crc", crc_state_name(mox::directory_crc(lib.library).state)},
        {"library", mox::file_name(lib.library)},
    };
    std::string out = first ? "[\n" : ",\n";
    out += "  {";
    for (const auto& [key, value] : head.items()) {
        out += "\n    " + json_text(key, -1) + ": ";
        put_json(out, value, 2);
        out += ',';
    }
    out += "\n    \"members\": [";
    mox::LiveBlocks live = run.all ? mox::live_blocks_of(lib.library) : mox::LiveBlocks{};
    Totals sum;
    for (std::size_t i = 1; i < slot_count(lib); ++i) {
        if (!listed(run, lib, i)) continue;
        out += sum.members == 0 ? "\n      " : ",\n      ";
        put_json(out, member_json(lib, i, live, sum), 3);
        write_in_pieces(out);
    }
    out += sum.members == 0 ? "]" : "\n    ]";
    nlohmann::json tail = {
        {"slots", slot_count(lib)},
        {"standalone", mox::standalone(lib.library)},
        {"total",
         {{"members", sum.members},
          {"bytes", sum.stored},
          {"decoded_bytes", sum.decoded},
          {"not_decoded", sum.not_decoded}}},
        {"unused", c.unused},
    };
    for (const auto& [key, value] : tail.items()) {
        out += ",\n    " + json_text(key, -1) + ": ";
        put_json(out, value, 2);
    }
    out += "\n  }";
    con_write(out.data(), out.size());
}

} // namespace

int list_command(MoxxState& run) {
    bool first = true;
    // A listing goes out in large writes, not one a line.
    con_hold(true);
    for (const std::string& name : run.libraries) {
        LoadedLibrary lib;
        if (!load_library(run, name, lib, mox::Look::heads)) continue;
        if (run.json) {
            list_json(run, lib, first);
        } else {
            if (!first) say("%s", "");
            list_text(run, lib);
        }
        first = false;
        unload_library(run, lib);
    }
    if (run.json) {
        const char* end = first ? "[]\n" : "\n]\n";
        con_write(end, std::strlen(end));
    }
    con_hold(false);
    return run.status;
}
