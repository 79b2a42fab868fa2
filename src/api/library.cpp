// Opening a library and the facts of its members, over the one model.
#include <algorithm>

#include "../codec/compressed.h"
#include "../library/entry_facts.h"
#include "../library/stamps.h"
#include "../platform/platform.h"
#include "api.h"

namespace mox {

Library::Library() : state_(std::make_unique<State>()) {}
Library::~Library() = default;
Library::Library(Library&&) noexcept = default;
Library& Library::operator=(Library&&) noexcept = default;

Library::State& state_of(Library& library) {
    return *library.state_;
}
const Library::State& state_of(const Library& library) {
    return *library.state_;
}

Status host_failed(const char* what, const std::string& name) {
    return failed(std::string(what) + " " + name + ": " + plat_failure_reason());
}

std::string library_file_name(const std::string& typed) {
    return ::library_file_name(typed);
}

namespace {

std::string blocks_words(unsigned blocks) {
    return std::to_string(blocks) + (blocks == 1 ? " block" : " blocks");
}

// Why a file that the rules refuse is no library.
Status refused(const DirectoryLoad& load, int64_t size, const LibraryRules& rules) {
    switch (load.verdict) {
    case LibraryVerdict::library:
        return {};
    case LibraryVerdict::too_short:
        return failed("too short to hold a directory");
    case LibraryVerdict::not_a_library:
        return failed("not a library (no directory entry at its start)");
    case LibraryVerdict::cut_short:
        return failed("cut short: the directory has " + blocks_words(load.entry0.length) +
                      ", the file holds " + std::to_string(size) + " bytes");
    case LibraryVerdict::too_large:
        return failed("the directory has " + blocks_words(load.entry0.length) + ", more than the " +
                      std::to_string(rules.max_directory_blocks) + " that MOX can hold");
    case LibraryVerdict::no_size:
        break;
    }
    return failed("can't find the size of the file: " + plat_failure_reason());
}

Date date_of(const civil_time& when, bool has_time) {
    return Date{when.year, when.month, when.day, when.hour, when.minute, when.second, has_time};
}

Method method_of(MemberKind kind) {
    switch (kind) {
    case KIND_SQUEEZED:
        return Method::squeezed;
    case KIND_CRUNCHED:
        return Method::crunched;
    case KIND_LZH_CRUNCHED:
        return Method::crlzh;
    case KIND_PLAIN:
        break;
    }
    return Method::stored;
}

// The first block of the member, which holds every header that a kind can
// have, and what it says.
Status read_head(const Library::State& s, const EntryFacts& f, Entry& entry) {
    unsigned char head[BLOCK_SIZE];
    std::size_t want = std::min<std::size_t>(f.in_file_bytes, sizeof head);
    if (want == 0) return {};
    if (plat_read_at(s.library.handle, head, want, f.start) != long(want))
        return host_failed("can't read", s.library.name);
    MemberHeader h;
    h.kind = kind_of_member(head, want);
    entry.method = method_of(h.kind);
    if (h.kind == KIND_PLAIN || !read_member_header(head, want, h)) return {};
    entry.decoded_name = h.name;
    entry.comment = h.comment;
    entry.version = h.version;
    if (!entry.has_date && (h.has_modified || h.has_created)) {
        entry.has_date = true;
        entry.date = h.has_modified ? date_of(h.modified, h.modified_has_time)
                                    : date_of(h.created, h.created_has_time);
    }
    return {};
}

Entry entry_of(const DirectoryEntry& e, int slot, const EntryFacts& f) {
    Entry entry;
    entry.slot = slot;
    entry.stored_name.assign(e.name, 8);
    entry.stored_name.append(e.ext, 3);
    char shown[13];
    entry.name.assign(shown, cvt_from_fcb(e.name, shown));
    entry.blocks = f.blocks;
    entry.whole = f.in_file == f.blocks;
    entry.stored_size = f.size;
    entry.has_created = f.has_created;
    entry.has_changed = f.has_changed;
    entry.created = date_of(f.created, f.created_has_time);
    entry.changed = date_of(f.changed, f.changed_has_time);
    entry.has_date = f.has_changed || f.has_created;
    entry.date = f.has_changed ? entry.changed : entry.created;
    entry.crc = f.stored_crc == 0 ? Crc::none : Crc::unchecked;
    return entry;
}

} // namespace

Status open_library(const std::string& path, Access access, Library& library) {
    Library fresh;
    Library::State& s = state_of(fresh);
    s.library.name = path;
    bool update = access == Access::update;
    if (!open(s.library, update ? OpenMode::read_write : OpenMode::read_only)) {
        plat_error e = plat_last_error();
        if (e == PLAT_NOT_FOUND) return failed("can't open " + path + ": no such file");
        if (e == PLAT_NOT_FILE) return failed("can't open " + path + ": not a plain file");
        if (e == PLAT_AMBIGUOUS)
            return failed("can't open " + path + ": several files have that name but for case");
        return host_failed("can't open", path);
    }
    s.size = plat_file_size(s.library.handle);
    if (s.size < 0) return host_failed("can't find the size of", path);
    LibraryRules rules = update ? MOX_RULES : LibraryRules{};
    DirectoryLoad load = load_directory(s.library, rules);
    if (load.read_failed) return host_failed("can't read", path);
    Status verdict = refused(load, s.size, rules);
    if (!verdict) return verdict;
    library = std::move(fresh);
    return {};
}

const std::string& file_name(const Library& library) {
    return state_of(library).library.name;
}

int64_t file_size(const Library& library) {
    return state_of(library).size;
}

const char* method_name(Method method) {
    switch (method) {
    case Method::squeezed:
        return "squeezed";
    case Method::crunched:
        return "crunched";
    case Method::crlzh:
        return "CrLZH";
    case Method::stored:
        break;
    }
    return "stored";
}

Status list_entries(const Library& library, std::vector<Entry>& entries, bool check_crc) {
    entries.clear();
    const Library::State& s = state_of(library);
    const std::vector<DirectoryEntry>& all = s.library.directory.entry;
    // A crafted directory may lay every entry over the same long extent:
    // past the bound that the library sets a run's work, CRCs stay unchecked.
    uint64_t sums_left = output_bound(s.size);
    std::vector<unsigned char> blocks;
    for (std::size_t slot = 1; slot < all.size(); ++slot) {
        const DirectoryEntry& e = all[slot];
        if (e.status != ACTIVE) continue;
        EntryFacts f = entry_facts(e, s.size);
        Entry entry = entry_of(e, int(slot), f);
        Status head = read_head(s, f, entry);
        if (!head) return head;
        if (entry.method == Method::stored) entry.decoded_size = entry.stored_size;
        uint64_t cost = uint64_t(f.blocks) * BLOCK_SIZE;
        if (check_crc && entry.whole && f.stored_crc != 0 && cost <= sums_left) {
            sums_left -= cost;
            blocks.resize(std::size_t(cost));
            if (cost > 0 &&
                plat_read_at(s.library.handle, blocks.data(), blocks.size(), f.start) != long(cost))
                return host_failed("can't read", s.library.name);
            entry.crc =
                member_crc(blocks.data(), f.blocks) == f.stored_crc ? Crc::right : Crc::wrong;
        }
        entries.push_back(std::move(entry));
    }
    return {};
}

} // namespace mox
