// Delete: all or nothing, only the status bytes of the directory change.
#include "../library/mox_library.h"
#include "../library/mox_names.h"
#include "../platform/platform.h"
#include "member.h"
#include "ops.h"

Outcome delete_members(Library& library, Selection& selection, ErrorCount& errors) {
    open_or_end(library);
    if (selection.names.empty()) fatal("delete by name only");
    load(library);
    DirectoryImage& directory = library.directory;
    stamp_directory_change(directory);
    for (std::size_t i = 0; i < directory.entry.size(); ++i) {
        char display[13];
        cvt_from_fcb(directory.entry[i].name, display);
        // Entry 0 is the directory itself: the name "." may select it, but
        // it stays active, or Add would later take it as a free slot.
        if (name_selected(selection, display) && i > 0) directory.entry[i].status = DELETED;
    }
    report_unmatched(selection, errors);
    if (errors.count > 0) {
        con_puts("errors - library not updated\n");
        (void)close(library); // nothing written through it
        return Outcome{errors.count, false};
    }
    write_directory(library);
    if (close(library) != 0) fatal("delete_members: close error - library may be botched");
    return Outcome{0, true};
}
