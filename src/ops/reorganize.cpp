// Reorganize: the live members are copied into a fresh library under a
// temporary name, which replaces the old library in one rename once it is
// complete and on disk. The old library is never written.
#include <cstring>

#include "../platform/platform.h"
#include "member.h"
#include "ops.h"

namespace {

// The library's own directory, its last component up to the first '.' (at
// most 8 characters), then ".tmp".
std::string temporary_name(const std::string& library) {
    std::size_t start = plat_directory_length(library);
    std::string base = library.substr(start);
    return library.substr(0, start) + base.substr(0, std::min<std::size_t>(base.find('.'), 8)) +
           ".tmp";
}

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

// The new library stands at its end, block `end_block`, where the member goes.
void copy_entry(const DirectoryEntry& old_entry, int old_library, int64_t through,
                DirectoryEntry& new_entry, int new_library, int64_t end_block) {
    make_entry(old_entry, new_entry, end_block);
    int64_t start = int64_t(old_entry.index) * BLOCK_SIZE;
    if (acopy(old_library, start, new_library, old_entry.length, false, through) < old_entry.length)
        report_cut_short(cvt_from_fcb(old_entry.name));
}

// Members whose bytes go into the new library together, in one gathering
// write: up to a span of the old library that one mapping can hold. Their
// messages are shown once their bytes are written, the same text in the same
// order as member by member; where the write fails, the same members are
// copied one by one from where they began, and that copy meets and names
// its error as it would have.
constexpr int64_t GATHER_SPAN = 1 << 20;

struct gathered_members {
    int count = 0;
    int slots[MAX_SLOTS];     // of the old directory
    int new_slots[MAX_SLOTS]; // of the new one
    plat_piece pieces[MAX_SLOTS];
    int64_t first_block = 0; // where the first goes in the new library
};

void copy_one(const DirectoryImage& old_directory, int slot, int old_library, int64_t through,
              int new_slot, int new_library, int64_t end_block) {
    const DirectoryEntry& e = old_directory.entry[slot];
    show_copying(e);
    copy_entry(e, old_library, through, directory.entry[new_slot], new_library, end_block);
}

void write_gathered(gathered_members& g, const DirectoryImage& old_directory, int old_library,
                    const MemberRuns& through, int new_library) {
    if (g.count == 0) return;
    if (plat_copy_pieces(old_library, g.pieces, g.count, new_library)) {
        for (int k = 0; k < g.count; ++k) show_copying(old_directory.entry[g.slots[k]]);
    } else {
        if (plat_seek(new_library, g.first_block * BLOCK_SIZE, SEEK_FROM_START) !=
            g.first_block * BLOCK_SIZE)
            fatal("copy_members: seek error");
        int64_t end_block = g.first_block;
        for (int k = 0; k < g.count && run.error_count == 0; ++k) {
            copy_one(old_directory, g.slots[k], old_library, through[g.slots[k]], g.new_slots[k],
                     new_library, end_block);
            end_block += old_directory.entry[g.slots[k]].length;
        }
    }
    g.count = 0;
}

// Whether the member joins those gathered: it lies behind them in the old
// library, within the span, and holds bytes.
bool joins(const gathered_members& g, const DirectoryEntry& e) {
    int64_t start = int64_t(e.index) * BLOCK_SIZE;
    int64_t end = start + int64_t(e.length) * BLOCK_SIZE;
    if (e.length == 0) return false;
    if (g.count == 0) return end - start <= GATHER_SPAN;
    const plat_piece& last = g.pieces[g.count - 1];
    return start >= last.offset + int64_t(last.count) && end - g.pieces[0].offset <= GATHER_SPAN;
}

void copy_members(const DirectoryImage& old_directory, int old_library, int new_library) {
    int next = 1;
    int64_t end_block = directory.entry[0].length;
    MemberRuns through;
    member_runs(old_directory, through);
    forget_read_ahead();
    gathered_members g;
    for (int i = 1; i < old_directory.slot_count && run.error_count == 0; ++i) {
        const DirectoryEntry& e = old_directory.entry[i];
        if (e.status != ACTIVE) continue;
        // No free slot, or a member whose index would not fit 16 bits.
        if (next == directory.slot_count || end_block > 0xFFFF) {
            write_gathered(g, old_directory, old_library, through, new_library);
            if (run.error_count != 0) break;
            show_copying(e);
            count_error("Not enough room in new library\n");
            break;
        }
        if (!joins(g, e)) {
            write_gathered(g, old_directory, old_library, through, new_library);
            if (run.error_count != 0) break;
        }
        if (joins(g, e)) {
            // The entry now, the bytes with the others.
            make_entry(e, directory.entry[next], end_block);
            if (g.count == 0) g.first_block = end_block;
            g.slots[g.count] = i;
            g.new_slots[g.count] = next;
            g.pieces[g.count] = {int64_t(e.index) * BLOCK_SIZE, std::size_t(e.length) * BLOCK_SIZE};
            ++g.count;
        } else {
            copy_one(old_directory, i, old_library, through[i], next, new_library, end_block);
        }
        ++next;
        end_block += e.length;
    }
    write_gathered(g, old_directory, old_library, through, new_library);
    forget_read_ahead();
}

} // namespace

void reorganize_library(const std::string& library) {
    // Only a regular file opens: nothing is made beside anything else.
    int old_library = plat_open(library);
    if (old_library < 0) open_error(library);
    // A library reached through a symbolic link is rebuilt beside the file
    // that the link leads to and replaced there, so that the link stays.
    std::string target = plat_final_name(library);
    if (target.empty()) open_error(library);
    std::string temporary = temporary_name(target);
    // Never truncate what already has the temporary name: it may be the
    // library itself (notes.tmp) or a file of the user's.
    int new_library = plat_create(temporary, CREATE_SCRATCH);
    if (new_library < 0 && plat_last_error() == PLAT_EXISTS)
        fatal(temporary + " already exists - remove or rename it, then run again");
    if (new_library < 0) open_error(temporary);
    set_scratch_file(temporary);
    read_directory(old_library);
    con_printf("Old library has %d slots\n", directory.slot_count);
    DirectoryImage old_directory = directory;
    // The new directory starts from the old one's image: entry 0 keeps its
    // stamps, and a library that had a right CRC has one again.
    create_directory(new_library, NOT_UPDATED);
    stamp_directory_change();
    run.error_count = 0;
    copy_members(old_directory, old_library, new_library);
    if (plat_copy_mode(old_library, new_library) != 0)
        fatal("reorganize_library: can't give " + temporary + " the access mode of " + library);
    (void)plat_close(old_library); // only read from
    write_directory(new_library, NOT_UPDATED);
    if (run.error_count != 0) {
        (void)plat_close(new_library); // removed next
        con_puts("Errors, library not updated\n");
        set_scratch_file("");
        if (plat_delete(temporary) != 0) fatal("can't remove " + temporary);
        return;
    }
    if (plat_sync(new_library) != 0 || plat_close(new_library) != 0)
        fatal("can't write " + temporary + " to disk");
    // The old library stays until the new one takes its name in one step;
    // until then an early end removes the new one.
    if (plat_rename(temporary, target) != 0)
        fatal("can't replace " + library + " - library not updated");
    set_scratch_file("");
    if (plat_sync_directory_of(target) != 0)
        fatal(library + " is replaced, but the replacement may not be on disk yet");
}
