// moxx stamp: the CRCs that a library lacks, written into a copy beside it
// that replaces it in one rename once it is on disk. The library itself is
// never written, so a run that ends at any point leaves it as it was.
#include <mox/make.h>
#include <mox/mox.h>

#include "shared.h"
#include "written.h"

namespace {

// What a finding says of its member, or null for a member that gets its CRC.
const char* said_of(mox::MemberStamp stamp) {
    switch (stamp) {
    case mox::MemberStamp::wrong:
        return "CRC wrong, left as it is";
    case mox::MemberStamp::cut_short:
        return "cut short, no CRC to give it";
    case mox::MemberStamp::bound_spent:
        return "no CRC given, the bound on work for the library is spent";
    case mox::MemberStamp::given:
        break;
    }
    return nullptr;
}

// Replaces the library by a copy with the new directory, through the one
// path of every replacement; false after the message that says why not
// (the library is then as it was).
bool replace_stamped(mox::Library& library, const mox::Stamping& stamping) {
    std::string name = mox::file_name(library);
    auto fill = [&](const mox::Sink& sink) {
        mox::Status written = mox::write_stamped(library, stamping, sink);
        // Windows renames nothing over a file that is open.
        library = mox::Library();
        return written;
    };
    mox::Written w = mox::write_library_file(name, mox::WriteTarget::existing, fill);
    return report_written(name.c_str(), w, {"stamped", ", library not stamped"});
}

void stamp_library(MoxxState& run, mox::Library& library) {
    std::string shown = mox::file_name(library);
    const char* name = shown.c_str();
    mox::Stamping stamping;
    mox::Status planned = mox::plan_stamps(library, stamping);
    if (!planned) {
        complain("%s: %s, library not stamped", name, planned.reason.c_str());
        note_status(run, STATUS_NO_LIBRARY);
        return;
    }
    for (const mox::StampFinding& f : stamping.findings) {
        const char* said = said_of(f.stamp);
        if (!said) continue;
        say("%s: %s: %s", name, con_shown(f.name).c_str(), said);
        note_status(run, STATUS_PROBLEM);
    }
    if (stamping.directory == mox::Crc::wrong) {
        say("%s: directory CRC wrong, left as it is", name);
        note_status(run, STATUS_PROBLEM);
    }
    if (!stamping.changed) {
        say("%s: nothing to stamp", name);
        return;
    }
    if (!replace_stamped(library, stamping)) {
        note_status(run, STATUS_PROBLEM);
        return;
    }
    unsigned given = stamping.given;
    say("%s: %u member CRC%s%s", name, given, given == 1 ? "" : "s",
        stamping.directory == mox::Crc::none ? " and the directory CRC stamped" : " stamped");
}

} // namespace

int stamp_command(MoxxState& run) {
    for (const std::string& typed : run.libraries) {
        // moxx's own loading says why a file is no library that it rewrites.
        LoadedLibrary lib;
        if (!load_library(run, typed, lib, mox::Look::read)) continue;
        stamp_library(run, lib.library);
        unload_library(run, lib);
    }
    return run.status;
}
