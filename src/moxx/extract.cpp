// moxx extract: members into files of one directory, cut to their exact
// size, dated, squeezed ones decoded. The output files are made inside the
// directory's open handle, never through a link and never outside it, and
// each appears whole under its name or not at all.
#include <cstring>
#include <map>

#include "../platform/platform.h"
#include "../wildcard/wildcard.h"
#include "moxx.h"

namespace {

// A file being written: the member's and the library's names for
// messages, the file's name, and its temporary file with its handle and, for
// one that waits for its sync, the platform's record of it.
struct written_file {
    std::string library, member, host;
    std::string temporary;
    int handle = -1;
    int kept = -1;
};

// What one library's extraction keeps from member to member: where the
// files go, which blocks are taken already and what has been written.
struct extract_state {
    explicit extract_state(moxx_state& of) : run(of) {}
    moxx_state& run;
    int directory = -1;
    std::string shown_directory; // for messages: "." for the current one
    plat_file_facts library{};
    bool library_known = false;
    extent_set taken; // the blocks of members taken so far
    name_table names; // the names of the files that the run has made
    uint64_t written = 0;
    std::vector<written_file> kept; // written, to be made durable and named
    uint64_t synced = 0;            // files made durable before they were named
    uint64_t bound = 0;
    bool stopped = false; // the bound was reached
};

std::string in_directory(const extract_state& x, const std::string& name) {
    return x.shown_directory == "." ? name : x.shown_directory + "/" + name;
}

// Whether the name may take the file: not a link, nothing but a plain file
// and not the library itself; an existing file only with --overwrite, and
// `replacing` says so. False after the message that says why not (none
// for a file that --skip-existing leaves).
bool name_free(const loaded_library& lib, extract_state& x, const char* member,
               const std::string& host, bool& replacing) {
    const char* why = nullptr;
    std::string reason;
    plat_file_facts there;
    replacing = false;
    switch (plat_entry_in(x.directory, host, there)) {
    case ENTRY_NONE:
        return true;
    case ENTRY_FILE:
        if (x.library_known && plat_same_facts(there, x.library)) {
            why = "is the library itself";
        } else if (!x.run.overwrite) {
            existing_file(
                x.run, std::string(name_of(lib)) + ": " + member + ": " + con_shown(host, CON_ERR),
                ", not extracted");
            return false;
        } else if (!x.library_known)
            // Replacing it could lose the library that is being read.
            why = "may be the library itself (the library could not be looked at)";
        replacing = why == nullptr;
        break;
    case ENTRY_LINK:
        why = "is a symbolic link";
        break;
    case ENTRY_OTHER:
        why = "is not a plain file";
        break;
    case ENTRY_UNKNOWN:
        reason = "can't be looked at: " + plat_failure_reason();
        why = reason.c_str();
        break;
    }
    if (!why) return true;
    complain("%s: %s: %s %s, not extracted", name_of(lib), member, con_shown(host, CON_ERR).c_str(),
             why);
    return false;
}

// A temporary file that failed goes, the scratch file or a kept one.
void remove_temporary(const extract_state& x, const char* library, const written_file& f) {
    bool removed = f.kept < 0 ? plat_remove_scratch_file() : plat_remove_kept_file(f.kept);
    if (!removed)
        complain("%s: can't remove %s: %s", library, in_directory(x, f.temporary).c_str(),
                 plat_failure_reason().c_str());
}

// Gives the written temporary file its name; false after the message that
// says why not, the temporary file gone.
bool put_in_place(const extract_state& x, const written_file& f) {
    if (plat_rename_in(x.directory, f.temporary, f.host, x.run.overwrite) == 0) {
        if (f.kept < 0)
            plat_scratch_file("");
        else
            plat_forget_kept_file(f.kept);
        return true;
    }
    std::string reason = plat_failure_reason();
    std::string shown = con_shown(f.host, CON_ERR);
    if (!x.run.overwrite && plat_last_error() == PLAT_EXISTS)
        complain("%s: %s: %s appeared meanwhile, not replaced, not extracted", f.library.c_str(),
                 f.member.c_str(), shown.c_str());
    else
        complain("%s: %s: can't give %s its name: %s", f.library.c_str(), f.member.c_str(),
                 shown.c_str(), reason.c_str());
    remove_temporary(x, f.library.c_str(), f);
    return false;
}

// Closes a written temporary file, made durable first where `sync` says so;
// false after the message that says why not, the file gone.
bool close_temporary(const extract_state& x, written_file& f, bool sync) {
    const char* failed = nullptr;
    std::string reason;
    if (sync && plat_sync(f.handle) != 0) {
        failed = "can't write";
        reason = plat_failure_reason();
    }
    if (plat_close(f.handle) != 0 && !failed) {
        failed = "can't write";
        reason = plat_failure_reason();
    }
    f.handle = -1;
    if (!failed) return true;
    complain("%s: %s: %s %s: %s", f.library.c_str(), f.member.c_str(), failed,
             con_shown(f.host, CON_ERR).c_str(), reason.c_str());
    remove_temporary(x, f.library.c_str(), f);
    return false;
}

// The bytes and the date into a new temporary file, left open in `f`;
// false after the message that says why not, the file gone.
bool write_temporary(const extract_state& x, const member_facts& m, const member_output& out,
                     written_file& f) {
    f.handle = plat_create_temporary_in(x.directory, f.temporary);
    if (f.handle < 0) {
        complain("%s: %s: can't create a temporary file in %s: %s", f.library.c_str(),
                 f.member.c_str(), x.shown_directory.c_str(), plat_failure_reason().c_str());
        return false;
    }
    const char* failed = nullptr;
    if (!out.bytes.empty() &&
        plat_write(f.handle, out.bytes.data(), out.bytes.size()) != long(out.bytes.size()))
        failed = "can't write";
    else if (m.has_date && plat_set_local_mtime(f.handle, output_time(m)) != 0)
        failed = "can't set the date of";
    if (!failed) return true;
    complain("%s: %s: %s %s: %s", f.library.c_str(), f.member.c_str(), failed,
             con_shown(f.host, CON_ERR).c_str(), plat_failure_reason().c_str());
    (void)plat_close(f.handle);
    remove_temporary(x, f.library.c_str(), f);
    return false;
}

// The files kept for a sync, made durable, then named, each as far as it
// gets; the names are made durable when the library is done.
void finish_kept(extract_state& x) {
    for (written_file& f : x.kept)
        if (!close_temporary(x, f, true)) {
            f.kept = -2; // gone
            note_status(x.run, STATUS_PROBLEM);
        }
    for (written_file& f : x.kept) {
        if (f.kept == -2) continue;
        if (put_in_place(x, f))
            ++x.synced;
        else
            note_status(x.run, STATUS_PROBLEM);
    }
    x.kept.clear();
}

// A file that must be durable before it has its name: kept with others, so
// that their syncs go together; alone where no more can be kept. False after
// the message that says why it was not written.
bool finish_durable(extract_state& x, written_file& f) {
    f.kept = plat_keep_scratch_file();
    if (f.kept < 0 && !x.kept.empty()) {
        finish_kept(x);
        f.kept = plat_keep_scratch_file();
    }
    if (f.kept >= 0) {
        x.kept.push_back(std::move(f));
        return true;
    }
    if (!close_temporary(x, f, true) || !put_in_place(x, f)) return false;
    ++x.synced;
    return true;
}

// Whether the output may take `bytes` more; false after the message that
// stops the extraction.
bool within_bound(const loaded_library& lib, extract_state& x, const char* member,
                  std::size_t bytes) {
    if (x.written + bytes <= x.bound) return true;
    complain("%s: %s: its %llu bytes would take the output past %llu bytes (%llu times the "
             "library's size and %llu MiB), extraction stopped",
             name_of(lib), member, (unsigned long long)bytes, (unsigned long long)x.bound,
             (unsigned long long)WORK_FACTOR, (unsigned long long)(WORK_EXTRA >> 20));
    x.stopped = true;
    return false;
}

// The member's bytes, and nothing else, to standard output, within the
// same bound as files.
bool write_to_stdout(const loaded_library& lib, extract_state& x, const member_facts& m,
                     const member_output& out) {
    if (!within_bound(lib, x, m.name.c_str(), out.bytes.size())) return false;
    if (out.not_text)
        complain("%s: %s: not text (a NUL before its end mark), written unchanged", name_of(lib),
                 m.name.c_str());
    con_write(reinterpret_cast<const char*>(out.bytes.data()), out.bytes.size());
    x.written += out.bytes.size();
    return true;
}

// Writes one file: under a temporary name of its own, then renamed to its
// name, so that a name in the directory is never opened for writing and a
// file appears whole or not at all. A new file is named as soon as it is
// written; one that replaces a file, and every file with --sync, is made
// durable first. False after the message that says why it was not written.
bool write_output(const loaded_library& lib, extract_state& x, const member_facts& m,
                  const member_output& out, const std::string& line) {
    const char* member = m.name.c_str();
    std::string safe = safe_file_name(out.name);
    // One trailing '.' goes, as in the names that mox makes: "cut." is the
    // file cut. A name that a file of this run has already (in letter case,
    // or once its bytes were made safe) gets a number: a run never replaces
    // a file that it wrote.
    written_file f;
    f.library = name_of(lib);
    f.member = member;
    f.host = distinct_name(x.names, std::string(without_trailing_dot(safe)));
    if (names_no_plain_file(safe) || plat_is_temporary_name(f.host)) {
        complain("%s: %s: no safe file name for %s, not extracted", name_of(lib), member,
                 con_shown(out.name, CON_ERR).c_str());
        return false;
    }
    bool replacing = false;
    if (!name_free(lib, x, member, f.host, replacing)) return false;
    if (!within_bound(lib, x, member, out.bytes.size())) return false;
    // Standard output names only what is written. The line names the file
    // as it is written, without the dot that the host drops, as mox's does.
    tell(x.run, "%s", line.c_str());
    if (f.host != without_trailing_dot(out.name))
        tell(x.run, "  %s saved as %s", con_shown(out.name).c_str(), con_shown(f.host).c_str());
    if (out.not_text)
        complain("%s: %s: not text (a NUL before its end mark), written unchanged", name_of(lib),
                 member);
    if (!write_temporary(x, m, out, f)) return false;
    x.written += out.bytes.size();
    ++x.run.written;
    if (replacing || x.run.sync) return finish_durable(x, f);
    return close_temporary(x, f, false) && put_in_place(x, f);
}

// Extracts one member; false when it was not extracted whole.
bool extract_member(const loaded_library& lib, extract_state& x, int slot,
                    deleted_counts& deleted_names) {
    member_facts m = facts_of(lib, slot, false);
    // The facts that messages on standard error name the member by.
    member_facts shown = m;
    shown.name = con_shown(m.name, CON_ERR);
    if (const std::string* other = take_member_blocks(x.taken, lib, shown)) {
        complain("%s: %s: overlaps %s, not extracted", name_of(lib), shown.name.c_str(),
                 con_shown(*other, CON_ERR).c_str());
        return false;
    }
    member_output out = make_output(x.run, lib, shown);
    if (out.bound_spent) {
        complain("%s: %s: the bound on decoding (%llu times the library's size and %llu MiB) is "
                 "spent, extraction stopped",
                 name_of(lib), shown.name.c_str(), (unsigned long long)WORK_FACTOR,
                 (unsigned long long)(WORK_EXTRA >> 20));
        x.stopped = true;
        return false;
    }
    // What the file cannot hold is said above; no file is made of nothing.
    if (no_block_in_file(m)) return false;
    if (x.run.to_stdout) return write_to_stdout(lib, x, shown, out) && out.whole;
    std::string said = con_shown(m.name);
    std::string line = said;
    if (entries_of(lib)[std::size_t(slot)].status != ACTIVE) {
        name_as_deleted(out, deleted_names);
        line += " (deleted) -> " + con_shown(out.name);
    } else if (out.decoded) {
        line += " -> " + con_shown(out.name);
    } else if (m.kind != KIND_PLAIN && !x.run.raw && out.whole) {
        line += std::string(" (") + kind_name(m.kind) + ", kept as stored)";
    }
    return write_output(lib, x, shown, out, line) && out.whole;
}

// The state of one library's extraction into an open directory, shown in
// messages as `shown` ("" for the current one), after naming what an
// earlier run that was killed left there.
void start_extract(const loaded_library& lib, int directory, const std::string& shown,
                   extract_state& x) {
    x.directory = directory;
    x.shown_directory = shown.empty() ? "." : shown;
    while (x.shown_directory.size() > 1 && x.shown_directory.back() == '/')
        x.shown_directory.pop_back();
    // Standard output takes the members (-1): no directory is written.
    if (directory >= 0)
        for (const std::string& left : plat_temporaries_in(x.directory))
            complain("%s: leftover temporary file of a run that was ended early, remove it",
                     con_shown(in_directory(x, left), CON_ERR).c_str());
    x.library_known = plat_look(lib.library.handle, x.library);
    x.bound = work_bound(lib.file_size);
}

// The files that wait for their sync are named, and the names of the files
// made durable reach the disk; the directory was only written through.
void finish_extract(extract_state& x) {
    finish_kept(x);
    if (x.synced > 0 && plat_sync_directory(x.directory) != 0) {
        complain("%s: can't make the new names durable: %s", x.shown_directory.c_str(),
                 plat_failure_reason().c_str());
        note_status(x.run, STATUS_PROBLEM);
    }
}

// How many active members `typed` with ".*" added would select: a name
// without '.' selects only members without an extension, which is seldom
// what was meant.
int selected_with_any_extension(const loaded_library& lib, const std::string& typed) {
    Selection any;
    if (typed.find('.') != std::string::npos || !add_member_name(any, typed + ".*")) return 0;
    index_names(any);
    int count = 0;
    for (std::size_t i = 1; i < entries_of(lib).size(); ++i)
        if (entries_of(lib)[i].status == ACTIVE && member_selected(any, entries_of(lib)[i]))
            ++count;
    return count;
}

void report_not_found(moxx_state& run, const loaded_library& lib, const Selection& names) {
    for (std::size_t i = 0; i < names.names.size(); ++i) {
        if (name_found(names, i)) continue;
        const char* typed = names.names[i].typed.c_str();
        int more = selected_with_any_extension(lib, typed);
        if (more > 0)
            complain("%s: %s: not in the library (%s.* would select %d)", name_of(lib), typed,
                     typed, more);
        else
            complain("%s: %s: not in the library", name_of(lib), typed);
        note_status(run, STATUS_PROBLEM);
    }
}

void extract_members(moxx_state& run, const loaded_library& lib, int directory,
                     const std::string& shown, Selection& names) {
    for (SelectedName& name : names.names) name.found = false;
    extract_state x(run);
    start_extract(lib, directory, shown, x);
    std::vector<std::string> lost;
    if (run.deleted) lost = salvage_facts(lib);
    deleted_counts deleted_names;
    for (std::size_t i = 1; i < entries_of(lib).size() && !x.stopped; ++i) {
        const DirectoryEntry& e = entries_of(lib)[i];
        bool live = e.status == ACTIVE;
        if (!(live || (run.deleted && e.status != UNUSED)) || !member_selected(names, e)) continue;
        if (!live && !lost[i].empty()) {
            // Not this run's failure: what the library no longer holds.
            complain("%s: %s (deleted): not whole, %s", name_of(lib),
                     con_shown(cvt_from_fcb(e.name), CON_ERR).c_str(), lost[i].c_str());
            continue;
        }
        if (!extract_member(lib, x, int(i), deleted_names)) note_status(x.run, STATUS_PROBLEM);
    }
    report_not_found(run, lib, names);
    finish_extract(x);
}

// The folder of a library among several: its file's name without the
// extension.
std::string folder_of(const std::string& library) {
    std::string name = library.substr(plat_directory_length(library));
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// The folders that the libraries of this run have taken, by the name that
// a host which ignores case compares, with the library that took each.
using taken_folders = std::vector<std::pair<std::string, std::string>>;

// Opens (and makes) the library's own folder inside `directory`; -1 after
// the message that says why not.
int open_folder(const moxx_state& run, const loaded_library& lib, int directory,
                const std::string& shown, taken_folders& taken) {
    std::string folder = folder_of(lib.library.name);
    const char* library = name_of(lib);
    if (folder.empty() || folder == "." || folder == ".." || names_no_plain_file(folder)) {
        complain("%s: no folder name to extract it into, not extracted", library);
        return -1;
    }
    for (const auto& [name, other] : taken)
        if (name == ascii_lowered(folder)) {
            complain("%s: folder %s taken by %s in this run, not extracted", library,
                     folder.c_str(), other.c_str());
            return -1;
        }
    taken.emplace_back(ascii_lowered(folder), lib.library.name);
    int handle = plat_directory_in(directory, folder);
    if (handle < 0) {
        plat_error e = plat_last_error();
        complain("%s: %s%s %s, not extracted", library, shown.c_str(), folder.c_str(),
                 e == PLAT_IS_LINK    ? "is a symbolic link"
                 : e == PLAT_NOT_FILE ? "is not a directory"
                                      : "can't be made");
        return -1;
    }
    tell(run, "%s -> %s%s/", library, shown.c_str(), folder.c_str());
    return handle;
}

// The directory that files go into, held open; one that does not exist is
// made, as its parent must be, as unzip -d makes it. -1 on failure.
int open_or_make(const std::string& path) {
    int directory = plat_open_directory(path);
    if (directory >= 0 || path.empty() || plat_last_error() != PLAT_NOT_FOUND) return directory;
    std::string name = path;
    while (name.size() > 1 && plat_directory_length(name) == name.size()) name.pop_back();
    std::size_t cut = plat_directory_length(name);
    int parent = plat_open_directory(name.substr(0, cut));
    if (parent < 0) return -1;
    directory = plat_directory_in(parent, name.substr(cut));
    (void)plat_close(parent); // opened to make the directory in, never written
    return directory;
}

} // namespace

int extract_command(moxx_state& run) {
    Selection names;
    for (const std::string& typed : run.names)
        if (!add_member_name(names, typed)) {
            complain("%s: not a member name", typed.c_str());
            return STATUS_NO_LIBRARY;
        }
    index_names(names);
    // Several libraries go each into a folder of its own, so that two never
    // mix their files.
    bool several = run.libraries.size() > 1;
    std::string shown = run.directory;
    if (!shown.empty() && plat_directory_length(shown) != shown.size()) shown += '/';
    taken_folders taken;
    int directory = -1;
    for (const std::string& name : run.libraries) {
        loaded_library lib;
        if (!load_library(run, name, lib, LOAD_MAPPED)) continue;
        if (run.to_stdout) {
            // One stream, no folder or file made: the libraries one after another.
            extract_members(run, lib, -1, "", names);
            unload_library(run, lib);
            continue;
        }
        if (directory < 0) directory = open_or_make(run.directory);
        if (directory < 0) {
            plat_error e = plat_last_error();
            std::string reason = "can't open the directory: " + plat_failure_reason();
            complain("%s: %s", run.directory.empty() ? "." : run.directory.c_str(),
                     e == PLAT_NOT_FILE    ? "not a directory"
                     : e == PLAT_NOT_FOUND ? "no such directory"
                                           : reason.c_str());
            unload_library(run, lib);
            return STATUS_NO_LIBRARY;
        }
        int into = several ? open_folder(run, lib, directory, shown, taken) : directory;
        if (into < 0)
            note_status(run, STATUS_PROBLEM);
        else
            extract_members(run, lib, into, several ? shown + folder_of(lib.library.name) : shown,
                            names);
        if (into >= 0 && into != directory) (void)plat_close(into); // never written
        unload_library(run, lib);
    }
    if (directory >= 0) (void)plat_close(directory); // opened to make files in, never written
    summarize_writes(run);
    return run.status;
}
