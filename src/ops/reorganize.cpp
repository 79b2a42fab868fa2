// Reorganize: the live members are copied into a fresh library under a
// temporary name, which replaces the old library in one rename once it is
// complete and on disk. The old library is never written.
#include <cstring>

#include "../library/mox_copy.h"
#include "../library/mox_library.h"
#include "../platform/platform.h"
#include "member.h"
#include "ops.h"

namespace {

// "Copying: %-8.8s.%3.3s\n" of the stored name and extension, each a C
// string, formed by hand: one printf a member would cost more than the rest.
void show_copying(const DirectoryEntry& e) {
    char line[32] = "Copying: ";
    char* at = line + 9;
    // The name left-justified, the extension right-justified, as the two
    // conversions put them; they differ only where a stored name holds a NUL.
    auto field = [&at](const char* text, std::size_t width, bool left) {
        std::size_t n = strnlen(text, width);
        if (!left) std::memset(at, ' ', width - n), at += width - n;
        std::memcpy(at, text, n);
        at += n;
        if (left) std::memset(at, ' ', width - n), at += width - n;
    };
    field(e.name, 8, true);
    *at++ = '.';
    field(e.ext, 3, false);
    con_mask(line + 9, std::size_t(at - line - 9));
    *at++ = '\n';
    con_write(line, std::size_t(at - line));
}

// The entry of a member that goes to block `end_block` of the new library.
void make_entry(const DirectoryEntry& old_entry, DirectoryEntry& new_entry, int64_t end_block) {
    new_entry.status = ACTIVE;
    std::memcpy(new_entry.name, old_entry.name, 8);
    std::memcpy(new_entry.ext, old_entry.ext, 3);
    // The member's checksum and dates travel with it.
    std::memcpy(new_entry.reserved, old_entry.reserved, sizeof new_entry.reserved);
    new_entry.index = uint16_t(end_block);
    new_entry.length = old_entry.length;
}

// The rebuild: the old library, its directory as read, the new library's
// file and directory, and the count of the errors.
struct Rebuild {
    Library& old_library;
    const DirectoryImage& old_directory;
    int new_library;
    DirectoryImage& new_directory;
    ErrorCount& errors;
    MemberRuns through;
};

// The new library stands at its end, block `end_block`, where the member goes.
void copy_entry(Rebuild& r, int slot, int new_slot, int64_t end_block) {
    const DirectoryEntry& old_entry = r.old_directory.entry[std::size_t(slot)];
    make_entry(old_entry, r.new_directory.entry[std::size_t(new_slot)], end_block);
    int64_t start = int64_t(old_entry.index) * BLOCK_SIZE;
    if (acopy(r.old_library, start, r.new_library, old_entry.length, false,
              r.through[std::size_t(slot)]) < old_entry.length)
        report_cut_short(r.errors, cvt_from_fcb(old_entry.name));
}

// Members whose bytes go into the new library together, in one gathering
// write: up to a span of the old library that one mapping can hold. Their
// messages are shown once their bytes are written, the same text in the same
// order as member by member; where the write fails, the same members are
// copied one by one from where they began, and that copy meets and names
// its error as it would have.
constexpr int64_t GATHER_SPAN = 1 << 20;

struct GatheredMembers {
    int count = 0;
    int slots[MAX_SLOTS];     // of the old directory
    int new_slots[MAX_SLOTS]; // of the new one
    plat_piece pieces[MAX_SLOTS];
    int64_t first_block = 0; // where the first goes in the new library
};

void copy_one(Rebuild& r, int slot, int new_slot, int64_t end_block) {
    show_copying(r.old_directory.entry[std::size_t(slot)]);
    copy_entry(r, slot, new_slot, end_block);
}

void write_gathered(Rebuild& r, GatheredMembers& g) {
    if (g.count == 0) return;
    Library& old = r.old_library;
    if (plat_copy_pieces(old.copy.window, old.handle, g.pieces, g.count, r.new_library)) {
        for (int k = 0; k < g.count; ++k)
            show_copying(r.old_directory.entry[std::size_t(g.slots[k])]);
    } else {
        if (plat_seek(r.new_library, g.first_block * BLOCK_SIZE, SEEK_FROM_START) !=
            g.first_block * BLOCK_SIZE)
            fatal("copy_members: seek error");
        int64_t end_block = g.first_block;
        for (int k = 0; k < g.count && r.errors.count == 0; ++k) {
            copy_one(r, g.slots[k], g.new_slots[k], end_block);
            end_block += r.old_directory.entry[std::size_t(g.slots[k])].length;
        }
    }
    g.count = 0;
}

// Whether the member joins those gathered: it lies behind them in the old
// library, within the span, and holds bytes.
bool joins(const GatheredMembers& g, const DirectoryEntry& e) {
    int64_t start = int64_t(e.index) * BLOCK_SIZE;
    int64_t end = start + int64_t(e.length) * BLOCK_SIZE;
    if (e.length == 0) return false;
    if (g.count == 0) return end - start <= GATHER_SPAN;
    const plat_piece& last = g.pieces[g.count - 1];
    return start >= last.offset + int64_t(last.count) && end - g.pieces[0].offset <= GATHER_SPAN;
}

void copy_members(Rebuild& r) {
    const DirectoryImage& old_directory = r.old_directory;
    DirectoryImage& directory = r.new_directory;
    int next = 1;
    int64_t end_block = directory.entry[0].length;
    member_runs(old_directory, r.through);
    GatheredMembers g;
    for (int i = 1; i < old_directory.slot_count() && r.errors.count == 0; ++i) {
        const DirectoryEntry& e = old_directory.entry[std::size_t(i)];
        if (e.status != ACTIVE) continue;
        // No free slot, or a member whose index would not fit 16 bits.
        if (next == directory.slot_count() || end_block > MAX_FORMAT_BLOCKS) {
            write_gathered(r, g);
            if (r.errors.count != 0) break;
            show_copying(e);
            count_error(r.errors, "Not enough room in new library\n");
            break;
        }
        if (!joins(g, e)) {
            write_gathered(r, g);
            if (r.errors.count != 0) break;
        }
        if (joins(g, e)) {
            // The entry now, the bytes with the others.
            make_entry(e, directory.entry[std::size_t(next)], end_block);
            if (g.count == 0) g.first_block = end_block;
            g.slots[g.count] = i;
            g.new_slots[g.count] = next;
            g.pieces[g.count] = {int64_t(e.index) * BLOCK_SIZE, std::size_t(e.length) * BLOCK_SIZE};
            ++g.count;
        } else {
            copy_one(r, i, next, end_block);
        }
        ++next;
        end_block += e.length;
    }
    write_gathered(r, g);
}

// Writes the new library into `new_library`; false when errors keep the old
// one.
bool rebuild(Library& library, ErrorCount& errors, int new_library) {
    load(library);
    con_printf("Old library has %d slots\n", library.directory.slot_count());
    // The new directory starts from the old one's image: entry 0 keeps its
    // stamps, and a library that had a right CRC has one again.
    DirectoryImage directory = library.directory;
    create_directory(directory, new_library, NOT_UPDATED);
    stamp_directory_change(directory);
    Rebuild r{library, library.directory, new_library, directory, errors, {}};
    copy_members(r);
    (void)close(library); // only read from
    write_directory(directory, new_library, NOT_UPDATED);
    if (errors.count == 0) return true;
    con_puts("Errors, library not updated\n");
    return false;
}

} // namespace

