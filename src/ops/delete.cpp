// Delete: all or nothing, only the status bytes of the directory change.
#include "../platform/platform.h"
#include "member.h"
#include "ops.h"

void delete_members(const std::string& library) {
    int handle = plat_open(library);
    if (handle < 0) open_error(library);
    if (name_count == 0) fatal("delete by name only");
    read_directory(handle);
    for (int i = 0; i < slot_count; ++i)
        // Entry 0 is the directory itself: the name "." may select it, but
        // it stays active, or Add would later take it as a free slot.
        if (name_selected(cvt_from_fcb(directory[i].name)) && i > 0) directory[i].status = DELETED;
    report_unmatched();
    if (error_count > 0)
        con_puts("errors - library not updated\n");
    else
        write_directory(handle);
    plat_close(handle);
}
