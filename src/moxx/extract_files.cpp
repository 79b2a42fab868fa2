// moxx extract's files: the temporary file, its sync where one is owed,
// and its name, inside the directory's open handle, never through a link.
#include "extract_files.h"

#include "../platform/platform.h"

namespace {

// Whether the name may take the file: not a link, nothing but a plain file
// and not the library itself; an existing file only with --overwrite, and
// `replacing` says so. False after the message that says why not (none
// for a file that --skip-existing leaves).
bool name_free(const LoadedLibrary& lib, ExtractState& x, const char* member,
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
void remove_temporary(const ExtractState& x, const char* library, const WrittenFile& f) {
    bool removed = f.kept < 0 ? plat_remove_scratch_file() : plat_remove_kept_file(f.kept);
    if (!removed)
        complain("%s: can't remove %s: %s", library, in_directory(x, f.temporary).c_str(),
                 plat_failure_reason().c_str());
}

// Gives the written temporary file its name; false after the message that
// says why not, the temporary file gone.
bool put_in_place(const ExtractState& x, const WrittenFile& f) {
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
bool close_temporary(const ExtractState& x, WrittenFile& f, bool sync) {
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

// The bytes and the date into a new temporary file, left open in `f`, with
// the mode of the file that it replaces or else of a new file; false after
// the message that says why not, the file gone.
bool write_temporary(const ExtractState& x, const MemberFacts& m, const MemberOutput& out,
                     bool replacing, WrittenFile& f) {
    f.handle = plat_create_temporary_in(x.directory, f.temporary);
    if (f.handle < 0) {
        complain("%s: %s: can't create a temporary file in %s: %s", f.library.c_str(),
                 f.member.c_str(), x.shown_directory.c_str(), plat_failure_reason().c_str());
        return false;
    }
    plat_scratch_shown_as(in_directory(x, f.temporary));
    const char* failed = nullptr;
    if (!out.bytes.empty() &&
        plat_write(f.handle, out.bytes.data(), out.bytes.size()) != long(out.bytes.size()))
        failed = "can't write";
    else if (m.has_date && plat_set_local_mtime(f.handle, output_time(m)) != 0)
        failed = "can't set the date of";
    else if ((replacing ? plat_copy_mode_in(x.directory, f.host, f.handle)
                        : plat_give_new_mode(f.handle)) != 0) // private until whole
        failed = "can't give the access mode to";
    if (!failed) return true;
    complain("%s: %s: %s %s: %s", f.library.c_str(), f.member.c_str(), failed,
             con_shown(f.host, CON_ERR).c_str(), plat_failure_reason().c_str());
    (void)plat_close(f.handle);
    remove_temporary(x, f.library.c_str(), f);
    return false;
}

// The files kept for a sync, made durable, then named, each as far as it
// gets; the names are made durable when the library is done.
void finish_kept(ExtractState& x) {
    for (WrittenFile& f : x.kept)
        if (!close_temporary(x, f, true)) {
            f.kept = -2; // gone
            note_status(x.run, STATUS_PROBLEM);
        }
    for (WrittenFile& f : x.kept) {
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
bool finish_durable(ExtractState& x, WrittenFile& f) {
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
bool within_bound(const LoadedLibrary& lib, ExtractState& x, const char* member,
                  std::size_t bytes) {
    if (x.written + bytes <= x.bound) return true;
    complain("%s: %s: its %llu bytes would take the output past %llu bytes (%llu times the "
             "library's size and %llu MiB), extraction stopped",
             name_of(lib), member, (unsigned long long)bytes, (unsigned long long)x.bound,
             (unsigned long long)WORK_FACTOR, (unsigned long long)(WORK_EXTRA >> 20));
    x.stopped = true;
    return false;
}

} // namespace

std::string in_directory(const ExtractState& x, const std::string& name) {
    return x.shown_directory == "." ? name : x.shown_directory + "/" + name;
}

bool write_to_stdout(const LoadedLibrary& lib, ExtractState& x, const MemberFacts& m,
                     const MemberOutput& out) {
    if (!within_bound(lib, x, m.name.c_str(), out.bytes.size())) return false;
    note_not_text(lib, m.name.c_str(), out);
    con_write(reinterpret_cast<const char*>(out.bytes.data()), out.bytes.size());
    x.written += out.bytes.size();
    return true;
}

// Writes one file: under a temporary name of its own, then renamed to its
// name, so that a name in the directory is never opened for writing and a
// file appears whole or not at all. A new file is named as soon as it is
// written; one that replaces a file, and every file with --sync, is made
// durable first. False after the message that says why it was not written.
bool write_output(const LoadedLibrary& lib, ExtractState& x, const MemberFacts& m,
                  const MemberOutput& out, const std::string& line) {
    const char* member = m.name.c_str();
    std::string safe = safe_file_name(out.name);
    // One trailing '.' goes, as in the names that mox makes: "cut." is the
    // file cut. A name that a file of this run has already (in letter case,
    // or once its bytes were made safe) gets a number: a run never replaces
    // a file that it wrote.
    WrittenFile f;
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
    if (!write_temporary(x, m, out, replacing, f)) return false;
    // Standard output names only what is written: a file that a full disk
    // or a size limit stopped is not named. The line names the file as it
    // is written, without the dot that the host drops, as mox's does.
    tell(x.run, "%s", line.c_str());
    if (f.host != without_trailing_dot(out.name))
        tell(x.run, "  %s saved as %s", con_shown(out.name).c_str(), con_shown(f.host).c_str());
    note_not_text(lib, member, out);
    x.written += out.bytes.size();
    ++x.run.written;
    if (replacing || x.run.sync) return finish_durable(x, f);
    return close_temporary(x, f, false) && put_in_place(x, f);
}

void start_extract(const LoadedLibrary& lib, int directory, const std::string& shown,
                   ExtractState& x) {
    x.directory = directory;
    x.shown_directory = shown.empty() ? "." : shown;
    while (x.shown_directory.size() > 1 && x.shown_directory.back() == '/')
        x.shown_directory.pop_back();
    // Standard output takes the members (-1): no directory is written.
    if (directory >= 0)
        for (const std::string& left : plat_temporaries_in(x.directory))
            complain("%s: leftover temporary file of a run that was ended early, remove it",
                     con_shown(in_directory(x, left), CON_ERR).c_str());
    x.library_known = plat_look(model_of(lib).handle, x.library);
    x.bound = work_bound(mox::file_size(lib.library));
}

void finish_extract(ExtractState& x) {
    finish_kept(x);
    if (x.synced > 0 && plat_sync_directory(x.directory) != 0) {
        complain("%s: can't make the new names durable: %s", x.shown_directory.c_str(),
                 plat_failure_reason().c_str());
        note_status(x.run, STATUS_PROBLEM);
    }
}
