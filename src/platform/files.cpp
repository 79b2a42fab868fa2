// What the files of both hosts do alike: why the last name operation
// failed, whether the last create made a new file, and the calls that
// each host's own calls make up.
#include "host.h"
#include "platform.h"

namespace {

struct {
    plat_error last_error = PLAT_OK;
    bool created_new = false;
} outcome;

// What the run's early end undoes, beside what the host keeps for the
// signal handler: the scratch file's name as the run gave it, and the file
// that Add appends to with its length before.
struct {
    std::string scratch_name;
    int appending = -1;
    int64_t length = 0;
    std::string appending_name;
} early_end;

} // namespace

void host_scratch_named(const std::string& name) {
    early_end.scratch_name = name;
}

void plat_scratch_shown_as(const std::string& name) {
    host_scratch_named(name);
}

std::string plat_scratch_name() {
    return early_end.scratch_name;
}

void plat_appending(int handle, int64_t length, const std::string& name) {
    early_end.appending = handle;
    early_end.length = length;
    early_end.appending_name = name;
}

bool plat_cut_back(std::string& name) {
    int handle = early_end.appending;
    early_end.appending = -1;
    if (handle < 0 || plat_truncate_to(handle, early_end.length) == 0) return true;
    name = early_end.appending_name;
    return false;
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

bool plat_is_temporary_name(const std::string& name) {
    std::size_t prefix = sizeof TEMPORARY_PREFIX - 1, suffix = sizeof TEMPORARY_SUFFIX - 1;
    return name.size() > prefix + suffix && name.compare(0, prefix, TEMPORARY_PREFIX) == 0 &&
           name.compare(name.size() - suffix, suffix, TEMPORARY_SUFFIX) == 0;
}

int plat_create_temporary_beside(const std::string& final_name, std::string& name) {
    std::string directory = final_name.substr(0, plat_directory_length(final_name));
    for (int tries = 0; tries < 100; ++tries) {
        name = directory + host_temporary_name();
        int handle = plat_create(name, CREATE_PRIVATE_SCRATCH);
        if (handle >= 0 || plat_last_error() != PLAT_EXISTS) return handle;
    }
    return host_fail(PLAT_EXISTS);
}

int plat_truncate(int handle) {
    return plat_truncate_to(handle, 0);
}

int plat_same_file(int a, int b) {
    plat_file_facts fa, fb;
    if (!plat_look(a, fa) || !plat_look(b, fb)) return -1;
    return plat_same_facts(fa, fb) ? 1 : 0;
}

void host_reset_outcome() {
    outcome.last_error = PLAT_OK;
}
