// moxx convert: a library as a zip or tar file that any tool of today
// opens, holding its members as extract writes them. The file is written
// beside the output as a scratch file and renamed over it once complete,
// as every replacement is, so that a run that ends early leaves neither a
// part of it nor the temporary behind.
#include <mox/files.h>
#include <mox/make.h>
#include <mox/select.h>

#include "../platform/console.h"
#include "written.h"

#ifdef MOXX_LIBARCHIVE

#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace {

enum OutputKind { KIND_UNKNOWN, KIND_ZIP, KIND_TAR, KIND_TAR_GZ, KIND_TAR_XZ };

OutputKind kind_of(const std::string& output) {
    if (mox::names_ending_in(output, ".zip")) return KIND_ZIP;
    if (mox::names_ending_in(output, ".tar")) return KIND_TAR;
    if (mox::names_ending_in(output, ".tar.gz") || mox::names_ending_in(output, ".tgz"))
        return KIND_TAR_GZ;
    if (mox::names_ending_in(output, ".tar.xz")) return KIND_TAR_XZ;
    return KIND_UNKNOWN;
}

bool set_kind(archive* a, OutputKind kind) {
    if (kind == KIND_ZIP) return archive_write_set_format_zip(a) == ARCHIVE_OK;
    // pax where a name or size needs it, plain ustar elsewhere.
    if (archive_write_set_format_pax_restricted(a) != ARCHIVE_OK) return false;
    if (kind == KIND_TAR_GZ) return archive_write_add_filter_gzip(a) == ARCHIVE_OK;
    if (kind == KIND_TAR_XZ) return archive_write_add_filter_xz(a) == ARCHIVE_OK;
    return true;
}

// Where the archive's bytes go, and the failure that stopped them.
struct ArchiveOutput {
    const mox::Sink& sink;
    mox::Status failure;
};

la_ssize_t write_out(archive* a, void* output, const void* buffer, size_t count) {
    ArchiveOutput& to = *static_cast<ArchiveOutput*>(output);
    to.failure = to.sink(static_cast<const unsigned char*>(buffer), count);
    if (to.failure.ok) return la_ssize_t(count);
    archive_set_error(a, -1, "write failed");
    return -1;
}

// The state of one conversion: the names given so far, to tell apart two
// members whose files would have the same name.
struct Conversion {
    MoxxState& run;
    LoadedLibrary& lib;
    archive* a;
    // The lines of standard output, held until the archive is in place:
    // they name entries of an archive that may never appear.
    std::vector<std::string>& lines;
    int64_t now = 0;
    NameTable names;
    DeletedCounts deleted_names;
    bool write_failed = false;
    // The bounds of extract: each member's blocks taken once, the bytes
    // that go in within the library's bound.
    mox::TakenBlocks blocks;
    uint64_t written = 0;
    bool stopped = false;
};

bool write_entry(Conversion& c, const std::string& name, const mox::Entry& m,
                 const MemberOutput& out) {
    // A member without a date has the time of the conversion, as a file
    // that extract makes has the time it was made.
    int64_t seconds = c.now;
    if (m.has_date) (void)mox::local_seconds(m.date, seconds);
    archive_entry* e = archive_entry_new();
    if (!e) return false;
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, la_int64_t(out.bytes.size()));
    archive_entry_set_mtime(e, time_t(seconds), 0);
    // A warning (a name not in the locale's character set) still writes it.
    bool done = archive_write_header(c.a, e) >= ARCHIVE_WARN;
    archive_entry_free(e);
    std::size_t at = 0;
    while (done && at < out.bytes.size()) {
        la_ssize_t n = archive_write_data(c.a, out.bytes.data() + at, out.bytes.size() - at);
        done = n > 0;
        if (done) at += std::size_t(n);
    }
    return done;
}

// A line of standard output about a member, as tell would print it.
void hold(Conversion& c, std::string line) {
    if (!c.run.quiet) c.lines.push_back(std::move(line));
}

