// Deleted members that can be got back: a deleted entry keeps its name and
// extent, and its blocks hold the member still unless a live member took
// them or the file no longer reaches them.
#include <algorithm>

#include "moxx.h"

std::vector<std::string> salvage_facts(const loaded_library& lib) {
    const std::vector<DirectoryEntry>& entries = entries_of(lib);
    std::vector<std::string> why(entries.size());
    // The blocks of live members, as sorted spans that do not touch.
    std::vector<std::pair<uint32_t, uint32_t>> live;
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i].status == ACTIVE && entries[i].length > 0)
            live.emplace_back(entries[i].index, uint32_t(entries[i].index) + entries[i].length);
    std::sort(live.begin(), live.end());
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    for (const auto& s : live) {
        if (!spans.empty() && s.first <= spans.back().second)
            spans.back().second = std::max(spans.back().second, s.second);
        else
            spans.push_back(s);
    }
    uint32_t directory_blocks = entries[0].length;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const DirectoryEntry& e = entries[i];
        if (e.status == ACTIVE || e.status == UNUSED) continue;
        member_facts m = facts_of(lib, int(i), true);
        uint32_t start = e.index, end = start + e.length;
        // The first live span that ends after the member starts.
        auto after = std::upper_bound(spans.begin(), spans.end(), start,
                                      [](uint32_t block, const std::pair<uint32_t, uint32_t>& s) {
                                          return block < s.second;
                                      });
        if (e.length > 0 && start < directory_blocks)
            why[i] = "its blocks are the directory's";
        else if (m.in_file < m.blocks)
            why[i] = "the file does not reach all of its blocks";
        else if (e.length > 0 && after != spans.end() && after->first < end)
            why[i] = "a live member holds its blocks now";
        else if (m.crc == CRC_WRONG)
            why[i] = "its CRC is wrong";
    }
    return why;
}
