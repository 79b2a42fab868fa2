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
    *at++ = '\n';
    con_write(line, std::size_t(at - line));
}

// The new library stands at its end, block `end_block`, where the member goes.
void copy_entry(const DirectoryEntry& old_entry, int old_library, int64_t through,
                DirectoryEntry& new_entry, int new_library, int64_t end_block) {
    new_entry.status = ACTIVE;
    std::memcpy(new_entry.name, old_entry.name, 8);
    std::memcpy(new_entry.ext, old_entry.ext, 3);
    // The member's checksum and dates travel with it.
    std::memcpy(new_entry.reserved, old_entry.reserved, sizeof new_entry.reserved);
    int64_t start = int64_t(old_entry.index) * BLOCK_SIZE;
    new_entry.index = uint16_t(end_block);
    new_entry.length = old_entry.length;
    if (acopy(old_library, start, new_library, old_entry.length, false, through) < old_entry.length)
        report_cut_short(cvt_from_fcb(old_entry.name));
}

void copy_members(const DirectoryImage& old_directory, int old_library, int new_library) {
    int next = 1;
    int64_t end_block = directory.entry[0].length;
    MemberRuns through;
    member_runs(old_directory, through);
    forget_read_ahead();
    for (int i = 1; i < old_directory.slot_count && run.error_count == 0; ++i) {
        const DirectoryEntry& e = old_directory.entry[i];
        if (e.status != ACTIVE) continue;
        show_copying(e);
        // No free slot, or a member whose index would not fit 16 bits.
        if (next == directory.slot_count || end_block > 0xFFFF) {
            count_error("Not enough room in new library\n");
            break;
        }
        copy_entry(e, old_library, through[i], directory.entry[next++], new_library, end_block);
        end_block += e.length;
    }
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
    create_directory(new_library);
    stamp_directory_change();
    run.error_count = 0;
    copy_members(old_directory, old_library, new_library);
    if (plat_copy_mode(old_library, new_library) != 0)
        fatal("reorganize_library: can't give " + temporary + " the access mode of " + library);
    (void)plat_close(old_library); // only read from
    write_directory(new_library);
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
