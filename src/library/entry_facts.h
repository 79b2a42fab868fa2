// What a directory entry says of its member, with the file's size: how much
// of it the file holds, its exact size and its dates. The rules of the
// stamps (stamps.h) applied to one entry, for every reader of members.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../platform/platform.h"
#include "library.h"

struct EntryFacts {
    int64_t start = 0;             // the member's first byte in the file
    uint32_t blocks = 0;           // as the entry says
    uint32_t in_file = 0;          // how many of them the file holds whole
    std::size_t in_file_bytes = 0; // and how many bytes of them in all
    int pad = 0;                   // the pad count as stored
    int64_t size = 0;              // exact: blocks x 128 less a valid pad count
    // Each date where the entry keeps one (a day of 0 or 0xFFFF keeps
    // none), with whether its time is a valid time of day.
    bool has_created = false, has_changed = false;
    bool created_has_time = false, changed_has_time = false;
    civil_time created{}, changed{};
    uint16_t stored_crc = 0; // 0: none recorded
};
EntryFacts entry_facts(const DirectoryEntry& e, int64_t file_size);
