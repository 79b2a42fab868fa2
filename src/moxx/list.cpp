// moxx list: a header line per library, then one line per member.
#include <nlohmann/json.hpp>

#include "../platform/platform.h"
#include "moxx.h"

namespace {

struct counts {
    unsigned active = 0, deleted = 0, unused = 0;
};

counts count_slots(const loaded_library& lib) {
    counts c;
    for (std::size_t i = 1; i < lib.dir.entries.size(); ++i) {
        uint8_t status = lib.dir.entries[i].status;
        if (status == ACTIVE)
            ++c.active;
        else if (status == UNUSED)
            ++c.unused;
        else
            ++c.deleted;
    }
    return c;
}

bool listed(const DirectoryEntry& e) {
    return e.status == ACTIVE || (moxx.all && e.status != UNUSED);
}

std::string kind_text(const member_facts& m) {
    std::string text = kind_name(m.kind);
    if (!m.original.empty()) text += " " + m.original;
    return text;
}

void list_text(const loaded_library& lib) {
    counts c = count_slots(lib);
    unsigned blocks = lib.dir.entries[0].length;
    say("%s: %u slots, %u active, %u deleted, %u unused; directory %u block%s, CRC %s",
        lib.name.c_str(), unsigned(lib.dir.entries.size()), c.active, c.deleted, c.unused, blocks,
        blocks == 1 ? "" : "s", crc_state_name(directory_crc_state(lib)));
    say("%-12s %8s %6s  %-19s  %-9s  %s", "name", "bytes", "blocks", "date", "crc", "kind");
    for (std::size_t i = 1; i < lib.dir.entries.size(); ++i) {
        if (!listed(lib.dir.entries[i])) continue;
        member_facts m = facts_of(lib, int(i), true);
        std::string date = iso_date(m);
        say("%-12s %8lld %6u  %-19s  %-9s  %s%s", m.name.c_str(), (long long)m.size, m.blocks,
            date.empty() ? "-" : date.c_str(), crc_state_name(m.crc), kind_text(m).c_str(),
            lib.dir.entries[i].status == ACTIVE ? "" : " (deleted)");
    }
}

nlohmann::json list_json(const loaded_library& lib) {
    counts c = count_slots(lib);
    nlohmann::json members = nlohmann::json::array();
    for (std::size_t i = 1; i < lib.dir.entries.size(); ++i) {
        if (!listed(lib.dir.entries[i])) continue;
        member_facts m = facts_of(lib, int(i), true);
        std::string date = iso_date(m);
        members.push_back({
            {"name", m.name},
            {"bytes", m.size},
            {"blocks", m.blocks},
            {"index", lib.dir.entries[i].index},
            {"date", date.empty() ? nlohmann::json(nullptr) : nlohmann::json(date)},
            {"crc", crc_state_name(m.crc)},
            {"kind", kind_name(m.kind)},
            {"original_name",
             m.original.empty() ? nlohmann::json(nullptr) : nlohmann::json(m.original)},
            {"deleted", lib.dir.entries[i].status != ACTIVE},
        });
    }
    return {
        {"library", lib.name},
        {"slots", lib.dir.entries.size()},
        {"directory_blocks", lib.dir.entries[0].length},
        {"active", c.active},
        {"deleted", c.deleted},
        {"unused", c.unused},
        {"directory_crc", crc_state_name(directory_crc_state(lib))},
        {"members", members},
    };
}

} // namespace

int list_command() {
    nlohmann::json all = nlohmann::json::array();
    bool first = true;
    // A listing goes out in large writes, not one a line.
    con_hold(true);
    for (const std::string& name : moxx.libraries) {
        loaded_library lib;
        if (!load_library(name, lib, false)) continue;
        if (moxx.json) {
            all.push_back(list_json(lib));
        } else {
            if (!first) say("%s", "");
            list_text(lib);
        }
        first = false;
        unload_library(lib);
    }
    if (moxx.json) {
        // Stored names may hold bytes that are no UTF-8: they become U+FFFD
        // rather than end the listing.
        std::string text = all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        text += '\n';
        con_write(text.data(), text.size());
    }
    con_hold(false);
    return moxx.status;
}
