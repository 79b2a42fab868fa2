// A library file replaced in one step: the public library's one writing of
// a library file, in the words that replace_library states.
#include <mox/make.h>

#include "api.h"

namespace mox {

Status replace_library(const std::string& path, const std::function<Status(const Sink&)>& fill) {
    Status filled;
    Written w = write_library_file(path, WriteTarget::existing, [&](const Sink& sink) {
        filled = fill(sink);
        return filled;
    });
    Status outcome = w.status;
    if (w.step == WriteStep::not_filled)
        outcome = filled; // the fill's own Status: a failed write of its bytes among them
    else if (w.step == WriteStep::not_durable)
        outcome.reason = "replaced, but the rename may not be on disk yet: " + w.why;
    if (!w.left.empty()) outcome.reason += "; can't remove " + w.temporary + ": " + w.left;
    return outcome;
}

} // namespace mox
