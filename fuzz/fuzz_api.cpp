// libFuzzer target: the public library (include/mox/mox.h) on arbitrary
// bytes as a library file, opened both ways: its entries, each member as
// stored and decoded, and the test. A finding is a crash, a sanitizer
// report, a leak, a hang (-timeout) or a failed check:
//   - a library that opens lists its entries and tests without a failure
//     (the file is there and readable: every refusal is the bytes');
//   - a member's stored bytes are what the file holds of its blocks, all
//     of them exactly when it is whole;
//   - a member whose decoded size is known decodes to that many bytes, a
//     stored one to its stored size;
//   - the test finds a problem in a library with a member that is not
//     whole or whose CRC is wrong;
//   - opened to be looked into (include/mox/read.h) by heads, mapped and
//     read, every slot has the same facts and the same bytes each way, the
//     bytes of a library in memory given in place; a decoding never gives
//     more than its cap nor spends more of the budget than it gave;
//   - the overlaps reported are exactly the extents that start before the
//     end of one before them in block order.
// Run it from build-fuzz (fuzz/run builds the targets there):
//   build-fuzz/api_fuzz -max_total_time=60 -timeout=5
#include <mox/mox.h>
#include <mox/read.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoded_checks.h"

namespace {

constexpr const char* TARGET = "api_fuzz";

void check(bool ok, const char* what) {
    fuzz_check(TARGET, ok, what);
}

// The file that each input becomes, made once.
const std::string& library_file() {
    static const std::string name = [] {
        const char* dir = std::getenv("TMPDIR");
        // A name with an extension: open_to_look takes it as typed.
        std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/api-fuzz-XXXXXX.lbr";
        int fd = mkstemps(pattern.data(), 4);
        check(fd >= 0, "no scratch file");
        close(fd);
        return pattern;
    }();
    return name;
}

int64_t bytes_through(mox::Status (*read)(const mox::Library&, const mox::Entry&, const mox::Sink&),
                      const mox::Library& lib, const mox::Entry& e, bool& ok) {
    int64_t count = 0;
    ok = read(lib, e, [&](const unsigned char*, std::size_t n) {
             count += int64_t(n);
             return mox::Status{};
         }).ok;
    return count;
}

void look(const mox::Library& lib) {
    std::vector<mox::Entry> entries;
    check(mox::list_entries(lib, entries).ok, "a library that opened could not be listed");
    bool damaged = false;
    for (mox::Entry& e : entries) {
        bool ok = false;
        int64_t stored = bytes_through(mox::read_stored, lib, e, ok);
        check(ok, "a member's blocks could not be read");
        int64_t blocks = int64_t(e.blocks) * 128;
        check(stored <= blocks && (stored == blocks) == e.whole, "stored bytes against whole");
        damaged = damaged || !e.whole || e.crc == mox::Crc::wrong;
        if (!mox::decoded_size(lib, e)) continue;
        int64_t decoded = bytes_through(mox::read_decoded, lib, e, ok);
        check(ok && decoded == e.decoded_size, "decoded bytes against the decoded size");
        check(e.method != mox::Method::stored || decoded == e.stored_size,
              "a stored member decoded to other than its size");
    }
    std::vector<mox::Problem> problems;
    check(mox::test_library(lib, problems).ok, "a library that opened could not be tested");
    check(!damaged || !problems.empty(), "a damaged member passed the test");
}

// Every slot's facts and bytes, the library looked into `look`, into
// `facts` and `bytes`; the budget spent as a reader spends it.
void look_into(const std::string& name, mox::Look look, std::vector<mox::Entry>& facts,
               std::vector<std::string>& bytes) {
    facts.clear();
    bytes.clear();
    mox::Library lib;
    if (mox::open_to_look(name, look, lib).refusal != mox::Refusal::none) return;
    mox::Budget budget = mox::budget_for(lib);
    std::vector<mox::Extent> extents;
    for (std::size_t slot = 1; slot < mox::slot_count(lib); ++slot) {
        mox::Entry e;
        std::vector<unsigned char> held;
        check(mox::entry_at(lib, slot, e, &budget, &held).ok, "a slot's facts could not be read");
        const unsigned char* data = nullptr;
        check(mox::member_view(lib, e, held, data).ok, "a member's bytes could not be read");
        check(look == mox::Look::heads || held.empty(), "a library in memory copied a member");
        bytes.emplace_back(reinterpret_cast<const char*>(data), e.in_file_bytes);
        if (mox::decodable(e.method)) {
            std::vector<unsigned char> out;
            uint64_t left = budget.decode_left;
            mox::DecodeResult r = mox::decode_within(budget, data, e.in_file_bytes, out);
            check(out.size() <= (std::size_t(64) << 20), "a decoding passed its cap");
            check(left - budget.decode_left <= out.size(), "a decoding spent more than it gave");
            check(r.outcome != mox::Decoding::unchecked || out.empty(),
                  "a decoding past the budget gave bytes");
        }
        if (e.blocks > 0 && !e.deleted) extents.push_back({e.index, e.index + e.blocks, slot});
        facts.push_back(e);
    }
    std::vector<std::pair<std::size_t, std::size_t>> found = mox::overlaps(extents);
    for (const mox::Extent& x : extents) {
        bool over = false;
        for (const mox::Extent& y : extents)
            over = over || ((y.start < x.start || (y.start == x.start && y.who < x.who)) &&
                            x.start < y.end);
        check(over == std::any_of(found.begin(), found.end(),
                                  [&](const auto& p) { return p.first == x.who; }),
              "an overlap reported where there is none, or none where there is one");
    }
    mox::Budget sums = mox::budget_for(lib);
    check(mox::salvage_facts(lib, sums).size() == mox::slot_count(lib), "salvage facts per slot");
}

// The same facts and bytes, however the library is brought in.
void look_every_way(const std::string& name) {
    std::vector<mox::Entry> first, facts;
    std::vector<std::string> first_bytes, bytes;
    look_into(name, mox::Look::heads, first, first_bytes);
    for (mox::Look look : {mox::Look::mapped, mox::Look::read}) {
        look_into(name, look, facts, bytes);
        // Look::read refuses what is not a library in the format.
        if (look == mox::Look::read && facts.empty()) continue;
        check(facts.size() == first.size() && bytes == first_bytes, "a way of looking differs");
        for (std::size_t i = 0; i < facts.size(); ++i)
            check(facts[i].name == first[i].name && facts[i].crc == first[i].crc &&
                      facts[i].method == first[i].method &&
                      facts[i].decoded_name == first[i].decoded_name,
                  "a slot's facts differ between ways of looking");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& name = library_file();
    std::FILE* file = std::fopen(name.c_str(), "wb");
    check(file && std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0,
          "the scratch file could not be written");
    for (mox::Access access : {mox::Access::read_only, mox::Access::update}) {
        mox::Library lib;
        if (mox::open_library(name, access, lib)) look(lib);
    }
    look_every_way(name);
    return 0;
}
