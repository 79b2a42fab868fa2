// Folders of the host for a program that writes files into them (as
// files.h's batches do), and the end of a run that stops early: the
// temporary files that the library recorded for the process removed.
//
// Nothing here prints, prompts or ends the process; a failure comes back
// with the host's own words. One thread at a time: a failure's reason is
// taken from the host right after the call that failed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <mox/mox.h>

namespace mox {

// Why a folder could not be opened.
enum class FolderFailure {
    none,       // opened
    not_found,  // no such folder (or a missing folder on its path)
    not_folder, // the name reaches a file that is no folder
    is_link,    // a symbolic link has the name (folder_in), or one that leads nowhere
    other,      // anything else: see the reason
};
// A folder held open, so that renames of the path around it change
// nothing: `handle` is a POSIX directory descriptor (as start_files takes
// it), -1 where it failed, with `failure` and the host's words in `reason`.
struct Folder {
    int handle = -1;
    FolderFailure failure = FolderFailure::none;
    std::string reason;
};

// Opens the folder at `path` ("" for the current one).
Folder open_folder(const std::string& path);
// Opens the folder `name` (no separators) inside the open folder `parent`,
// made where there is none; never through a symbolic link (is_link), nor a
// file that is no folder (not_folder).
Folder folder_in(int parent, const std::string& name);
// Closes a folder that open_folder or folder_in opened and that nothing was
// written through; the handle is gone either way.
void close_folder(int handle);
// The length of the folder part of a path on this host: up to and
// including its last separator (0 for a bare name).
std::size_t folder_part(const std::string& path);

// For a run that ends early, as an ending signal would end it: removes the
// temporary files that calls of this library made and left recorded (a
// batch's files not yet named, a replacement's temporary file). `left`
// gets the names of those that could not be removed; false where there
// are some.
bool remove_left_files(std::vector<std::string>& left);

} // namespace mox