// Converts one member; false when it did not go in as extract would write it.
bool convert_member(Conversion& c, std::size_t slot) {
    mox::Entry m = facts_of(c.lib, slot, false);
    std::string said = con_shown(m.name);
    // As the messages on standard error name it.
    const std::string shown = con_shown(m.name, CON_ERR);
    const char* member = shown.c_str();
    const char* library = name_of(c.lib);
    if (const std::string* other = c.blocks.take_member(m, shown)) {
        complain("%s: %s: overlaps %s, left out", library, member,
                 con_shown(*other, CON_ERR).c_str());
        return false;
    }
    MemberOutput out = make_output(c.run, c.lib, m, member);
    if (out.bound_spent) {
        complain("%s: %s: the bound on decoding is spent, conversion stopped", library, member);
        c.stopped = true;
        return false;
    }
    // What the file cannot hold is said above; no entry is made of nothing.
    if (no_block_in_file(m)) return false;
    bool kept = m.method != mox::Method::stored && !c.run.raw && !out.decoded;
    if (m.deleted) {
        name_as_deleted(out, c.deleted_names);
        hold(c, said + " (deleted) -> " + con_shown(out.name));
    } else if (out.decoded) {
        hold(c, said + " -> " + con_shown(out.name));
    } else if (kept && out.whole) {
        hold(c, said + " (" + mox::kind_name(m.method) + ", kept as stored)");
    } else {
        hold(c, said);
    }
    note_not_text(c.lib, member, out);
    std::string safe = mox::host_file_name(out.name);
    if (mox::names_no_plain_file(safe)) {
        complain("%s: %s: no safe file name for %s, left out", library, member,
                 con_shown(out.name, CON_ERR).c_str());
        return false;
    }
    if (c.written + out.bytes.size() > mox::decode_bound(mox::file_size(c.lib.library))) {
        complain("%s: %s: its %llu bytes would take the output past the library's bound, "
                 "conversion stopped",
                 library, member, (unsigned long long)out.bytes.size());
        c.stopped = true;
        return false;
    }
    c.written += out.bytes.size();
    // One trailing '.' goes, as extract makes the file; the line says only
    // what extract would say of the name, or the new name of a namesake.
    std::string name = distinct_name(c.names, mox::portable_entry_name(safe));
    if (name != mox::without_trailing_dot(out.name))
        hold(c, "  " + con_shown(out.name) + " saved as " + con_shown(name));
    if (!write_entry(c, name, m, out)) {
        c.write_failed = true;
        return false;
    }
    return out.whole && !kept;
}

// Writes every active member into the open archive; false when the archive
// itself could not be written.
bool convert_members(Conversion& c) {
    std::vector<std::string> lost;
    if (c.run.deleted) lost = mox::salvage_facts(c.lib.library, c.lib.budget);
    for (std::size_t i = 1; i < slot_count(c.lib) && !c.write_failed && !c.stopped; ++i) {
        if (!in_run(c.run, c.lib, i) || !whole_or_said(c.lib, lost, i)) continue;
        if (!convert_member(c, i)) note_status(c.run, STATUS_PROBLEM);
    }
    return !c.write_failed;
}

// The archive is freed also when the run ends early from inside it (a
// standard output that fails).
struct ArchiveFree {
    void operator()(archive* a) const {
        archive_write_free(a);
    }
};

// Why libarchive stopped, where the output itself did not fail.
mox::Status archive_failure(archive* a) {
    const char* said = a ? archive_error_string(a) : nullptr;
    return {false, said ? said : "can't make the archive"};
}