Outcome reorganize_library(Library& library, const Selection&, ErrorCount& errors) {
    // Only a regular file opens: nothing is made beside anything else.
    open_or_end(library);
    Replacement r = replace_atomically(
        library.name, mox_temporary_name,
        [&](int new_library, const std::string&) { return rebuild(library, errors, new_library); });
    switch (r.step) {
    case ReplaceStep::replaced:
        break;
    case ReplaceStep::not_durable:
        fatal(con_shown(library.name) + " is replaced, but the replacement may not be on disk yet");
    case ReplaceStep::no_final_name:
    case ReplaceStep::not_plain_file: // it was opened as a plain file: it was moved meanwhile
        open_error(library.name);
    case ReplaceStep::temporary_exists:
        fatal(con_shown(r.temporary) + " already exists - remove or rename it, then run again");
    case ReplaceStep::not_created:
        open_error(r.temporary);
    case ReplaceStep::kept:
        if (!discard_temporary(r)) fatal("can't remove " + con_shown(r.temporary));
        break;
    case ReplaceStep::mode_not_given:
        fatal("reorganize_library: can't give " + con_shown(r.temporary) + " the access mode of " +
              con_shown(library.name));
    case ReplaceStep::not_written:
        fatal("can't write " + con_shown(r.temporary) + " to disk");
    case ReplaceStep::not_renamed:
        fatal("can't replace " + con_shown(library.name) + " - library not updated");
    }
    return Outcome{errors.count, r.step == ReplaceStep::replaced};
}
