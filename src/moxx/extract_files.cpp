// moxx extract's files, written whole through the public library's batch
// of files: a temporary file in the directory's open handle, its sync
// where one is owed, and its name, never through a link. Here are moxx's
// words for each outcome.
#include "extract_files.h"

#include <mox/files.h>
#include <mox/select.h>

#include "../platform/console.h"

namespace {

// Why the name may not take the file; false after the message that says
// why (none for a file that --skip-existing leaves).
bool name_refused(const LoadedLibrary& lib, ExtractState& x, const mox::FileOutcome& look) {
    const char* why = nullptr;
    std::string reason;
    std::string shown = con_shown(look.name, CON_ERR);
    switch (look.step) {
    case mox::FileStep::exists:
        existing_file(x.run, std::string(name_of(lib)) + ": " + look.tag + ": " + shown,
                      ", not extracted");
        return false;
    case mox::FileStep::is_kept_file:
        why = "is the library itself";
        break;
    case mox::FileStep::may_be_kept_file:
        // Replacing it could lose the library that is being read.
        why = "may be the library itself (the library could not be looked at)";
        break;
    case mox::FileStep::is_link:
        why = "is a symbolic link";
        break;
    case mox::FileStep::not_plain_file:
        why = "is not a plain file";
        break;
    default:
        reason = "can't be looked at: " + look.reason;
        why = reason.c_str();
        break;
    }
    complain("%s: %s: %s %s, not extracted", name_of(lib), look.tag.c_str(), shown.c_str(), why);
    return false;
}

// The message of a file that was not written or not named, and of its
// temporary file where it could not be removed; true for one that was
// written, or waits for its name.
bool report(const ExtractState& x, const char* library, const mox::FileOutcome& o) {
    const char* member = o.tag.c_str();
    std::string shown = con_shown(o.name, CON_ERR);
    const char* failed = nullptr;
    switch (o.step) {
    case mox::FileStep::ready:
    case mox::FileStep::named:
    case mox::FileStep::waiting:
        return true;
    case mox::FileStep::not_created:
        complain("%s: %s: can't create a temporary file in %s: %s", library, member,
                 x.shown_directory.c_str(), o.reason.c_str());
        break;
    case mox::FileStep::name_taken:
        complain("%s: %s: %s appeared meanwhile, not replaced, not extracted", library, member,
                 shown.c_str());
        break;
    case mox::FileStep::not_named:
        complain("%s: %s: can't give %s its name: %s", library, member, shown.c_str(),
                 o.reason.c_str());
        break;
    case mox::FileStep::date_not_set:
        failed = "can't set the date of";
        break;
    case mox::FileStep::mode_not_given:
        failed = "can't give the access mode to";
        break;
    default: // not_filled, not_written
        failed = "can't write";
        break;
    }
    if (failed)
        complain("%s: %s: %s %s: %s", library, member, failed, shown.c_str(), o.reason.c_str());
    if (!o.not_removed.empty())
        complain("%s: can't remove %s: %s", library, in_directory(x, o.temporary).c_str(),
                 o.not_removed.c_str());
    return false;
}

// The outcomes of files that the batch finished; true when the last one,
// the file named or kept last, was written. A file before it that failed
// is a problem of the run.
bool report_all(ExtractState& x, const char* library, const std::vector<mox::FileOutcome>& all) {
    bool last = true;
    for (const mox::FileOutcome& o : all) {
        last = report(x, library, o);
        if (!last) note_status(x.run, STATUS_PROBLEM);
    }
    return last;
}

// Whether the output may take `bytes` more; false after the message that
// stops the extraction.
bool within_bound(const LoadedLibrary& lib, ExtractState& x, const char* member,
                  std::size_t bytes) {
    if (x.written + bytes <= x.bound) return true;
    complain("%s: %s: its %llu bytes would take the output past %llu bytes (%llu times the "
             "library's size and %llu MiB), extraction stopped",
             name_of(lib), member, (unsigned long long)bytes, (unsigned long long)x.bound,
             (unsigned long long)mox::DECODE_FACTOR, (unsigned long long)(mox::DECODE_EXTRA >> 20));
    x.stopped = true;
    return false;
}

} // namespace

