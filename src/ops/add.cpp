// Add and update: file data only ever goes to the end of the library; the
// directory reaches the file once, at the end, so that a run broken off
// before then leaves the library as it was.
#include <array>
#include <cstring>

#include "../library/mox_copy.h"
#include "../library/mox_library.h"
#include "../platform/platform.h"
#include "member.h"
#include "ops.h"

namespace {

// Display names of the slots, formed once a run rather than once a slot
// for every file added, each with a hash that settles most comparisons;
// the slots are chained by that hash, so that the slots of a name are found
// without comparing the name with every slot's.
struct SlotNames {
    static constexpr std::size_t PLACES = 2 * MAX_SLOTS;
    // Formed in place, with their lengths: a stored name may hold a NUL.
    char name[MAX_SLOTS][13];
    std::array<uint8_t, MAX_SLOTS> length;
    std::array<uint64_t, MAX_SLOTS> hash;
    std::array<int16_t, PLACES> first; // a chain's first slot, -1 for none
    // Both ways, so that a slot leaves its chain at once: the free slots of
    // a new library all share one name.
    std::array<int16_t, MAX_SLOTS> next, prev;
    std::array<bool, MAX_SLOTS> chained;

    SlotNames() {
        first.fill(-1);
        chained.fill(false);
    }

    // The slot's name from its stored form. The hash stops at a NUL that a
    // stored name may hold; the comparison of the whole names that follows
    // an equal hash still decides.
    void set(int slot, const char* stored) {
        std::size_t k = std::size_t(slot);
        if (chained[k]) unchain(slot);
        length[k] = uint8_t(cvt_from_fcb(stored, name[k]));
        hash[k] = file_name_hash(name[k]);
        int16_t& head = first[std::size_t(hash[k] % PLACES)];
        next[k] = head;
        prev[k] = -1;
        if (head >= 0) prev[std::size_t(head)] = int16_t(slot);
        head = int16_t(slot);
        chained[k] = true;
    }

    // The lowest slot from 1 on whose name is `member`; -1 for none.
    int first_named(std::string_view member, uint64_t member_hash) const {
        int found = -1;
        for (int s = first[std::size_t(member_hash % PLACES)]; s >= 0; s = next[std::size_t(s)])
            if (s >= 1 && hash[std::size_t(s)] == member_hash && named(s, member) &&
                (found < 0 || s < found))
                found = s;
        return found;
    }

  private:
    bool named(int slot, std::string_view member) const {
        std::size_t k = std::size_t(slot);
        return member == std::string_view(name[k], length[k]);
    }

