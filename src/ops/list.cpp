// The listing of a library's directory.
#include "../library/mox_library.h"
#include "../library/mox_names.h"
#include "../platform/platform.h"
#include "member.h"
#include "ops.h"

#include <cstring>

namespace {

// "%-12s %4u   %7u\n": the name as a C string, left-justified.
void put_member_line(const DirectoryEntry& e) {
    // The widest line fits: 12 for the name, 1 space, 5 for an index such as 65535, 3 spaces, 7
    // for the length and the line end make 29 bytes.
    char line[40];
    std::string name = cvt_from_fcb(e.name);
    // Stops at a NUL inside the stored name, which the string's own size would count.
    std::size_t length = std::strlen(name.c_str());
    std::memcpy(line, name.c_str(), length);
    // Masking swaps bytes in place, so the columns keep their width.
    con_mask(line, length);
    char* at = line + length;
    while (at < line + 12) *at++ = ' ';
    *at++ = ' ';
    at = put_number(at, e.index, 4);
    for (int i = 0; i < 3; ++i) *at++ = ' ';
    at = put_number(at, e.length, 7);
    *at++ = '\n';
    con_write(line, std::size_t(at - line));
}

} // namespace

Outcome list_library(Library& library, const Selection& selection, ErrorCount& errors) {
    load(library);
    const DirectoryImage& directory = library.directory;
    // The true total: a damaged or huge library must not show a wrapped sum.
    uint32_t total = directory.entry[0].length;
    unsigned active = 0, unused = 0, deleted = 0;
    // The lines gather in the console buffer instead of costing a write each.
    con_hold(true);
    con_puts("Name         Index    Length (128 byte blocks)\n");
    con_printf("Directory    %4u    %6u\n", 0u, unsigned(directory.entry[0].length));
    // Entry 0, the directory itself, is already shown and in the total.
    for (std::size_t i = 1; i < directory.entry.size(); ++i) {
        plat_poll_break();
        const DirectoryEntry& e = directory.entry[i];
        if (e.status == ACTIVE) {
            ++active;
            // Only active members add blocks: a directory of 2, an active 10 and a deleted 5 give
            // 12.
            total += e.length;
            put_member_line(e);
        } else if (e.status == UNUSED) {
            ++unused;
        } else {
            // Any other status value lands here too, so the three counts sum to the entries less
            // entry 0.
            ++deleted;
        }
    }
    con_puts("-----------------------------\n");
    con_printf("Total blocks        %7u\n", unsigned(total));
    con_printf("\nLibrary %s has %u slots, %u deleted, %u active, %u unused\n",
               con_shown(library.name).c_str(), unsigned(directory.slot_count()), deleted, active,
               unused);
    con_hold(false);
    (void)close(library); // only read from
    report_unmatched(selection, errors);
    return Outcome{errors.count, false};
}
