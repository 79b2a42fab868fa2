// moxx stamp: the CRCs that a library lacks, written into a copy beside it
// that replaces it in one rename once it is on disk. The library itself is
// never written, so a run that ends at any point leaves it as it was.
#include <cstring>

#include "../platform/platform.h"
#include "../run/run.h"
#include "moxx.h"

namespace {

// The new directory, then everything after the old one as it is.
bool write_copy(const LoadedLibrary& lib, int to, const std::vector<unsigned char>& directory) {
    if (plat_write(to, directory.data(), directory.size()) != long(directory.size())) return false;
    int from = model_of(lib).handle;
    if (plat_seek(from, int64_t(directory.size()), SEEK_FROM_START) < 0) return false;
    std::vector<unsigned char> buffer(std::size_t(1) << 16);
    for (;;) {
        long got = plat_read(from, buffer.data(), buffer.size());
        if (got < 0) return false;
        if (got == 0) return true;
        if (plat_write(to, buffer.data(), std::size_t(got)) != got) return false;
    }
}

// Replaces the library by a copy with the new directory, through the one
// path of every replacement; false after the message that says why not
// (the library is then as it was).
bool replace_library(MoxxState& run, LoadedLibrary& lib,
                     const std::vector<unsigned char>& directory) {
    const std::string name = name_of(lib);
    std::string reason;
    auto fill = [&](int to, const std::string&) {
        bool done = write_copy(lib, to, directory);
        if (!done) reason = plat_failure_reason();
        // Windows renames nothing over a file that is open.
        unload_library(run, lib);
        return done;
    };
    Replacement r = replace_atomically(name, suffixed_temporary_name, fill);
    return report_replacement(name.c_str(), r, reason, {"stamped", ", library not stamped"});
}

void stamp_library(MoxxState& run, LoadedLibrary& lib) {
    // The replacement closes the library before it names the file again.
    const std::string name_text = name_of(lib);
    const char* name = name_text.c_str();
    DirectoryImage image = model_of(lib).directory;
    unsigned stamped = 0;
    for (std::size_t i = 1; i < entries_of(lib).size(); ++i) {
        if (entries_of(lib)[i].status != ACTIVE || entries_of(lib)[i].length == 0) continue;
        mox::Entry m = facts_of(lib, i, true);
        if (m.crc == mox::Crc::wrong) {
            say("%s: %s: CRC wrong, left as it is", name, con_shown(m.name).c_str());
            note_status(run, STATUS_PROBLEM);
        }
        if (m.crc != mox::Crc::none) continue;
        if (m.in_file < m.blocks) {
            say("%s: %s: cut short, no CRC to give it", name, con_shown(m.name).c_str());
            note_status(run, STATUS_PROBLEM);
            continue;
        }
        // Entries that share blocks could make the sums cost many times the
        // library: past its bound on work a member gets none.
        if (!mox::spend_sums(lib.budget, uint64_t(m.blocks) * BLOCK_SIZE)) {
            say("%s: %s: no CRC given, the bound on work for the library is spent", name,
                con_shown(m.name).c_str());
            note_status(run, STATUS_PROBLEM);
            continue;
        }
        uint16_t crc = member_crc(member_data(lib, m), m.blocks);
        // A CRC of 0 reads as "none": this member cannot carry one.
        if (crc == 0) continue;
        set_stamp_u16(image.entry[i].reserved, STAMP_CRC, crc);
        ++stamped;
    }
    mox::Crc before = mox::directory_crc(lib.library).state;
    if (before == mox::Crc::wrong) {
        say("%s: directory CRC wrong, left as it is", name);
        note_status(run, STATUS_PROBLEM);
    } else if (before == mox::Crc::none || stamped > 0) {
        // A right CRC is kept right for the new member CRCs.
        image.stamped = true;
    }
    std::vector<unsigned char> directory = directory_bytes(image, true);
    if (directory == directory_bytes(model_of(lib).directory)) {
        say("%s: nothing to stamp", name);
        return;
    }
    if (!replace_library(run, lib, directory)) {
        note_status(run, STATUS_PROBLEM);
        return;
    }
    say("%s: %u member CRC%s%s", name, stamped, stamped == 1 ? "" : "s",
        before == mox::Crc::none ? " and the directory CRC stamped" : " stamped");
}

} // namespace

int stamp_command(MoxxState& run) {
    for (const std::string& name : run.libraries) {
        LoadedLibrary lib;
        if (!load_library(run, name, lib, mox::Look::read)) continue;
        stamp_library(run, lib);
        unload_library(run, lib);
    }
    return run.status;
}