std::string in_directory(const ExtractState& x, const std::string& name) {
    return x.shown_directory == "." ? name : x.shown_directory + "/" + name;
}

bool write_to_stdout(const LoadedLibrary& lib, ExtractState& x, const mox::Entry& m,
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
bool write_output(const LoadedLibrary& lib, ExtractState& x, const mox::Entry& m,
                  const MemberOutput& out, const std::string& line) {
    const char* member = m.name.c_str();
    std::string safe = mox::host_file_name(out.name);
    // One trailing '.' goes, as in the names that mox makes: "cut." is the
    // file cut. A name that a file of this run has already (in letter case,
    // or once its bytes were made safe) gets a number: a run never replaces
    // a file that it wrote.
    mox::FileRequest file;
    file.name = distinct_name(x.names, std::string(mox::without_trailing_dot(safe)));
    file.tag = member;
    file.replace = x.run.overwrite;
    file.durable = x.run.sync;
    if (mox::names_no_plain_file(safe) || mox::is_temporary_name(file.name)) {
        complain("%s: %s: no safe file name for %s, not extracted", name_of(lib), member,
                 con_shown(out.name, CON_ERR).c_str());
        return false;
    }
    mox::FileOutcome look = mox::check_file(x.files, file);
    if (look.step != mox::FileStep::ready) return name_refused(lib, x, look);
    if (!within_bound(lib, x, member, out.bytes.size())) return false;
    file.has_date = m.has_date;
    if (m.has_date) file.date = m.date;
    mox::FileOutcome written = mox::write_file(x.files, file, [&](const mox::Sink& sink) {
        return out.bytes.empty() ? mox::Status{} : sink(out.bytes.data(), out.bytes.size());
    });
    if (!report(x, name_of(lib), written)) return false;
    // Standard output names only what is written: a file that a full disk
    // or a size limit stopped is not named. The line names the file as it
    // is written, without the dot that the host drops, as mox's does.
    tell(x.run, "%s", line.c_str());
    if (file.name != mox::without_trailing_dot(out.name))
        tell(x.run, "  %s saved as %s", con_shown(out.name).c_str(), con_shown(file.name).c_str());
    note_not_text(lib, member, out);
    x.written += out.bytes.size();
    ++x.run.written;
    std::vector<mox::FileOutcome> named;
    mox::name_file(x.files, named);
    return report_all(x, name_of(lib), named);
}

void start_extract(const LoadedLibrary& lib, int directory, const std::string& shown,
                   ExtractState& x) {
    x.directory = directory;
    x.shown_directory = shown.empty() ? "." : shown;
    while (x.shown_directory.size() > 1 && x.shown_directory.back() == '/')
        x.shown_directory.pop_back();
    x.bound = mox::decode_bound(mox::file_size(lib.library));
    x.library = name_of(lib);
    // Standard output takes the members (-1): no directory is written.
    if (directory < 0) return;
    std::vector<std::string> leftovers;
    (void)mox::start_files(x.files, directory, x.shown_directory, mox::identity_of(lib.library),
                           leftovers);
    for (const std::string& left : leftovers)
        complain("%s: leftover temporary file of a run that was ended early, remove it",
                 con_shown(in_directory(x, left), CON_ERR).c_str());
}

void finish_extract(ExtractState& x) {
    std::vector<mox::FileOutcome> finished;
    mox::finish_files(x.files, finished);
    for (const mox::FileOutcome& o : finished) {
        if (o.step == mox::FileStep::names_unsure)
            complain("%s: can't make the new names durable: %s", x.shown_directory.c_str(),
                     o.reason.c_str());
        else if (report(x, x.library.c_str(), o))
            continue;
        note_status(x.run, STATUS_PROBLEM);
    }
}
