// A library's file: opening, creating, loading, closing, and the one way a
// library file is replaced.
#include <algorithm>

#include "../platform/platform.h"
#include "library.h"

Library::~Library() {
    if (handle >= 0) (void)close(*this);
}

bool open(Library& library) {
    if (library.handle < 0) library.handle = plat_open(library.name, &library.facts);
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
    library.copy.held = ReadAhead{};
    library.copy.direct = DirectRun{};
    // Before the close: the handle's number may come back for another file.
    plat_copy_forget(library.copy.window);
    return plat_close(handle);
}

namespace {

// The library's own directory, its last component up to the first '.' (at
// most 8 characters), then ".tmp".
std::string temporary_name(const std::string& library) {
    std::size_t start = plat_directory_length(library);
    std::string base = library.substr(start);
    return library.substr(0, start) + base.substr(0, std::min<std::size_t>(base.find('.'), 8)) +
           ".tmp";
}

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

bool replace_atomically(Library& library, const ReplaceFill& fill) {
    open_or_end(library);
    // A library reached through a symbolic link is rebuilt beside the file
    // that the link leads to and replaced there, so that the link stays.
    std::string target = plat_final_name(library.name);
    if (target.empty()) open_error(library.name);
    std::string temporary = temporary_name(target);
    // Never truncate what already has the temporary name: it may be the
    // library itself (notes.tmp) or a file of the user's.
    TemporaryFile file;
    file.handle = plat_create(temporary, CREATE_SCRATCH);
    if (file.handle < 0 && plat_last_error() == PLAT_EXISTS)
        fatal(temporary + " already exists - remove or rename it, then run again");
    if (file.handle < 0) open_error(temporary);
    if (!fill(file.handle, temporary)) {
        (void)file.close(); // removed next
        plat_scratch_file("");
        if (plat_delete(temporary) != 0) fatal("can't remove " + temporary);
        return false;
    }
    if (plat_sync(file.handle) != 0 || file.close() != 0)
        fatal("can't write " + temporary + " to disk");
    // The old library stays until the new one takes its name in one step;
    // until then an early end removes the new one.
    if (plat_rename(temporary, target) != 0)
        fatal("can't replace " + library.name + " - library not updated");
    plat_scratch_file("");
    if (plat_sync_directory_of(target) != 0)
        fatal(library.name + " is replaced, but the replacement may not be on disk yet");
    return true;
}
