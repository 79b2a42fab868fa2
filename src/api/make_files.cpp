// The files of the host that a new library is made of, read through the
// platform as every read is.
#include <mox/make.h>

#include "../platform/platform.h"
#include "../platform/text.h"
#include "api.h"

namespace mox {

namespace {

Status open_failed() {
    return failed(std::string("can't open: ") + (plat_last_error() == PLAT_NOT_FILE
                                                     ? "not a plain file"
                                                     : plat_failure_reason().c_str()));
}

Status read_failed() {
    return failed("can't read: " + plat_failure_reason());
}

// The handle of a file only read from: its close cannot lose anything.
void close_read(int handle) {
    if (handle >= 0) (void)plat_close(handle);
}

} // namespace

Status read_host_file(const std::string& path, const std::function<Status(int64_t size)>& admit,
                      HostFile& file) {
    int handle = plat_open_read(path);
    if (handle < 0) return open_failed();
    plat_file_facts facts;
    Status outcome;
    if (!plat_look(handle, facts)) {
        outcome = read_failed();
    } else if (Status admitted = admit(facts.size); !admitted) {
        outcome = admitted;
    } else {
        file.bytes.resize(std::size_t(facts.size));
        bool read =
            plat_read(handle, file.bytes.data(), file.bytes.size()) == long(file.bytes.size());
        // A file whose time the host cannot tell is not read whole either:
        // its member's date would depend on how it was asked.
        if (!read || !plat_file_seconds(handle, file.seconds)) outcome = read_failed();
    }
    close_read(handle);
    return outcome;
}

bool names_folder(const std::string& path) {
    // "" would be the current folder to the platform.
    int folder = path.empty() ? -1 : plat_open_directory(path);
    close_read(folder);
    return folder >= 0;
}

Status folder_files(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    if (!plat_list_files(path, names))
        return failed("can't read the folder: " + plat_failure_reason());
    return {};
}

std::string last_component(const std::string& path) {
    return path.substr(plat_directory_length(path));
}

bool names_ending_in(const std::string& path, std::string_view ending) {
    std::string name = ascii_lowered(last_component(path));
    return name.size() > ending.size() &&
           name.compare(name.size() - ending.size(), ending.size(), ending) == 0;
}

bool names_library_file(const std::string& path) {
    return names_ending_in(path, ".lbr");
}

HostInput::~HostInput() {
    close_read(handle_);
}

HostInput::HostInput(HostInput&& other) noexcept : handle_(other.handle_) {
    other.handle_ = -1;
}

HostInput& HostInput::operator=(HostInput&& other) noexcept {
    if (this != &other) {
        close_read(handle_);
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

Status open_host_input(const std::string& path, HostInput& input) {
    int handle = plat_open_read(path);
    if (handle < 0) return open_failed();
    input = HostInput();
    input.handle_ = handle;
    return {};
}

Status read_host_input(HostInput& input, unsigned char* into, std::size_t count, std::size_t& got) {
    got = 0;
    long read = plat_read(input.handle_, into, count);
    if (read < 0) return read_failed();
    got = std::size_t(read);
    return {};
}

Status seek_host_input(HostInput& input, int64_t offset, bool from_end, int64_t& at) {
    at = plat_seek(input.handle_, offset, from_end ? SEEK_FROM_END : SEEK_FROM_START);
    if (at < 0) return failed("can't seek: " + plat_failure_reason());
    return {};
}

} // namespace mox
