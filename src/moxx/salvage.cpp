// Deleted members that can be got back: a deleted entry keeps its name and
// extent, and its blocks hold the member still unless a live member took
// them or the file no longer reaches them.
#include <algorithm>

#include "moxx.h"

LiveBlocks live_blocks_of(const LoadedLibrary& lib) {
    const std::vector<DirectoryEntry>& entries = entries_of(lib);
    LiveBlocks blocks;
    blocks.directory_blocks = entries[0].length;
    std::vector<std::pair<uint32_t, uint32_t>> live;
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i].status == ACTIVE && entries[i].length > 0)
            live.emplace_back(entries[i].index, uint32_t(entries[i].index) + entries[i].length);
    std::sort(live.begin(), live.end());
    for (const auto& s : live) {
        if (!blocks.spans.empty() && s.first <= blocks.spans.back().second)
            blocks.spans.back().second = std::max(blocks.spans.back().second, s.second);
        else
            blocks.spans.push_back(s);
    }
    return blocks;
}

std::string why_not_whole(const LoadedLibrary& lib, const LiveBlocks& blocks,
                          const MemberFacts& m) {
    const DirectoryEntry& e = entries_of(lib)[std::size_t(m.slot)];
    uint32_t start = e.index, end = start + e.length;
    // The first live span that ends after the member starts.
    auto after = std::upper_bound(
        blocks.spans.begin(), blocks.spans.end(), start,
        [](uint32_t block, const std::pair<uint32_t, uint32_t>& s) { return block < s.second; });
    if (e.length > 0 && start < blocks.directory_blocks) return "its blocks are the directory's";
    if (m.in_file < m.blocks) return "the file does not reach all of its blocks";
    if (e.length > 0 && after != blocks.spans.end() && after->first < end)
        return "a live member holds its blocks now";
    if (m.crc == CRC_WRONG) return "its CRC is wrong";
    return "";
}

std::vector<std::string> salvage_facts(LoadedLibrary& lib) {
    const std::vector<DirectoryEntry>& entries = entries_of(lib);
    std::vector<std::string> why(entries.size());
    LiveBlocks blocks = live_blocks_of(lib);
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i].status != ACTIVE && entries[i].status != UNUSED)
            why[i] = why_not_whole(lib, blocks, facts_of(lib, int(i), true));
    return why;
}
