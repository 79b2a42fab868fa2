// What the files of both hosts report alike: why the last name operation
// failed, and whether the last create made a new file.
#include "host.h"
#include "platform.h"

namespace {

struct {
    plat_error last_error = PLAT_OK;
    bool created_new = false;
} outcome;

} // namespace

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

bool plat_is_temporary_name(const std::string& name) {
    std::size_t prefix = sizeof TEMPORARY_PREFIX - 1, suffix = sizeof TEMPORARY_SUFFIX - 1;
    return name.size() > prefix + suffix && name.compare(0, prefix, TEMPORARY_PREFIX) == 0 &&
           name.compare(name.size() - suffix, suffix, TEMPORARY_SUFFIX) == 0;
}

void host_reset_outcome() {
    outcome.last_error = PLAT_OK;
}
