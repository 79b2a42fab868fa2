// A library file written whole or not at all, through the model's one way
// of replacing a file, each step of its outcome kept for the caller's words.
#include <mox/make.h>

#include "../library/library.h"
#include "../platform/platform.h"
#include "api.h"

namespace mox {

namespace {

ReplaceTarget target_of(WriteTarget target) {
    switch (target) {
    case WriteTarget::new_only:
        return ReplaceTarget::new_only;
    case WriteTarget::existing_or_new:
        return ReplaceTarget::existing_or_new;
    case WriteTarget::existing:
        break;
    }
    return ReplaceTarget::existing;
}

WriteStep step_of(ReplaceStep step) {
    switch (step) {
    case ReplaceStep::replaced:
        return WriteStep::written;
    case ReplaceStep::not_durable:
        return WriteStep::not_durable;
    case ReplaceStep::no_final_name:
        return WriteStep::no_final_name;
    case ReplaceStep::not_plain_file:
        return WriteStep::not_plain_file;
    case ReplaceStep::temporary_exists:
        return WriteStep::temporary_exists;
    case ReplaceStep::not_created:
        return WriteStep::not_created;
    case ReplaceStep::kept:
        return WriteStep::not_filled;
    case ReplaceStep::mode_not_given:
        return WriteStep::mode_not_given;
    case ReplaceStep::not_written:
        return WriteStep::not_written;
    case ReplaceStep::not_renamed:
        break;
    }
    return WriteStep::not_renamed;
}

// The failure of a step in one line.
std::string failure_of(const std::string& path, const Written& w) {
    const std::string& t = w.temporary;
    switch (w.step) {
    case WriteStep::written:
    case WriteStep::not_durable:
        break;
    case WriteStep::exists:
        return path + " exists";
    case WriteStep::no_final_name:
        return "can't find " + path + ": " + w.why;
    case WriteStep::not_plain_file:
        return path + " is not a plain file (a directory, device, FIFO or socket)";
    case WriteStep::temporary_exists:
        return "a file has the temporary name " + t + " already";
    case WriteStep::not_created:
        return "can't create " + t + ": " + w.why;
    case WriteStep::not_filled:
    case WriteStep::not_written:
        return "can't write " + t + ": " + w.why;
    case WriteStep::mode_not_given:
        return "can't give " + t + " the mode of " + path + ": " + w.why;
    case WriteStep::not_renamed:
        return "can't rename " + t + " to " + path + ": " + w.why;
    }
    return "";
}

// Where a failure may have left the temporary file.
bool may_leave(ReplaceStep step) {
    return step == ReplaceStep::kept || step == ReplaceStep::mode_not_given ||
           step == ReplaceStep::not_written || step == ReplaceStep::not_renamed;
}

} // namespace

NameUse name_use(const std::string& path) {
    // Opened to look, never read: what a read reaches is what has the name.
    int there = plat_open_read(path);
    if (there >= 0) {
        (void)plat_close(there);
        return NameUse::taken;
    }
    plat_error looked = plat_last_error();
    if (looked == PLAT_NOT_FILE) return NameUse::not_plain_file;
    if (looked != PLAT_NOT_FOUND) return NameUse::taken;
    // A link that leads nowhere is a name that exists all the same.
    plat_file_facts facts;
    return plat_entry_of(path, facts) == ENTRY_LINK ? NameUse::taken : NameUse::free;
}

Written write_library_file(const std::string& path, WriteTarget target,
                           const std::function<Status(const Sink&)>& fill) {
    Written w;
    plat_file_facts facts;
    // Whatever has the name refuses a new library before anything is
    // written; the rename refuses what came meanwhile.
    if (target == WriteTarget::new_only && plat_entry_of(path, facts) != ENTRY_NONE) {
        w.step = WriteStep::exists;
        w.status = failed(failure_of(path, w));
        return w;
    }
    Status filled;
    std::string write_failure; // the host's words where a write of the fill failed
    auto into = [&](int handle, const std::string& temporary) {
        Sink write = [&](const unsigned char* bytes, std::size_t count) -> Status {
            if (count == 0 || plat_write(handle, bytes, count) == long(count)) return {};
            write_failure = plat_failure_reason();
            return failed("can't write " + temporary + ": " + write_failure);
        };
        filled = fill(write);
        return filled.ok;
    };
    Replacement r = replace_atomically(path, suffixed_temporary_name, into, target_of(target));
    // The host's words, before a removal can change them.
    std::string host = plat_failure_reason();
    bool taken = target == WriteTarget::new_only && r.step == ReplaceStep::not_renamed &&
                 plat_last_error() == PLAT_EXISTS;
    w.step = taken ? WriteStep::exists : step_of(r.step);
    w.temporary = r.temporary;
    if (r.step == ReplaceStep::kept)
        w.why = write_failure.empty() ? filled.reason : write_failure;
    else if (r.step != ReplaceStep::replaced)
        w.why = host;
    if (may_leave(r.step) && !discard_temporary(r)) w.left = plat_failure_reason();
    if (w.step == WriteStep::not_durable)
        w.status = Status{true, "written, but the rename may not be on disk yet: " + w.why};
    else if (w.step != WriteStep::written)
        w.status = failed(failure_of(path, w));
    return w;
}

} // namespace mox
