// A member's bytes as stored and as decoded, and the test of a library.
#include <algorithm>
#include <map>

#include "../codec/compressed.h"
#include "../library/entry_facts.h"
#include "../library/member_reader.h"
#include "../platform/platform.h"
#include "api.h"

namespace mox {

namespace {

// Reads a member from the library's file and hands it to the caller's sink, either as stored or
// decoded, and tests a whole library. Stored bytes stream from the file in pieces, while a
// decoding is finished in memory before the sink sees any of it. The decoding used for reading,
// for sizing and for the test is the same one, so the three agree on what is damaged. The test
// gathers what is wrong with the library as problems, and returns a failed Status only when
// listing or reading fails.
constexpr std::size_t PIECE = std::size_t(64) << 10;

using Bytes = std::vector<unsigned char>;

const DirectoryEntry* entry_in(const Library::State& s, const Entry& entry) {
    const std::vector<DirectoryEntry>& all = s.library.directory.entry;
    // Slot 0 is refused because it is the directory's own entry, not a member. The lower bound
    // also keeps a negative slot from turning into a huge index in the cast.
    if (entry.slot < 1 || std::size_t(entry.slot) >= all.size()) return nullptr;
    return &all[std::size_t(entry.slot)];
}

Status no_such_entry(const Entry& entry) {
    return failed("no member in slot " + std::to_string(entry.slot));
}

// The bytes that the file holds of the member, whole.
Status read_all(const Library::State& s, const EntryFacts& f, std::vector<unsigned char>& bytes) {
    bytes.resize(f.in_file_bytes);
    // A member with no bytes in the file succeeds without a read.
    if (bytes.empty()) return {};
    if (!read_member_whole(s.library.handle, {f.start, int64_t(f.in_file_bytes)}, bytes.data(),
                           bytes.size()))
        return host_failed("can't read", s.library.name);
    return {};
}

std::string cut_short(const EntryFacts& f) {
    return "cut short: " + std::to_string(f.in_file) + " of " + std::to_string(f.blocks) +
           " blocks in the file";
}

// What the member decodes to, or why not: then `bytes` holds what was
// decoded before the data failed.
Status decode(const Library::State& s, const EntryFacts& f, const Entry& entry,
              std::vector<unsigned char>& bytes) {
    // A member cut short is refused before anything is read, so `bytes` stays as the caller passed
    // it.
    if (!entry.whole) return failed(cut_short(f));
    Status read = read_all(s, f, bytes);
    if (!read) return read;
    if (entry.method == Method::stored) {
        // What was read is whole blocks; the size from the entry's facts sets where the member
        // ends.
        bytes.resize(std::size_t(f.size));
        return {};
    }
    MemberHeader h;
    if (!read_member_header(bytes.data(), bytes.size(), h))
        return failed(std::string(kind_name(h.kind)) + " header damaged");
    if (!h.problem.empty()) return failed(h.problem);
    if (!decodable(h.kind))
        return failed(std::string(kind_name(h.kind)) + " data not decoded here");
    Decoded out;
    std::string why = decode_member(bytes.data(), bytes.size(), h, out);
    // Moved out before the failure is looked at, so that the caller can see, and the test can
    // charge for, what a damaged member gave.
    bytes = std::move(out.bytes);
    if (!why.empty()) return failed(std::string(kind_name(h.kind)) + " data damaged: " + why);
    return {};
}

Status feed(const std::vector<unsigned char>& bytes, const Sink& sink) {
    // 150000 bytes go out as 65536, 65536 and 18928. Empty data never calls the sink.
    for (std::size_t at = 0; at < bytes.size(); at += PIECE) {
        Status given = sink(bytes.data() + at, std::min(PIECE, bytes.size() - at));
        if (!given) return given;
    }
    return {};
}

} // namespace

Status read_span(const Library::State& s, const MemberSpan& span, const Sink& sink) {
    struct ToSink final : MemberSink {
        const Sink& sink;
        Status given;
        explicit ToSink(const Sink& to) : sink(to) {}
        bool take(const char* bytes, std::size_t count) override {
            // Kept so that a refusal by the sink reaches the caller in the sink's own words, not
            // as a failure to read.
            given = sink(reinterpret_cast<const unsigned char*>(bytes), count);
            return given.ok;
        }
    } to(sink);
    CopyBuffer buffer;
    MemberRead read = read_member(s.library.handle, buffer, span, PIECE, to);
    if (read.end == MemberEnd::refused) return to.given;
    if (read.end == MemberEnd::failed)
        return failed("can't read " + s.library.name + ": " + read.reason);
    return {};
}

Status read_stored(const Library& library, const Entry& entry, const Sink& sink) {
    const Library::State& s = state_of(library);
    const DirectoryEntry* e = entry_in(s, entry);
    if (!e) return no_such_entry(entry);
    EntryFacts f = entry_facts(*e, s.size);
    // A member cut short is not an error here: the sink gets the part that the file holds.
    return read_span(s, {f.start, int64_t(f.in_file_bytes)}, sink);
}

Status read_decoded(const Library& library, const Entry& entry, const Sink& sink) {
    const Library::State& s = state_of(library);
    const DirectoryEntry* e = entry_in(s, entry);
    if (!e) return no_such_entry(entry);
    std::vector<unsigned char> bytes;
    Status made = decode(s, entry_facts(*e, s.size), entry, bytes);
    return made ? feed(bytes, sink) : made;
}

Status decoded_size(const Library& library, Entry& entry) {
    const Library::State& s = state_of(library);
    const DirectoryEntry* e = entry_in(s, entry);
    if (!e) return no_such_entry(entry);
    std::vector<unsigned char> bytes;
    Status made = decode(s, entry_facts(*e, s.size), entry, bytes);
    // The size is set only by a decoding that succeeds; after a failure the entry keeps the value
    // it had.
    if (made) entry.decoded_size = int64_t(bytes.size());
    return made;
}

Status test_library(const Library& library, std::vector<Problem>& problems) {
    problems.clear();
    const Library::State& s = state_of(library);
    const DirectoryImage& image = s.library.directory;
    // A CRC recorded in entry 0 that the directory does not give leaves the
    // image unstamped.
    if (entry_facts(image.entry[0], s.size).stored_crc != 0 && !image.stamped)
        problems.push_back({0, "", "directory CRC wrong"});
    std::vector<Entry> entries;
    Status listed = list_entries(library, entries, true);
    if (!listed) return listed;
    uint32_t directory_blocks = image.entry[0].length;
    // Members that share blocks are decoded once, for the first, and all of
    // the decoding within the bound that the library sets a run's work.
    TakenBlocks decoded_spans;
    uint64_t work_left = decode_bound(s.size);
    std::vector<Extent> extents;
    for (const Entry& entry : entries) {
        const DirectoryEntry& e = image.entry[std::size_t(entry.slot)];
        EntryFacts f = entry_facts(e, s.size);
        auto problem = [&](const std::string& what) {
            problems.push_back({entry.slot, entry.name, what});
        };
        if (f.blocks > 0 && e.index < directory_blocks)
            problem("starts at block " + std::to_string(e.index) + ", inside the directory");
        // The end is the first block after the member, and the last field is a place in `entries`,
        // not a slot number: the overlap report below indexes `entries` with it.
        if (f.blocks > 0)
            extents.push_back(
                {e.index, uint32_t(e.index + f.blocks), std::size_t(&entry - entries.data())});
        if (entry.crc == Crc::wrong) problem("CRC wrong");
        // Counts only blocks that the file holds, unlike the extent above, which takes the length
        // that the entry claims.
        uint32_t end = e.index + f.in_file;
        if (!entry.whole) problem(cut_short(f));
        if (!entry.whole || entry.method == Method::stored) continue;
        if (decoded_spans.taken_by(e.index, end)) continue;
        // Taken before the bound is looked at, so a later member found to share these blocks is
        // passed over without a second report, even when this one is not decoded.
        decoded_spans.take(e.index, end, entry.name);
        // The bound is checked before a decoding and charged after it, so the last one may run
        // past it.
        if (work_left == 0) {
            problem("not decoded: the bound on work for the library is spent");
            continue;
        }
        Bytes bytes;
        Status made = decode(s, f, entry, bytes);
        // The smaller of the two keeps the unsigned count from wrapping: with 100 left and 300
        // bytes made, it drops to 0. Failed decodings are charged too.
        work_left -= std::min<uint64_t>(work_left, bytes.size());
        if (made) continue;
        // A failed read ends the test, with the problems found so far left in the list. It is told
        // from damaged data only by this prefix, the words that read_all passes on, so the two
        // must change together.
        if (made.reason.rfind("can't read", 0) == 0) return made;
        problem(made.reason);
    }
    for (const auto& [who, whom] : overlaps(std::move(extents)))
        problems.push_back(
            {entries[who].slot, entries[who].name, "overlaps " + entries[whom].name});
    return {};
}

} // namespace mox