    void unchain(int slot) {
        std::size_t k = std::size_t(slot);
        int16_t after = next[k], before = prev[k];
        if (before >= 0)
            next[std::size_t(before)] = after;
        else
            first[std::size_t(hash[k] % PLACES)] = after;
        if (after >= 0) prev[std::size_t(after)] = before;
        chained[k] = false;
    }
};

// The slot that the file goes into, after its message; -1 when full: the
// first slot (slot 0 is the directory's own entry, whatever it holds) that
// holds a member of this name, live or not, or else holds no live member.
// No slot before `free_from` is free: add makes slots live, never the other
// way, so that the search for a free slot goes on from where it stopped.
int choose_slot(const DirectoryImage& directory, const SlotNames& slot_names, int& free_from,
                const std::string& file_name, std::size_t prefix) {
    int named = slot_names.first_named(std::string_view(file_name).substr(prefix),
                                       file_name_hash(file_name.c_str() + prefix));
    int slots = directory.slot_count();
    while (free_from < slots && directory.entry[std::size_t(free_from)].status == ACTIVE)
        ++free_from;
    int free = free_from < slots ? free_from : -1;
    if (named >= 1 && (free < 0 || named <= free)) {
        con_say("Updating existing file ", con_shown(file_name), "\n");
        return named;
    }
    if (free >= 1) {
        con_say("Adding new file ", con_shown(file_name), "\n");
        return free;
    }
    return -1;
}

int64_t blocks_for(int64_t bytes) {
    return (bytes + BLOCK_SIZE - 1) / BLOCK_SIZE;
}

// The block at which appended data begins, `end` being the library's end.
// A library that is not a whole number of blocks long is filled up first,
// so that the index names the block where the member's data really start.
int64_t append_block(int library, int64_t end) {
    if (end % BLOCK_SIZE) {
        char fill[BLOCK_SIZE];
        std::memset(fill, CTRL_Z, sizeof fill);
        std::size_t n = std::size_t(BLOCK_SIZE - end % BLOCK_SIZE);
        if (plat_write(library, fill, n) != long(n)) fatal("fcopy: write error");
        end += int64_t(n);
    }
    return end / BLOCK_SIZE;
}

// What Add learns once and keeps for every file it adds.
struct AddRun {
    Library& library;
    SlotNames slot_names;
    int free_from = 1; // no free slot comes before it
    int64_t end = -1;  // the library's end once it has been sought
};

// Stores an open file, of which `facts` tell, as a member; nullptr when
// done, else why not.
const char* store_file(AddRun& add, const SelectedName& name, int file,
                       const plat_file_facts& facts) {
    Library& library = add.library;
    DirectoryImage& directory = library.directory;
    const std::string& file_name = name.display;
    if (plat_same_facts(facts, library.facts)) return "it is the library itself";
    if (blocks_for(facts.size) > MAX_FORMAT_BLOCKS) return "file too large for a library member";
    // A stamped library dates its members by the file's last change.
    civil_time changed{};
    if (directory.stamped && !plat_file_local_time(file, changed))
        return "can't read when it was last changed";
    // The library stands at its end from here on: data only goes there, and
    // every write that follows is whole, so the end is known after one seek.
    if (add.end < 0) {
        add.end = plat_seek(library.handle, 0, SEEK_FROM_END);
        if (add.end < 0) fatal("store_file: seek error");
        // A write that fails from here on leaves the library as it was.
        plat_appending(library.handle, add.end, library.name);
    }
    if (blocks_for(add.end) > MAX_FORMAT_BLOCKS) return "library too large to grow";
    int slot = choose_slot(directory, add.slot_names, add.free_from, file_name, name.prefix);
    if (slot < 0) return "library is full";
    DirectoryEntry& e = directory.entry[std::size_t(slot)];
    e.status = ACTIVE;
    std::memcpy(e.name, name.stored, 8);
    std::memcpy(e.ext, name.stored + 8, 3);
    add.slot_names.set(slot, e.name);
    // The old member's checksum and dates would describe other data; a
    // stamped library gets new ones once the data are in.
    std::memset(e.reserved, 0, sizeof e.reserved);
    int64_t index = append_block(library.handle, add.end);
    e.index = uint16_t(index);
    CopySums sums;
    uint32_t blocks =
        fcopy(file, library, directory.stamped ? &sums : nullptr, facts.regular ? facts.size : -1);
    e.length = uint16_t(blocks);
    add.end = (index + blocks) * BLOCK_SIZE;
    if (directory.stamped) stamp_member(e, sums, changed);
    return nullptr;
}

void add_one_file(AddRun& add, const SelectedName& name, ErrorCount& errors) {
    const std::string& file_name = name.display;
    plat_file_facts facts;
    int file = plat_open(name.typed.empty() ? file_name : name.typed, &facts);
    std::string shown = con_shown(file_name);
    if (file < 0) return count_error(errors, "--- can't find library %s\n", shown.c_str());
    if (const char* why = store_file(add, name, file, facts))
        count_error(errors, "Can't add %s, %s\n", shown.c_str(), why);
    (void)plat_close(file); // only read from
}

} // namespace

Outcome add_members(Library& library, const Selection& selection, ErrorCount& errors) {
    // The open tells which file the library is; a new one is asked after.
    bool known = open(library);
    if (!known) {
        // Create only what does not exist: a directory, an ambiguous name or
        // a read-only file of that name is never replaced.
        if (plat_last_error() != PLAT_NOT_FOUND) open_error(library.name);
        if (!create(library)) open_error(library.name);
    }
    load(library);
    DirectoryImage& directory = library.directory;
    stamp_directory_change(directory);
    if (!known && !plat_look(library.handle, library.facts))
        fatal("add_members: can't tell which file the library is");
    AddRun add{library, {}};
    for (int i = 0; i < directory.slot_count(); ++i)
        add.slot_names.set(i, directory.entry[std::size_t(i)].name);
    for (std::size_t i = 0; i < selection.names.size() && errors.count == 0; ++i)
        add_one_file(add, selection.names[i], errors);
    if (errors.count != 0) con_puts("fatal errors - last file may be bad\n");
    // From the directory's first byte written on, it may name the data:
    // they stay, whatever follows.
    plat_appending(-1, 0, "");
    write_directory(library);
    if (close(library) != 0) fatal("add_members: close error - library may be botched");
    return Outcome{errors.count, true};
}