// Writes the archive into `sink`; its failure, or that of the archive.
mox::Status write_archive(MoxxState& run, LoadedLibrary& lib, OutputKind kind,
                          const mox::Sink& sink, std::vector<std::string>& lines) {
    std::unique_ptr<archive, ArchiveFree> owned(archive_write_new());
    archive* a = owned.get();
    if (!a) return archive_failure(a);
    ArchiveOutput to{sink, {}};
    Conversion c{run, lib, a, lines, mox::now_seconds(), {}, {}, false, {}, 0, false};
    // A file ends where its data does, not padded to a tape's block.
    bool done = set_kind(a, kind) && archive_write_set_bytes_in_last_block(a, 1) == ARCHIVE_OK &&
                archive_write_open(a, &to, nullptr, write_out, nullptr) == ARCHIVE_OK;
    done = done && convert_members(c);
    if (!done) {
        // Not closed: the close would finish the entry whose write failed,
        // from the bytes of a member that are gone by then.
        archive_write_fail(a);
        return to.failure.ok ? archive_failure(a) : to.failure;
    }
    // The close writes what the formats keep to the end: a zip's central
    // directory, the compressors' last blocks.
    if (archive_write_close(a) == ARCHIVE_OK) return {};
    return to.failure.ok ? archive_failure(a) : to.failure;
}

// Makes the output from the loaded library through the one way of writing
// a library file (through a symbolic link the file that it leads to is
// replaced); false after the message that says why not (nothing is then
// left behind).
bool convert_library(MoxxState& run, LoadedLibrary& lib, const std::string& output,
                     OutputKind kind) {
    const char* name = output.c_str();
    // The rule of every command that writes: an output that is there stays
    // unless --overwrite replaces it. What is there but no plain file is
    // left to the writing to refuse in its own words.
    mox::NameUse there = run.overwrite ? mox::NameUse::taken : mox::name_use(output);
    if (there == mox::NameUse::taken && !run.overwrite) {
        existing_file(run, con_shown(output, CON_ERR), ", not written");
        return true;
    }
    std::vector<std::string> lines;
    auto fill = [&](const mox::Sink& sink) { return write_archive(run, lib, kind, sink, lines); };
    // Without --overwrite the rename itself never replaces: a name taken
    // since the look above is refused as one that was there.
    bool may_replace = run.overwrite || there == mox::NameUse::not_plain_file;
    mox::Written w = mox::write_library_file(
        output, may_replace ? mox::WriteTarget::existing_or_new : mox::WriteTarget::new_only, fill);
    if (w.step == mox::WriteStep::exists) {
        existing_file(run, con_shown(output, CON_ERR), ", not written");
        report_left(name, w);
        return true;
    }
    bool written = report_written(name, w, {"written", ""});
    if (written)
        for (const std::string& line : lines) tell(run, "%s", line.c_str());
    run.written += written;
    return written;
}

} // namespace

int convert_command(MoxxState& run) {
    OutputKind kind = kind_of(run.output);
    if (kind == KIND_UNKNOWN) {
        complain("%s: no kind of archive that convert writes (.zip, .tar, .tar.gz, .tgz, .tar.xz)",
                 run.output.c_str());
        return STATUS_NO_LIBRARY;
    }
    LoadedLibrary lib;
    if (!load_library(run, run.libraries.at(0), lib, mox::Look::mapped)) return run.status;
    bool same = false;
    mox::Status told = mox::same_file(mox::file_name(lib.library), run.output, same);
    if (!told.ok || same) {
        // Renamed over the library, the archive would take its place.
        if (same)
            complain("%s: %s is the library itself, not written", name_of(lib), run.output.c_str());
        else
            complain("%s: can't tell whether %s is the library itself: %s, not written",
                     name_of(lib), run.output.c_str(), told.reason.c_str());
        note_status(run, STATUS_PROBLEM);
    } else if (!convert_library(run, lib, run.output, kind)) {
        note_status(run, STATUS_PROBLEM);
    }
    unload_library(run, lib);
    summarize_writes(run);
    return run.status;
}

#else

int convert_command(MoxxState&) {
    complain("convert is not in this build: it was built without libarchive");
    return STATUS_NO_LIBRARY;
}

#endif
