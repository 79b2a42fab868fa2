// A library file replaced in one step, through the one way the model has.
#include "../platform/platform.h"
#include "api.h"

namespace mox {

Status replace_library(const std::string& path, const std::function<Status(const Sink&)>& fill) {
    Status filled;
    Replacement r = replace_atomically(
        path, suffixed_temporary_name, [&](int handle, const std::string& temporary) {
            Sink write = [&](const unsigned char* bytes, std::size_t count) -> Status {
                if (count > 0 && plat_write(handle, bytes, count) != long(count))
                    return host_failed("can't write", temporary);
                return {};
            };
            filled = fill(write);
            return filled.ok;
        });
    // The host's words, before a removal can change them.
    std::string host = plat_failure_reason();
    // A step that this function does not know is a failure, and what it may
    // have left is not removed: it may be a file of the user's.
    Status outcome = failed("can't replace " + path + ": " + host);
    bool left = false; // a temporary file of this call's may be there
    switch (r.step) {
    case ReplaceStep::replaced:
        return {};
    case ReplaceStep::not_durable:
        return Status{true, "replaced, but the rename may not be on disk yet: " + host};
    case ReplaceStep::no_final_name:
        return failed("can't find " + path + ": " + host);
    case ReplaceStep::not_plain_file:
        return failed(path + " is not a plain file (a directory, device, FIFO or socket)");
    case ReplaceStep::temporary_exists:
        return failed("a file has the temporary name " + r.temporary + " already");
    case ReplaceStep::not_created:
        return failed("can't create " + r.temporary + ": " + host);
    case ReplaceStep::kept:
        outcome = filled;
        left = true;
        break;
    case ReplaceStep::mode_not_given:
        outcome = failed("can't give " + r.temporary + " the mode of " + path + ": " + host);
        left = true;
        break;
    case ReplaceStep::not_written:
        outcome = failed("can't write " + r.temporary + ": " + host);
        left = true;
        break;
    case ReplaceStep::not_renamed:
        outcome = failed("can't rename " + r.temporary + " to " + path + ": " + host);
        left = true;
        break;
    }
    if (left && !discard_temporary(r))
        outcome.reason += "; can't remove " + r.temporary + ": " + plat_failure_reason();
    return outcome;
}

} // namespace mox
