// What the files of both hosts report alike: why the last name operation
// failed, and whether the last create made a new file.
#include "host.h"
#include "platform.h"

namespace {

struct {
    plat_error last_error = PLAT_OK;
    bool created_new = false;
} outcome;

// The scratch file's name as the run gave it; the host keeps its own path
// of it for the signal handler.
std::string scratch_name;

} // namespace

void host_scratch_named(const std::string& name) {
    scratch_name = name;
}

bool plat_remove_scratch_file(std::string& name) {
    if (scratch_name.empty()) return true;
    name = scratch_name;
    plat_scratch_file("");
    return plat_delete(name) == 0;
}

plat_error plat_last_error() {
    return outcome.last_error;
}

bool plat_created_new() {
    return outcome.created_new;
}

int host_fail(plat_error e) {
    outcome.last_error = e;
    return -1;
}

void host_created(bool new_file) {
    outcome.created_new = new_file;
}

std::string host_dotless(const std::string& name, std::size_t last) {
    std::string component = name.substr(last);
    if (name.empty() || name.back() != '.' || component == "." || component == "..") return name;
    return name.substr(0, name.size() - 1);
}

void host_reset_outcome() {
    outcome.last_error = PLAT_OK;
}
