// A library's file: opening, creating, loading, closing, and the one way a
// library file is replaced.
#include <algorithm>

#include "../platform/platform.h"
#include "library.h"

Library::~Library() {
    if (handle >= 0) (void)close(*this);
}

bool open(Library& library, OpenMode mode) {
    if (library.handle >= 0) return true;
    library.handle = mode == OpenMode::read_write ? plat_open(library.name, &library.facts)
                                                  : plat_open_read(library.name);
    return library.handle >= 0;
}

void open_or_end(Library& library) {
    if (!open(library)) open_error(library.name);
}

bool create(Library& library) {
    library.handle = plat_create(library.name, CREATE_SCRATCH);
    if (library.handle < 0) return false;
    create_directory(library.directory, library.handle);
    // Whole now, with its directory: an early end no longer removes it.
    plat_scratch_file("");
    return true;
}

void load(Library& library) {
    open_or_end(library);
    if (!library.directory_read) read_directory(library);
}

int close(Library& library) {
    int handle = library.handle;
    library.handle = -1;
    library.directory_read = false;
    // Before the close: the handle's number may come back for another file.
    forget_copies(library.copy);
    return plat_close(handle);
}

std::string mox_temporary_name(const std::string& final_name) {
    std::size_t start = plat_directory_length(final_name);
    std::string base = final_name.substr(start);
    return final_name.substr(0, start) + base.substr(0, std::min<std::size_t>(base.find('.'), 8)) +
           ".tmp";
}

std::string suffixed_temporary_name(const std::string& final_name) {
    return final_name + ".tmp";
}

namespace {

// The temporary file's handle, closed however the run leaves the replace.
struct TemporaryFile {
    int handle = -1;
    ~TemporaryFile() {
        if (handle >= 0) (void)plat_close(handle);
    }
    int close() {
        int h = handle;
        handle = -1;
        return plat_close(h);
    }
};

} // namespace

Replacement replace_atomically(const std::string& name,
                               std::string (*temporary_of)(const std::string& final_name),
                               const ReplaceFill& fill, ReplaceTarget may_take) {
    bool new_only = may_take == ReplaceTarget::new_only;
    std::string target = new_only ? name : plat_final_name(name);
    if (target.empty() && may_take == ReplaceTarget::existing_or_new &&
        plat_last_error() == PLAT_NOT_FOUND)
        target = name;
    if (target.empty()) return {ReplaceStep::no_final_name, ""};
    Replacement r{ReplaceStep::replaced, temporary_of(target)};
    // Never truncate what already has the temporary name: it may be the
    // library itself (notes.tmp) or a file of the user's.
    TemporaryFile file;
    file.handle = plat_create(r.temporary, CREATE_SCRATCH);
    if (file.handle < 0)
        return {plat_last_error() == PLAT_EXISTS ? ReplaceStep::temporary_exists
                                                 : ReplaceStep::not_created,
                r.temporary};
    if (!fill(file.handle, r.temporary)) {
        (void)file.close(); // removed by the caller
        return {ReplaceStep::kept, r.temporary};
    }
    if (plat_sync(file.handle) != 0 || file.close() != 0)
        return {ReplaceStep::not_written, r.temporary};
    if (plat_rename(r.temporary, target, !new_only) != 0)
        return {ReplaceStep::not_renamed, r.temporary};
    plat_scratch_file("");
    if (plat_sync_directory_of(target) != 0) r.step = ReplaceStep::not_durable;
    return r;
}

bool discard_temporary(const Replacement& replacement) {
    plat_scratch_file("");
    return plat_delete(replacement.temporary) == 0;
}
