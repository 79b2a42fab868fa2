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

void forget_copies(CopyBuffer& copy) {
    copy.held = ReadAhead{};
    copy.direct = DirectRun{};
    plat_copy_forget(copy.window);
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

// What the final name is: -1 (with the step that refuses it) for a name that
// cannot be replaced, 1 for a plain file, 0 for a name that reaches no file.
int what_is_there(const std::string& target, ReplaceTarget may_take, ReplaceStep& refusal) {
    plat_file_facts facts;
    switch (plat_entry_of(target, facts)) {
    case ENTRY_FILE:
        return 1;
    case ENTRY_NONE:
        return 0;
    case ENTRY_LINK:
        // A link that leads nowhere is replaced itself, never followed.
        if (may_take != ReplaceTarget::as_named) return 0;
        [[fallthrough]];
    case ENTRY_OTHER:
        refusal = ReplaceStep::not_plain_file;
        return -1;
    case ENTRY_UNKNOWN:
        break;
    }
    refusal = ReplaceStep::no_final_name;
    return -1;
}

} // namespace

Replacement replace_atomically(const std::string& name,
                               std::string (*temporary_of)(const std::string& final_name),
                               const ReplaceFill& fill, ReplaceTarget may_take, ReplaceSync sync) {
    bool new_only = may_take == ReplaceTarget::new_only;
    bool as_named = may_take == ReplaceTarget::as_named || new_only;
    std::string target = as_named ? name : plat_final_name(name);
    if (target.empty() && may_take == ReplaceTarget::existing_or_new &&
        plat_last_error() == PLAT_NOT_FOUND)
        target = name;
    if (target.empty()) return {ReplaceStep::no_final_name, ""};
    ReplaceStep refusal;
    // A new library is refused by the rename itself, whatever took the name.
    int there = new_only ? 0 : what_is_there(target, may_take, refusal);
    if (there < 0) return {refusal, ""};
    Replacement r{ReplaceStep::replaced, temporary_of ? temporary_of(target) : ""};
    // Never truncate what already has the temporary name: it may be the
    // library itself (notes.tmp) or a file of the user's.
    TemporaryFile file;
    // A file new under its name needs no temporary name where the host makes
    // files without one: whatever ends the run, such a file is gone with it,
    // and it is named only once whole, never over a file that came meanwhile.
    bool unnamed = !temporary_of && there == 0;
    if (unnamed) {
        bool unsupported = false;
        file.handle = plat_create_unnamed_beside(target, unsupported);
        if (file.handle < 0 && unsupported) unnamed = false;
    }
    if (!unnamed)
        file.handle = temporary_of ? plat_create(r.temporary, CREATE_PRIVATE_SCRATCH)
                                   : plat_create_temporary_beside(target, r.temporary);
    if (file.handle < 0)
        return {plat_last_error() == PLAT_EXISTS ? ReplaceStep::temporary_exists
                                                 : ReplaceStep::not_created,
                r.temporary};
    if (!fill(file.handle, r.temporary)) {
        (void)file.close(); // removed by the caller
        return {ReplaceStep::kept, r.temporary};
    }
    // An unnamed file was made with the mode of a new file.
    bool moded = unnamed || (there > 0 ? plat_copy_mode_of(target, file.handle)
                                       : plat_give_new_mode(file.handle)) == 0;
    if (!moded) return {ReplaceStep::mode_not_given, r.temporary};
    bool durable = sync == ReplaceSync::durable;
    if (unnamed) {
        if (durable && plat_sync(file.handle) != 0) return {ReplaceStep::not_written, ""};
        if (plat_name_unnamed(file.handle, target) != 0) return {ReplaceStep::not_renamed, ""};
        if (file.close() != 0) return {ReplaceStep::not_written, ""};
        if (durable && plat_sync_directory_of(target) != 0) r.step = ReplaceStep::not_durable;
        return r;
    }
    if ((durable && plat_sync(file.handle) != 0) || file.close() != 0)
        return {ReplaceStep::not_written, r.temporary};
    if (plat_rename(r.temporary, target, !new_only) != 0)
        return {ReplaceStep::not_renamed, r.temporary};
    plat_scratch_file("");
    if (durable && plat_sync_directory_of(target) != 0) r.step = ReplaceStep::not_durable;
    return r;
}

bool discard_temporary(const Replacement& replacement) {
    plat_scratch_file("");
    // An unnamed file went with its handle.
    if (replacement.temporary.empty()) return true;
    return plat_delete(replacement.temporary) == 0;
}
