// moxx list: a header line per library, then one line per member.
#include <cstring>
#include <nlohmann/json.hpp>

#include "../platform/platform.h"
#include "moxx.h"

namespace {

struct counts {
    unsigned active = 0, deleted = 0, unused = 0;
};

counts count_slots(const loaded_library& lib) {
    counts c;
    for (std::size_t i = 1; i < entries_of(lib).size(); ++i) {
        uint8_t status = entries_of(lib)[i].status;
        if (status == ACTIVE)
            ++c.active;
        else if (status == UNUSED)
            ++c.unused;
        else
            ++c.deleted;
    }
    return c;
}

bool listed(const moxx_state& run, const DirectoryEntry& e) {
    return e.status == ACTIVE || (run.all && e.status != UNUSED);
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

// `live`: the blocks that the live members hold, where deleted members are listed.
void put_member_line(std::string& out, const loaded_library& lib, std::size_t slot,
                     const live_blocks& live) {
    member_facts m = facts_of(lib, int(slot), true);
    // The fixed fields take at most 130 bytes; a header's name and comment
    // together end within HEADER_NAME_LIMIT and a date stamp.
    char line[256 + HEADER_NAME_LIMIT];
    char* at = put_shown(line, m.name);
    at = put_padded(at, "", 0, m.name.size() < 12 ? 12 - m.name.size() : 0);
    *at++ = ' ';
    at = put_number(at, unsigned(m.size), 8);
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
    at = put_text(at, kind_name(m.kind));
    if (m.kind != KIND_PLAIN && m.kind != KIND_SQUEEZED && m.version > 0) {
        at = put_text(at, " v");
        *at++ = char('0' + m.version);
    }
    if (!m.original.empty()) {
        *at++ = ' ';
        at = put_shown(at, m.original);
    }
    if (!m.comment.empty()) {
        at = put_text(at, " [");
        at = put_shown(at, m.comment);
        *at++ = ']';
    }
    if (entries_of(lib)[slot].status != ACTIVE)
        at = put_text(at, why_not_whole(lib, live, m).empty() ? " (deleted, whole)"
                                                              : " (deleted, not whole)");
    *at++ = '\n';
    out.append(line, std::size_t(at - line));
}

void list_text(const moxx_state& run, const loaded_library& lib) {
    counts c = count_slots(lib);
    unsigned blocks = entries_of(lib)[0].length;
    if (lib.standalone)
        say("%s: a compressed file, not a library", name_of(lib));
    else
        say("%s: %u slots, %u active, %u deleted, %u unused; directory %u block%s, CRC %s",
            name_of(lib), unsigned(entries_of(lib).size()), c.active, c.deleted, c.unused, blocks,
            blocks == 1 ? "" : "s", crc_state_name(directory_crc_state(lib)));
    say("%-12s %8s %6s  %-19s  %-9s  %s", "name", "bytes", "blocks", "date", "crc", "kind");
    std::string lines;
    lines.reserve(entries_of(lib).size() * 64);
    // A deleted member's facts, its CRC checked, tell whether it is whole.
    live_blocks live = run.all ? live_blocks_of(lib) : live_blocks{};
    for (std::size_t i = 1; i < entries_of(lib).size(); ++i)
        if (listed(run, entries_of(lib)[i])) put_member_line(lines, lib, i, live);
    con_write(lines.data(), lines.size());
}

nlohmann::json list_json(const moxx_state& run, const loaded_library& lib) {
    counts c = count_slots(lib);
    nlohmann::json members = nlohmann::json::array();
    live_blocks live = run.all ? live_blocks_of(lib) : live_blocks{};
    for (std::size_t i = 1; i < entries_of(lib).size(); ++i) {
        if (!listed(run, entries_of(lib)[i])) continue;
        member_facts m = facts_of(lib, int(i), true);
        std::string date = iso_date(m);
        members.push_back({
            {"name", m.name},
            {"bytes", m.size},
            {"blocks", m.blocks},
            {"index", entries_of(lib)[i].index},
            {"date", date.empty() ? nlohmann::json(nullptr) : nlohmann::json(date)},
            {"crc", crc_state_name(m.crc)},
            {"kind", kind_name(m.kind)},
            {"version", m.version == 0 ? nlohmann::json(nullptr) : nlohmann::json(m.version)},
            {"original_name",
             m.original.empty() ? nlohmann::json(nullptr) : nlohmann::json(m.original)},
            {"comment", m.comment.empty() ? nlohmann::json(nullptr) : nlohmann::json(m.comment)},
            {"deleted", entries_of(lib)[i].status != ACTIVE},
        });
        if (entries_of(lib)[i].status != ACTIVE)
            members.back()["whole"] = why_not_whole(lib, live, m).empty();
    }
    return {
        {"library", lib.library.name},
        {"standalone", lib.standalone},
        {"slots", entries_of(lib).size()},
        {"directory_blocks", entries_of(lib)[0].length},
        {"active", c.active},
        {"deleted", c.deleted},
        {"unused", c.unused},
        {"directory_crc", crc_state_name(directory_crc_state(lib))},
        {"members", members},
    };
}

} // namespace

int list_command(moxx_state& run) {
    nlohmann::json all = nlohmann::json::array();
    bool first = true;
    // A listing goes out in large writes, not one a line.
    con_hold(true);
    for (const std::string& name : run.libraries) {
        loaded_library lib;
        if (!load_library(run, name, lib, LOAD_HEADS)) continue;
        if (run.json) {
            all.push_back(list_json(run, lib));
        } else {
            if (!first) say("%s", "");
            list_text(run, lib);
        }
        first = false;
        unload_library(run, lib);
    }
    if (run.json) {
        // Stored names may hold bytes that are no UTF-8: they become U+FFFD
        // rather than end the listing.
        std::string text = all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        text += '\n';
        con_write(text.data(), text.size());
    }
    con_hold(false);
    return run.status;
}
