// What one library may cost a run: each stored extent taken once, and the
// bytes that checks and decoding produce bounded by the library's size.
#include <algorithm>

#include "moxx.h"

uint64_t work_bound(int64_t library_size) {
    return output_bound(library_size);
}

void set_bounds(LoadedLibrary& lib) {
    lib.work_left = work_bound(lib.file_size);
    lib.sums_left = SUMS_FACTOR * uint64_t(std::max<int64_t>(lib.file_size, 0));
}

namespace {

// Takes `bytes` from what is left of a bound; false, and nothing left, when
// there are not that many.
bool spend(uint64_t& left, uint64_t bytes) {
    if (bytes > left) {
        left = 0;
        return false;
    }
    left -= bytes;
    return true;
}

// Decodes the `size` bytes of a compressed member at `data`: "" when it
// decodes whole under an original name, else why not.
std::string decode_data(const unsigned char* data, std::size_t size, Decoded& out) {
    MemberHeader h;
    if (!read_member_header(data, size, h)) return "no end to the original name";
    std::string why = decode_member(data, size, h, out);
    if (why.empty() && h.name.empty()) why = "no original name";
    return why;
}

} // namespace

bool spend_sums(LoadedLibrary& lib, uint64_t bytes) {
    return spend(lib.sums_left, bytes);
}

DecodeAttempt decode_within_bound(LoadedLibrary& lib, const unsigned char* data, std::size_t size,
                                  Decoded& out) {
    if (lib.work_left == 0) return {};
    std::string why = decode_data(data, size, out);
    // A decoding that fails leaves what it made before it failed: that is
    // what it cost, however much more its data might have made.
    (void)spend(lib.work_left, out.bytes.size());
    return {why.empty() ? DECODE_WHOLE : DECODE_DAMAGED, why};
}

const std::string* take_member_blocks(ExtentSet& taken, const LoadedLibrary& lib,
                                      const MemberFacts& m) {
    if (m.in_file == 0) return nullptr;
    uint32_t start = entries_of(lib)[std::size_t(m.slot)].index;
    uint32_t end = start + m.in_file;
    if (const std::string* other = taken.taken_by(start, end)) return other;
    taken.take(start, end, m.name);
    return nullptr;
}

const std::string* ExtentSet::taken_by(uint32_t start, uint32_t end) const {
    auto after = spans.upper_bound(start);
    if (after != spans.begin()) {
        auto before = std::prev(after);
        if (before->second.first > start) return &before->second.second;
    }
    if (after != spans.end() && after->first < end) return &after->second.second;
    return nullptr;
}

void ExtentSet::take(uint32_t start, uint32_t end, const std::string& member) {
    spans.emplace(start, std::make_pair(end, member));
}
