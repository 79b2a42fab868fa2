// A library slot by slot: the facts of each member, its bytes in place,
// and what a run may spend on it.
#include <algorithm>

#include "../codec/compressed.h"
#include "../library/stamps.h"
#include "../platform/platform.h"
#include "api.h"

namespace mox {

namespace {

const DirectoryEntry& entry_in(const Library::State& s, std::size_t slot) {
    return s.library.directory.entry[slot];
}

const unsigned char* in_memory(const Library::State& s, const Entry& entry) {
    // A member that starts past the end has no bytes, and no pointer past it.
    return s.data + std::min(std::size_t(entry.index) * BLOCK_SIZE, s.data_size);
}

bool read_into(const Library::State& s, const Entry& entry, unsigned char* into, std::size_t want) {
    int64_t start = int64_t(entry.index) * BLOCK_SIZE;
    return read_member_whole(s.library.handle, {start, int64_t(want)}, into, want);
}

} // namespace

bool standalone(const Library& library) {
    return state_of(library).standalone;
}

std::size_t slot_count(const Library& library) {
    return state_of(library).library.directory.entry.size();
}

uint32_t directory_blocks(const Library& library) {
    return state_of(library).library.directory.entry[0].length;
}

SlotStatus slot_status(const Library& library, std::size_t slot) {
    uint8_t status = entry_in(state_of(library), slot).status;
    return status == ACTIVE   ? SlotStatus::active
           : status == UNUSED ? SlotStatus::unused
                              : SlotStatus::deleted;
}

DirectoryCrc directory_crc(const Library& library) {
    const DirectoryImage& image = state_of(library).library.directory;
    DirectoryCrc crc;
    crc.stored = stamp_u16(image.entry[0].reserved, STAMP_CRC);
    if (crc.stored == 0) return crc;
    crc.state = image.stamped ? Crc::right : Crc::wrong;
    std::vector<unsigned char> bytes(std::size_t(image.slot_count()) * ENTRY_SIZE);
    encode_directory(image, bytes.data(), false);
    crc.computed = ::directory_crc(bytes.data(), bytes.size());
    return crc;
}

static_assert(DECODE_FACTOR == WORK_FACTOR && DECODE_EXTRA == WORK_EXTRA,
              "the public terms of the bound are the model's");

uint64_t decode_bound(int64_t file_size) {
    return output_bound(file_size);
}

uint64_t crc_bound(int64_t file_size) {
    return crc_work_bound(file_size);
}

Budget budget_for(const Library& library) {
    int64_t size = state_of(library).size;
    return Budget{decode_bound(size), crc_bound(size)};
}

bool spend(uint64_t& left, uint64_t bytes) {
    if (bytes > left) {
        left = 0;
        return false;
    }
    left -= bytes;
    return true;
}

bool spend_sums(Budget& budget, uint64_t bytes) {
    return spend(budget.sums_left, bytes);
}

Status entry_at(const Library& library, std::size_t slot, Entry& entry, Budget* sums,
                std::vector<unsigned char>* held) {
    const Library::State& s = state_of(library);
    const DirectoryEntry& e = entry_in(s, slot);
    describe(e, int(slot), facts_in(s, e), entry);
    // Past the run's bound on work (entries that share blocks) a CRC stays
    // unchecked.
    bool check = sums && entry.whole && entry.crc_stored != 0 &&
                 spend_sums(*sums, uint64_t(entry.blocks) * BLOCK_SIZE);
    std::size_t have = entry.in_file_bytes;
    const unsigned char* data = s.data ? in_memory(s, entry) : nullptr;
    // Without the file in memory: the whole member where its CRC is checked,
    // else its first block, which holds every header that a kind can have.
    std::vector<unsigned char> whole_member;
    unsigned char head[BLOCK_SIZE];
    // The longest header: a name, a date stamp, the 0x00 and four level bytes.
    static_assert(2 + HEADER_NAME_LIMIT + 16 + 1 + 4 <= sizeof head);
    if (!data && have > 0) {
        std::size_t want = check ? have : std::min<std::size_t>(have, sizeof head);
        unsigned char* into = head;
        if (check) {
            whole_member.resize(want);
            into = whole_member.data();
        }
        if (!read_into(s, entry, into, want)) return failed(plat_failure_reason());
        data = into;
        have = want;
    }
    if (held) held->swap(whole_member);
    if (check) {
        entry.crc_computed = member_crc(data, entry.blocks);
        entry.crc = entry.crc_computed == entry.crc_stored ? Crc::right : Crc::wrong;
    }
    read_header_facts(data, have, entry);
    if (entry.method == Method::stored) entry.decoded_size = entry.stored_size;
    return {};
}

Status member_view(const Library& library, const Entry& entry, std::vector<unsigned char>& held,
                   const unsigned char*& data) {
    const Library::State& s = state_of(library);
    data = nullptr;
    if (s.data) {
        data = in_memory(s, entry);
    } else if (held.size() == entry.in_file_bytes) {
        data = held.data();
    } else {
        held.resize(entry.in_file_bytes);
        if (!read_into(s, entry, held.data(), held.size())) return failed(plat_failure_reason());
        data = held.data();
    }
    return {};
}

static_assert(HEADER_TEXT_LIMIT == HEADER_NAME_LIMIT);

bool decodable(Method method) {
    return ::decodable(kind_of(method));
}

const char* kind_name(Method method) {
    return ::kind_name(kind_of(method));
}

DecodeResult decode_within(Budget& budget, const unsigned char* data, std::size_t size,
                           std::vector<unsigned char>& out) {
    out.clear();
    if (budget.decode_left == 0) return {};
    MemberHeader h;
    Decoded decoded;
    std::string why = "no end to the original name";
    if (read_member_header(data, size, h)) {
        why = decode_member(data, size, h, decoded);
        if (why.empty() && h.name.empty()) why = "no original name";
    }
    out = std::move(decoded.bytes);
    // A decoding that fails leaves what it made before it failed: that is
    // what it cost, however much more its data might have made.
    (void)spend(budget.decode_left, out.size());
    return {why.empty() ? Decoding::whole : Decoding::damaged, why};
}

} // namespace mox
