// Which blocks members hold: over each other's, taken once, and of deleted
// members, free still or taken by a live one.
#include <algorithm>

#include "api.h"

namespace mox {

// After sorting, one pass is enough: each extent is compared only with the one that reaches
// furthest so far. With [0,10), [2,4) and [5,6), the third is reported against the first, though
// the second lies nearer.
std::vector<std::pair<std::size_t, std::size_t>> overlaps(std::vector<Extent> extents) {
    std::stable_sort(extents.begin(), extents.end(),
                     [](const Extent& a, const Extent& b) { return a.start < b.start; });
    std::vector<std::pair<std::size_t, std::size_t>> found;
    // An index into `extents`, not a block number; the loop starts at 1, so an empty list never
    // reads it.
    std::size_t furthest = 0;
    for (std::size_t i = 1; i < extents.size(); ++i) {
        if (extents[i].start < extents[furthest].end)
            found.emplace_back(extents[i].who, extents[furthest].who);
        // Strictly greater, so of two equal ends the earlier extent stays the one reported.
        if (extents[i].end > extents[furthest].end) furthest = i;
    }
    return found;
}

// Spans taken never overlap, so only two can matter: the last that starts at or before `start`,
// and the first that starts after it.
const std::string* TakenBlocks::taken_by(uint32_t start, uint32_t end) const {
    auto after = spans_.upper_bound(start);
    if (after != spans_.begin()) {
        auto before = std::prev(after);
        if (before->second.first > start) return &before->second.second;
    }
    if (after != spans_.end() && after->first < end) return &after->second.second;
    return nullptr;
}

void TakenBlocks::take(uint32_t start, uint32_t end, const std::string& member) {
    // Does nothing where a span already starts at `start`, so ask taken_by first, as take_member
    // does.
    spans_.emplace(start, std::make_pair(end, member));
}

const std::string* TakenBlocks::take_member(const Entry& entry, const std::string& member) {
    // An empty span would occupy its start as a key and keep a later member at the same block from
    // being recorded.
    if (entry.in_file == 0) return nullptr;
    uint32_t end = entry.index + entry.in_file;
    if (const std::string* other = taken_by(entry.index, end)) return other;
    take(entry.index, end, member);
    return nullptr;
}

// The leading :: reaches the global function; without it this would call itself.
std::string_view without_trailing_dot(std::string_view name) {
    return ::without_trailing_dot(name);
}

LiveBlocks live_blocks_of(const Library& library) {
    const std::vector<DirectoryEntry>& entries = state_of(library).library.directory.entry;
    LiveBlocks blocks;
    blocks.directory_blocks = entries[0].length;
    std::vector<std::pair<uint32_t, uint32_t>> live;
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i].status == ACTIVE && entries[i].length > 0)
            live.emplace_back(entries[i].index, uint32_t(entries[i].index) + entries[i].length);
    std::sort(live.begin(), live.end());
    for (const auto& s : live) {
        // `<=` joins touching spans too: [4,6) and [6,9) become [4,9). The max keeps the longer
        // end where a span lies inside the one before.
        if (!blocks.spans.empty() && s.first <= blocks.spans.back().second)
            blocks.spans.back().second = std::max(blocks.spans.back().second, s.second);
        else
            blocks.spans.push_back(s);
    }
    return blocks;
}

std::string why_not_whole(const LiveBlocks& blocks, const Entry& entry) {
    uint32_t start = entry.index, end = start + entry.blocks;
    // The first live span that ends after the member starts.
    auto after = std::upper_bound(
        blocks.spans.begin(), blocks.spans.end(), start,
        [](uint32_t block, const std::pair<uint32_t, uint32_t>& s) { return block < s.second; });
    // The first reason that applies is the one given, so the order of these tests matters.
    if (entry.blocks > 0 && start < blocks.directory_blocks)
        return "its blocks are the directory's";
    if (entry.in_file < entry.blocks) return "the file does not reach all of its blocks";
    if (entry.blocks > 0 && after != blocks.spans.end() && after->first < end)
        return "a live member holds its blocks now";
    // A CRC that is absent or unchecked does not count against the member.
    if (entry.crc == Crc::wrong) return "its CRC is wrong";
    return "";
}

// All slots draw on one budget in slot order; once it runs out, a later member's wrong CRC goes
// unreported.
std::vector<std::string> salvage_facts(const Library& library, Budget& sums) {
    std::vector<std::string> why(slot_count(library));
    LiveBlocks blocks = live_blocks_of(library);
    for (std::size_t i = 1; i < why.size(); ++i) {
        if (slot_status(library, i) != SlotStatus::deleted) continue;
        Entry entry;
        (void)entry_at(library, i, entry, &sums); // unread: as its entry says
        why[i] = why_not_whole(blocks, entry);
    }
    return why;
}

} // namespace mox
