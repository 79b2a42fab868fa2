// The CRCs that a library lacks, found through the public reader of
// members, and the stamped library's bytes.
#include <mox/make.h>

#include "../library/entry_facts.h"
#include "../library/stamps.h"
#include "../platform/platform.h"
#include "api.h"

namespace mox {

namespace {

// The member's blocks, which the file holds whole: in the library's memory
// where it holds the file (no second read), else read into `held`.
Status blocks_of(const Library& library, std::size_t slot, std::vector<unsigned char>& held,
                 const unsigned char*& data) {
    Entry entry;
    Status facts = entry_at(library, slot, entry, nullptr);
    held.clear(); // it holds another member's bytes
    Status got = facts ? member_view(library, entry, held, data) : facts;
    if (got) return got;
    return failed("can't read " + state_of(library).library.name + ": " + got.reason);
}

std::vector<unsigned char> directory_bytes(const DirectoryImage& image, bool sum) {
    std::vector<unsigned char> bytes(std::size_t(image.slot_count()) * ENTRY_SIZE);
    encode_directory(image, bytes.data(), sum);
    return bytes;
}

} // namespace

Status plan_stamps(const Library& library, Stamping& stamping) {
    stamping = Stamping{};
    const Library::State& s = state_of(library);
    const DirectoryImage& old = s.library.directory;
    DirectoryImage image = old;
    // Entries that share blocks could make the sums cost many times the
    // library: the checks and the sums together stay within the bound.
    Budget budget = budget_for(library);
    std::vector<unsigned char> held;
    const unsigned char* blocks = nullptr;
    for (std::size_t slot = 1; slot < old.entry.size(); ++slot) {
        const DirectoryEntry& e = old.entry[slot];
        if (e.status != ACTIVE || e.length == 0) continue;
        EntryFacts f = entry_facts(e, s.size);
        char name[13];
        StampFinding finding{int(slot), std::string(name, cvt_from_fcb(e.name, name)),
                             MemberStamp::given};
        bool whole = f.in_file == f.blocks;
        uint64_t cost = uint64_t(f.blocks) * BLOCK_SIZE;
        if (f.stored_crc != 0) {
            // Past the bound a CRC that is there stays unchecked.
            if (!whole || !spend_sums(budget, cost)) continue;
            Status read = blocks_of(library, slot, held, blocks);
            if (!read) return read;
            if (member_crc(blocks, f.blocks) == f.stored_crc) continue;
            finding.stamp = MemberStamp::wrong;
        } else if (!whole) {
            finding.stamp = MemberStamp::cut_short;
        } else if (!spend_sums(budget, cost)) {
            finding.stamp = MemberStamp::bound_spent;
        } else {
            Status read = blocks_of(library, slot, held, blocks);
            if (!read) return read;
            uint16_t crc = member_crc(blocks, f.blocks);
            // A CRC of 0 reads as "none": this member cannot carry one.
            if (crc == 0) continue;
            set_stamp_u16(image.entry[slot].reserved, STAMP_CRC, crc);
            ++stamping.given;
        }
        stamping.findings.push_back(std::move(finding));
    }
    bool summed = stamp_u16(old.entry[0].reserved, STAMP_CRC) != 0;
    stamping.directory = !summed ? Crc::none : old.stamped ? Crc::right : Crc::wrong;
    // A right CRC is kept right for the new member CRCs; a wrong one stays.
    if (stamping.directory == Crc::none || (stamping.directory == Crc::right && stamping.given > 0))
        image.stamped = true;
    stamping.new_directory = directory_bytes(image, true);
    stamping.changed = stamping.new_directory != directory_bytes(old, false);
    return {};
}

Status write_stamped(const Library& library, const Stamping& stamping, const Sink& sink) {
    const Library::State& s = state_of(library);
    const std::vector<unsigned char>& directory = stamping.new_directory;
    Status given = sink(directory.data(), directory.size());
    if (!given) return given;
    // Everything after the old directory as it is, to the file's end as it
    // is now: a span that reaches past any file, which the read ends at
    // the file's end.
    int64_t from = int64_t(directory.size());
    return read_span(s, {from, INT64_MAX - from}, sink);
}

} // namespace mox
