// moxx extract: members into files of one directory, cut to their exact
// size, dated, squeezed ones decoded. The output files are made inside the
// directory's open handle, never through a link and never outside it, and
// each appears whole under its name or not at all.
#include <cstring>
#include <map>

#include <mox/folders.h>
#include <mox/select.h>

#include "../platform/console.h"
#include "choose.h"
#include "extract_files.h"

namespace {

// Extracts one member; false when it was not extracted whole.
bool extract_member(LoadedLibrary& lib, ExtractState& x, std::size_t slot,
                    DeletedCounts& deleted_names) {
    mox::Entry m = facts_of(lib, slot, false);
    // The facts that messages on standard error name the member by.
    mox::Entry shown = m;
    shown.name = con_shown(m.name, CON_ERR);
    if (const std::string* other = x.taken.take_member(shown, shown.name)) {
        complain("%s: %s: overlaps %s, not extracted", name_of(lib), shown.name.c_str(),
                 con_shown(*other, CON_ERR).c_str());
        return false;
    }
    MemberOutput out = make_output(x.run, lib, m, shown.name.c_str());
    if (out.bound_spent) {
        // The bound's two terms as the public library states it: so much
        // for each byte of the library, and so much besides.
        uint64_t extra = mox::decode_bound(0), factor = mox::decode_bound(1) - extra;
        complain("%s: %s: the bound on decoding (%llu times the library's size and %llu MiB) is "
                 "spent, extraction stopped",
                 name_of(lib), shown.name.c_str(), (unsigned long long)factor,
                 (unsigned long long)(extra >> 20));
        x.stopped = true;
        return false;
    }
    // What the file cannot hold is said above; no file is made of nothing.
    if (no_block_in_file(m)) return false;
    if (x.run.to_stdout) return write_to_stdout(lib, x, shown, out) && out.whole;
    std::string said = con_shown(m.name);
    std::string line = said;
    if (m.deleted) {
        name_as_deleted(out, deleted_names);
        line += " (deleted) -> " + con_shown(out.name);
    } else if (out.decoded) {
        line += " -> " + con_shown(out.name);
    } else if (m.method != mox::Method::stored && !x.run.raw && out.whole) {
        line += std::string(" (") + mox::kind_name(m.method) + ", kept as stored)";
    }
    return write_output(lib, x, shown, out, line) && out.whole;
}

void extract_members(MoxxState& run, LoadedLibrary& lib, int directory, const std::string& shown,
                     mox::Names& names) {
    mox::clear_picked(names);
    ExtractState x(run);
    start_extract(lib, directory, shown, x);
    std::vector<std::string> lost;
    if (run.deleted) lost = mox::salvage_facts(lib.library, lib.budget);
    DeletedCounts deleted_names;
    for (std::size_t i = 1; i < slot_count(lib) && !x.stopped; ++i) {
        if (!in_run(run, lib, i) || !member_chosen(run, names, lib, i)) continue;
        if (!whole_or_said(lib, lost, i)) continue;
        if (!extract_member(lib, x, i, deleted_names)) note_status(x.run, STATUS_PROBLEM);
    }
    report_not_chosen(run, lib, names);
    finish_extract(x);
}

// The folder of a library among several: its file's name without the
// extension, its control bytes mapped as in a member's file name.
std::string folder_of(const std::string& library) {
    std::string name = library.substr(mox::folder_part(library));
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return mox::host_file_name(name);
}

// The folders that the libraries of this run have taken, by the name that
// a host which ignores case compares, with the library that took each.
using TakenFolders = std::vector<std::pair<std::string, std::string>>;

// Opens (and makes) the library's own folder inside `directory`; -1 after
// the message that says why not.
int open_folder(const MoxxState& run, const LoadedLibrary& lib, int directory,
                const std::string& shown, TakenFolders& taken) {
    std::string folder = folder_of(mox::file_name(lib.library));
    const char* library = name_of(lib);
    if (folder.empty() || folder == "." || folder == ".." || mox::names_no_plain_file(folder)) {
        complain("%s: no folder name to extract it into, not extracted", library);
        return -1;
    }
    for (const auto& [name, other] : taken)
        if (name == mox::lowered_name(folder)) {
            complain("%s: folder %s taken by %s in this run, not extracted", library,
                     folder.c_str(), other.c_str());
            return -1;
        }
    taken.emplace_back(mox::lowered_name(folder), mox::file_name(lib.library));
    mox::Folder made = mox::folder_in(directory, folder);
    if (made.handle < 0) {
        complain("%s: %s%s %s, not extracted", library, shown.c_str(), folder.c_str(),
                 made.failure == mox::FolderFailure::is_link      ? "is a symbolic link"
                 : made.failure == mox::FolderFailure::not_folder ? "is not a directory"
                                                                  : "can't be made");
        return -1;
    }
    tell(run, "%s -> %s%s/", library, shown.c_str(), folder.c_str());
    return made.handle;
}

// The directory that files go into, held open; one that does not exist is
// made, as its parent must be, as unzip -d makes it.
mox::Folder open_or_make(const std::string& path) {
    mox::Folder directory = mox::open_folder(path);
    if (directory.handle >= 0 || path.empty() || directory.failure != mox::FolderFailure::not_found)
        return directory;
    std::string name = path;
    while (name.size() > 1 && mox::folder_part(name) == name.size()) name.pop_back();
    std::size_t cut = mox::folder_part(name);
    mox::Folder parent = mox::open_folder(name.substr(0, cut));
    if (parent.handle < 0) return parent;
    directory = mox::folder_in(parent.handle, name.substr(cut));
    mox::close_folder(parent.handle); // opened to make the directory in, never written
    return directory;
}

// Says why the directory that files go into could not be opened.
void refuse_directory(const MoxxState& run, const mox::Folder& failed) {
    std::string reason = "can't open the directory: " + failed.reason;
    mox::FolderFailure e = failed.failure;
    complain("%s: %s", run.directory.empty() ? "." : run.directory.c_str(),
             e == mox::FolderFailure::not_folder  ? "not a directory"
             : e == mox::FolderFailure::not_found ? "no such directory"
             // Followed, it led to nothing; then it was no name to make a directory at.
             : e == mox::FolderFailure::is_link ? "a symbolic link that leads nowhere"
                                                : reason.c_str());
}

} // namespace

