// Folders of the host and a run's early end, over the platform.
#include <mox/folders.h>

#include "../platform/platform.h"

namespace mox {

namespace {

// The failure of the call just made, asked of the host before anything else.
Folder failed_folder() {
    Folder folder;
    plat_error e = plat_last_error();
    folder.failure = e == PLAT_NOT_FOUND  ? FolderFailure::not_found
                     : e == PLAT_NOT_FILE ? FolderFailure::not_folder
                     : e == PLAT_IS_LINK  ? FolderFailure::is_link
                                          : FolderFailure::other;
    folder.reason = plat_failure_reason();
    return folder;
}

Folder opened(int handle) {
    if (handle < 0) return failed_folder();
    Folder folder;
    folder.handle = handle;
    return folder;
}

} // namespace

Folder open_folder(const std::string& path) {
    return opened(plat_open_directory(path));
}

Folder folder_in(int parent, const std::string& name) {
    return opened(plat_directory_in(parent, name));
}

void close_folder(int handle) {
    (void)plat_close(handle); // nothing was written through it
}

std::size_t folder_part(const std::string& path) {
    return plat_directory_length(path);
}

bool remove_left_files(std::vector<std::string>& left) {
    bool all = plat_remove_kept_files(left);
    std::string scratch = plat_scratch_name();
    if (plat_remove_scratch_file()) {
        plat_scratch_file("");
    } else if (!scratch.empty()) {
        left.push_back(scratch);
        all = false;
    }
    return all;
}

} // namespace mox
