// Delete: all or nothing, only the status bytes of the directory change.
#include "../platform/platform.h"
#include "member.h"
#include "ops.h"

void delete_members(const std::string& library) {
    int handle = plat_open(library);
    if (handle < 0) open_error(library);
    if (run.file_names.empty()) fatal("delete by name only");
    read_directory(handle);
    stamp_directory_change();
    for (int i = 0; i < directory.slot_count; ++i) {
        char display[13];
        cvt_from_fcb(directory.entry[i].name, display);
        // Entry 0 is the directory itself: the name "." may select it, but
        // it stays active, or Add would later take it as a free slot.
        if (name_selected(display) && i > 0) directory.entry[i].status = DELETED;
    }
    report_unmatched();
    if (run.error_count > 0) {
        con_puts("errors - library not updated\n");
        (void)plat_close(handle); // nothing written through it
        return;
    }
    write_directory(handle);
    if (plat_close(handle) != 0) fatal("delete_members: close error - library may be botched");
}