int extract_command(MoxxState& run) {
    mox::Names names;
    for (const std::string& typed : run.names)
        if (!mox::add_name(names, typed)) {
            complain("%s: not a member name", typed.c_str());
            return STATUS_NO_LIBRARY;
        }
    // Several libraries go each into a folder of its own, so that two never
    // mix their files.
    bool several = run.libraries.size() > 1;
    std::string shown = run.directory;
    if (!shown.empty() && mox::folder_part(shown) != shown.size()) shown += '/';
    TakenFolders taken;
    int directory = -1;
    for (const std::string& name : run.libraries) {
        LoadedLibrary lib;
        if (!load_library(run, name, lib, mox::Look::mapped)) continue;
        if (run.to_stdout) {
            // One stream, no folder or file made: the libraries one after another.
            extract_members(run, lib, -1, "", names);
            unload_library(run, lib);
            continue;
        }
        if (directory < 0) {
            mox::Folder opened = open_or_make(run.directory);
            if (opened.handle < 0) {
                refuse_directory(run, opened);
                unload_library(run, lib);
                return STATUS_NO_LIBRARY;
            }
            directory = opened.handle;
        }
        int into = several ? open_folder(run, lib, directory, shown, taken) : directory;
        if (into < 0)
            note_status(run, STATUS_PROBLEM);
        else
            extract_members(run, lib, into,
                            several ? shown + folder_of(mox::file_name(lib.library)) : shown,
                            names);
        if (into >= 0 && into != directory) mox::close_folder(into); // never written
        unload_library(run, lib);
    }
    if (directory >= 0) mox::close_folder(directory); // opened to make files in, never written
    summarize_writes(run);
    return run.status;
}
