// Opening a library and the facts of its members, over the one model.
#include <algorithm>
#include <cstddef>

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

Library::State::~State() {
    // Only a mapping is given back here. Otherwise data is null or points into the read vector,
    // which frees itself.
    if (mapped) plat_unmap(data, data_size);
}

// A library that was moved from has a null state_ and must not be passed here.
Library::State& state_of(Library& library) {
    return *library.state_;
}
const Library::State& state_of(const Library& library) {
    return *library.state_;
}

// Call it straight after the platform call that failed, as the reason is that of the latest
// failure.
Status host_failed(const char* what, const std::string& name) {
    return failed(std::string(what) + " " + name + ": " + plat_failure_reason());
}

std::string library_file_name(const std::string& typed) {
    // The leading :: picks the global function. Without it the call would find this one and
    // recurse without end.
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
        // The size is given in bytes and the directory in blocks, as each is known: "the directory
        // has 4 blocks, the file holds 300 bytes".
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

} // namespace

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
    // A plain member lands here, and so would a kind outside the switch: both are told as stored.
    return Method::stored;
}

MemberKind kind_of(Method method) {
    switch (method) {
    case Method::squeezed:
        return KIND_SQUEEZED;
    case Method::crunched:
        return KIND_CRUNCHED;
    case Method::crlzh:
        return KIND_LZH_CRUNCHED;
    case Method::stored:
        break;
    }
    return KIND_PLAIN;
}

// Refines an Entry that describe has already filled. The order matters, since describe resets the
// method and clears the name and comment set here.
void read_header_facts(const unsigned char* head, std::size_t size, Entry& entry) {
    MemberHeader h;
    h.kind = kind_of_member(head, size);
    entry.method = method_of(h.kind);
    // The method stays set where the start of the member marks it as compressed but the rest of
    // its header can't be read. Name, comment and version then keep what describe gave them.
    if (h.kind == KIND_PLAIN || !read_member_header(head, size, h)) return;
    entry.decoded_name = h.name;
    entry.comment = h.comment;
    entry.version = h.version;
    // A compressed file's own stamp dates it where the directory does not.
    if (!entry.has_date && (h.has_modified || h.has_created)) {
        entry.has_date = true;
        // The time of change wins over that of creation, as it does for the directory's stamps in
        // describe.
        entry.date = h.has_modified ? date_of(h.modified, h.modified_has_time)
                                    : date_of(h.created, h.created_has_time);
    }
}

void describe(const DirectoryEntry& e, int slot, const EntryFacts& f, Entry& entry) {
    // In place: a reader that goes slot by slot reuses the strings of one
    // Entry rather than make and move four of them a member.
    entry.slot = slot;
    // The assign below reads 11 bytes from name, 8 of its own and 3 of ext, so ext must follow
    // with no gap.
    static_assert(offsetof(DirectoryEntry, ext) == offsetof(DirectoryEntry, name) + 8);
    entry.stored_name.assign(e.name, 11);
    // Room for 8 characters, a dot and 3 more, 12 in all, with one byte over.
    char shown[13];
    entry.name.assign(shown, cvt_from_fcb(e.name, shown));
    entry.decoded_name.clear();
    entry.comment.clear();
    entry.method = Method::stored;
    entry.version = 0;
    entry.index = e.index;
    entry.blocks = f.blocks;
    entry.in_file = f.in_file;
    entry.in_file_bytes = f.in_file_bytes;
    // A member of 5 blocks of which the file holds 3 is not whole.
    entry.whole = f.in_file == f.blocks;
    // Any status other than ACTIVE counts as deleted here, so a caller who must tell unused slots
    // apart has to look at the slot's status first.
    entry.deleted = e.status != ACTIVE;
    entry.pad = f.pad;
    entry.stored_size = f.size;
    // The directory tells only the stored size. No real size is below 0, so -1 can't be taken for
    // one.
    entry.decoded_size = -1;
    entry.has_created = f.has_created;
    entry.has_changed = f.has_changed;
    entry.created = date_of(f.created, f.created_has_time);
    entry.changed = date_of(f.changed, f.changed_has_time);
    entry.has_date = f.has_changed || f.has_created;
    entry.date = f.has_changed ? entry.changed : entry.created;
    // A stored CRC of 0 means that none was recorded. Any other is unchecked until the member's
    // bytes are summed.
    entry.crc = f.stored_crc == 0 ? Crc::none : Crc::unchecked;
    entry.crc_stored = f.stored_crc;
    entry.crc_computed = 0;
}

Status open_library(const std::string& path, Access access, Library& library) {
    // All the work is done on a fresh library, moved into the caller's at the very end, so a
    // failure leaves the caller's as it was.
    Library fresh;
    Library::State& s = state_of(fresh);
    s.library.name = path;
    bool update = access == Access::update;
    if (!open(s.library, update ? OpenMode::read_write : OpenMode::read_only)) {
        // Read before any message is built or another platform call is made, so that it still
        // belongs to the failed open.
        plat_error e = plat_last_error();
        if (e == PLAT_NOT_FOUND) return failed("can't open " + path + ": no such file");
        if (e == PLAT_NOT_FILE) return failed("can't open " + path + ": not a plain file");
        if (e == PLAT_AMBIGUOUS)
            return failed("can't open " + path + ": several files have that name but for case");
        return host_failed("can't open", path);
    }
    s.size = plat_file_size(s.library.handle);
    if (s.size < 0) return host_failed("can't find the size of", path);
    // An update is held to MOX_RULES, and reading to the default rules, so a library may open for
    // reading and yet be refused for update.
    LibraryRules rules = update ? MOX_RULES : LibraryRules{};
    DirectoryLoad load = load_directory(s.library, rules);
    // A failed read is told before the verdict is looked at, since it is the host's failure and
    // not a fault of the file's content.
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
    Budget sums = budget_for(library);
    std::vector<unsigned char> held;
    // Slot 0 is the directory's own entry and no member, so the list starts at 1.
    for (std::size_t slot = 1; slot < slot_count(library); ++slot) {
        if (slot_status(library, slot) != SlotStatus::active) continue;
        Entry entry;
        // Without check_crc the null budget is passed. The buffer lives outside the loop so that
        // its storage can serve one member after another.
        Status read = entry_at(library, slot, entry, check_crc ? &sums : nullptr, &held);
        // The first failure ends the list, and entries keeps the members read before it.
        if (!read) return failed("can't read " + file_name(library) + ": " + read.reason);
        entries.push_back(std::move(entry));
    }
    return {};
}

} // namespace mox
