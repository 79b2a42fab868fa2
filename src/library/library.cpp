// A library's file: opening, creating, loading, closing, and the one way a
// library file is replaced.
#include <algorithm>
#include <utility>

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
        return plat_close(release());
    }
    int release() {
        return std::exchange(handle, -1);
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

// The mode that a written temporary file takes: that of the file that it
// replaces (by a name of the folder, never through a link, where it is in
// one), or else that of a new file.
bool give_mode(int folder, const std::string& target, bool replacing, int handle) {
    if (!replacing) return plat_give_new_mode(handle) == 0;
    return (folder >= 0 ? plat_copy_mode_in(folder, target, handle)
                        : plat_copy_mode_of(target, handle)) == 0;
}

// The closed temporary file named: by the name as the host takes it or in
// its folder; once named it is no scratch file any more.
ReplaceStep name_temporary(const Replacement& r, const std::string& target, bool replace) {
    int renamed = r.folder >= 0 ? plat_rename_in(r.folder, r.temporary, target, replace)
                                : plat_rename(r.temporary, target, replace);
    if (renamed != 0) return ReplaceStep::not_renamed;
    if (r.kept >= 0)
        plat_forget_kept_file(r.kept);
    else
        plat_scratch_file("");
    return ReplaceStep::replaced;
}

// The written temporary file of `handle` closed, made durable first where
// `durable` says so, and named.
// `failure`, where given, gets the host's words for a step that failed,
// before anything else can change them.
ReplaceStep close_and_name(const Replacement& r, int handle, const std::string& target,
                           bool replace, bool durable, std::string* failure = nullptr) {
    TemporaryFile file;
    file.handle = handle;
    if ((durable && plat_sync(file.handle) != 0) || file.close() != 0) {
        if (failure) *failure = plat_failure_reason();
        return ReplaceStep::not_written;
    }
    ReplaceStep step = name_temporary(r, target, replace);
    if (step != ReplaceStep::replaced && failure) *failure = plat_failure_reason();
    return step;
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
    if (!unnamed && !give_mode(-1, target, there > 0, file.handle))
        return {ReplaceStep::mode_not_given, r.temporary};
    bool durable = sync == ReplaceSync::durable;
    if (unnamed) {
        if (durable && plat_sync(file.handle) != 0) return {ReplaceStep::not_written, ""};
        if (plat_name_unnamed(file.handle, target) != 0) return {ReplaceStep::not_renamed, ""};
        if (file.close() != 0) return {ReplaceStep::not_written, ""};
        if (durable && plat_sync_directory_of(target) != 0) r.step = ReplaceStep::not_durable;
        return r;
    }
    r.step = close_and_name(r, file.release(), target, !new_only, durable);
    if (r.step == ReplaceStep::replaced && durable && plat_sync_directory_of(target) != 0)
        r.step = ReplaceStep::not_durable;
    return r;
}

bool discard_temporary(const Replacement& replacement) {
    if (replacement.kept >= 0) return plat_remove_kept_file(replacement.kept);
    if (replacement.folder >= 0) {
        // Made in a folder, it is removed by its record, kept aside for the
        // moment, so that the files that wait in the batch stay.
        int alone = plat_keep_scratch_file();
        if (alone >= 0) return plat_remove_kept_file(alone);
        return plat_remove_scratch_file();
    }
    plat_scratch_file("");
    // An unnamed file went with its handle.
    if (replacement.temporary.empty()) return true;
    return plat_delete(replacement.temporary) == 0;
}

NameRefusal examine_in_batch(const ReplaceBatch& batch, const std::string& name,
                             ReplaceTarget target, bool& replacing) {
    plat_file_facts there;
    replacing = false;
    switch (plat_entry_in(batch.folder, name, there)) {
    case ENTRY_NONE:
        return NameRefusal::none;
    case ENTRY_FILE:
        if (batch.never && plat_same_facts(there, *batch.never)) return NameRefusal::kept_file;
        if (target == ReplaceTarget::new_in_folder) return NameRefusal::exists;
        // Replacing it could lose the file that must stay.
        if (batch.never_unknown) return NameRefusal::may_be_kept_file;
        replacing = true;
        return NameRefusal::none;
    case ENTRY_LINK:
        return NameRefusal::link;
    case ENTRY_OTHER:
        return NameRefusal::not_plain_file;
    case ENTRY_UNKNOWN:
        break;
    }
    return NameRefusal::unknown;
}

Replacement begin_replacement(ReplaceBatch& batch, const std::string& name, bool replacing,
                              ReplaceTarget target, const ReplaceFill& fill) {
    Replacement r{ReplaceStep::replaced, "", batch.folder};
    batch.failure.clear();
    TemporaryFile file;
    file.handle = plat_create_temporary_in(batch.folder, r.temporary);
    if (file.handle < 0) {
        batch.failure = plat_failure_reason();
        return {ReplaceStep::not_created, "", -1};
    }
    plat_scratch_shown_as(
        batch.shown.empty() || batch.shown == "." ? r.temporary : batch.shown + "/" + r.temporary);
    if (!fill(file.handle, r.temporary)) {
        r.step = ReplaceStep::kept; // `fill` has its own words for it
        return r;
    }
    if (!give_mode(batch.folder, name, replacing, file.handle)) {
        batch.failure = plat_failure_reason();
        r.step = ReplaceStep::mode_not_given;
        return r;
    }
    batch.begun = {name, r, file.release(), target == ReplaceTarget::in_folder, ""};
    return r;
}

Replacement finish_replacement(ReplaceBatch& batch, ReplaceSync sync, bool& waits,
                               BatchOutcomes& finished) {
    ReplaceBatch::Pending p = std::move(batch.begun);
    batch.begun = {};
    batch.failure.clear();
    waits = false;
    if (sync == ReplaceSync::whole_only) {
        p.r.step = close_and_name(p.r, p.handle, p.name, p.replace, false, &batch.failure);
        return p.r;
    }
    p.r.kept = plat_keep_scratch_file();
    if (p.r.kept < 0 && !batch.waiting.empty()) {
        finish_batch(batch, finished);
        p.r.kept = plat_keep_scratch_file();
    }
    if (p.r.kept >= 0) {
        waits = true;
        Replacement r = p.r;
        batch.waiting.push_back(std::move(p));
        return r;
    }
    p.r.step = close_and_name(p.r, p.handle, p.name, p.replace, true, &batch.failure);
    if (p.r.step == ReplaceStep::replaced) ++batch.named_durable;
    return p.r;
}

void finish_batch(ReplaceBatch& batch, BatchOutcomes& finished) {
    for (ReplaceBatch::Pending& p : batch.waiting) {
        int handle = std::exchange(p.handle, -1);
        // Closed however the sync went; the failure named is the first.
        bool synced = plat_sync(handle) == 0;
        std::string reason = synced ? "" : plat_failure_reason();
        if (plat_close(handle) != 0 && synced) {
            synced = false;
            reason = plat_failure_reason();
        }
        if (synced) continue;
        p.r.step = ReplaceStep::not_written;
        finished.push_back({p.name, p.tag, p.r, reason, false});
    }
    for (ReplaceBatch::Pending& p : batch.waiting) {
        if (p.r.step == ReplaceStep::not_written) continue;
        p.r.step = name_temporary(p.r, p.name, p.replace);
        if (p.r.step == ReplaceStep::replaced) {
            ++batch.named_durable;
            finished.push_back({p.name, p.tag, p.r, "", false});
        } else {
            finished.push_back({p.name, p.tag, p.r, plat_failure_reason(),
                                !p.replace && plat_last_error() == PLAT_EXISTS});
        }
    }
    batch.waiting.clear();
}

ReplaceStep close_batch(ReplaceBatch& batch) {
    bool owed = std::exchange(batch.named_durable, 0) > 0;
    if (!owed || plat_sync_directory(batch.folder) == 0) return ReplaceStep::replaced;
    return ReplaceStep::not_durable;
}
