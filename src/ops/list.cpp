// The listing of a library's directory.
#include "../platform/platform.h"
#include "member.h"
#include "ops.h"

void list_library(const std::string& library) {
    int handle = plat_open(library);
    if (handle < 0) open_error(library);
    read_directory(handle);
    // The true total: a damaged or huge library must not show a wrapped sum.
    uint32_t total = directory[0].length;
    unsigned active = 0, unused = 0, deleted = 0;
    con_hold(true);
    con_puts("Name         Index    Length (128 byte blocks)\n");
    con_printf("Directory    %4u    %6u\n", 0u, unsigned(directory[0].length));
    for (int i = 1; i < slot_count; ++i) {
        plat_poll_break();
        const DirectoryEntry& e = directory[i];
        if (e.status == ACTIVE) {
            ++active;
            total += e.length;
            con_printf("%-12s %4u   %7u\n", cvt_from_fcb(e.name).c_str(), unsigned(e.index),
                       unsigned(e.length));
        } else if (e.status == UNUSED) {
            ++unused;
        } else {
            ++deleted;
        }
    }
    con_puts("-----------------------------\n");
    con_printf("Total blocks        %7u\n", unsigned(total));
    con_printf("\nLibrary %s has %u slots, %u deleted, %u active, %u unused\n", library.c_str(),
               unsigned(slot_count), deleted, active, unused);
    con_hold(false);
    plat_close(handle);
    report_unmatched();
}
