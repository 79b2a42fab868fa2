// The public library's state behind mox::Library, and what its files share.
#pragma once

#include <mox/mox.h>

#include "../library/library.h"

namespace mox {

struct Library::State {
    ::Library library;
    int64_t size = 0;
};

Library::State& state_of(Library& library);
const Library::State& state_of(const Library& library);

inline Status failed(std::string reason) {
    return Status{false, std::move(reason)};
}
// "can't read k.lbr: " and the host's words for the failure just met.
Status host_failed(const char* what, const std::string& name);

} // namespace mox
