// A library opened to be looked into: any directory that the format
// allows, or a compressed file alone as a library of its one member.
#include <cstdio>
#include <cstring>

#include "../codec/compressed.h"
#include "../library/stamps.h"
#include "../platform/platform.h"
#include "api.h"

namespace mox {

namespace {

// The furthest byte that an entry can reach: index and length are both
// 16-bit block counts.
constexpr int64_t ADDRESSABLE = int64_t(2 * MAX_FORMAT_BLOCKS) * BLOCK_SIZE;
// The largest member that a directory entry can describe.
constexpr int64_t LARGEST_MEMBER = int64_t(MAX_FORMAT_BLOCKS) * BLOCK_SIZE;

// The name that a standalone file's member takes: the file's own, where it
// is a CP/M name, else the one its header holds.
bool standalone_name(const std::string& name, const MemberHeader& h, DirectoryEntry& e) {
    char stored[11];
    std::string base = ascii_lowered(name.substr(plat_directory_length(name)));
    if (!stored_form(base, stored) && !stored_form(ascii_lowered(h.name), stored)) return false;
    for (char c : std::string_view(stored, 11))
        if (c == '?' || c == '*') return false;
    std::memcpy(e.name, stored, 8);
    std::memcpy(e.ext, stored + 8, 3);
    return true;
}

// A file that is no library but begins as a compressed member does, with a
// header that reads: a library of that one member.
bool load_standalone(Library::State& s) {
    unsigned char head[BLOCK_SIZE];
    int64_t size = s.size;
    if (size < 2 || size > LARGEST_MEMBER) return false;
    std::size_t first = std::size_t(std::min<int64_t>(size, sizeof head));
    if (plat_read_at(s.library.handle, head, first, 0) != long(first)) return false;
    MemberHeader h;
    DirectoryEntry e{};
    if (!read_member_header(head, first, h) || !standalone_name(s.library.name, h, e)) return false;
    std::size_t blocks = (std::size_t(size) + BLOCK_SIZE - 1) / BLOCK_SIZE;
    s.read.assign(blocks * BLOCK_SIZE, static_cast<unsigned char>(CTRL_Z));
    if (plat_read_at(s.library.handle, s.read.data(), std::size_t(size), 0) != long(size))
        return false;
    e.status = ACTIVE;
    e.index = 0;
    e.length = uint16_t(blocks);
    e.reserved[STAMP_PAD_COUNT] = uint8_t(blocks * BLOCK_SIZE - std::size_t(size));
    DirectoryEntry zero{};
    zero.status = ACTIVE;
    std::memset(zero.name, ' ', sizeof zero.name);
    std::memset(zero.ext, ' ', sizeof zero.ext);
    s.library.directory.entry = {zero, e};
    s.library.directory.stamped = false;
    s.size = int64_t(s.read.size());
    s.data = s.read.data();
    s.data_size = s.read.size();
    s.standalone = true;
    return true;
}

bool names_directory(const std::string& name) {
    int handle = plat_open_directory(name);
    if (handle < 0) return false;
    (void)plat_close(handle); // only opened to tell
    return true;
}

// Why a file that the format refuses, or that could not be read, is no
// library.
Opened refused(const DirectoryLoad& load, const Library::State& s) {
    Opened o;
    o.name = s.library.name;
    o.file_size = s.size;
    o.directory_blocks = load.entry0.length;
    if (load.read_failed) {
        o.refusal = Refusal::not_read;
        o.host = plat_failure_reason();
        return o;
    }
    // Where entry 0 is nothing like one, what it says of a directory means
    // nothing either.
    bool like_entry0 = load.entry0.status == ACTIVE && load.entry0.index == 0;
    if (load.verdict != LibraryVerdict::too_short && !like_entry0 && !entry0_blank(load.entry0)) {
        o.refusal = Refusal::no_entry0;
        return o;
    }
    switch (load.verdict) {
    case LibraryVerdict::too_short:
        o.refusal = Refusal::too_short;
        break;
    case LibraryVerdict::not_a_library:
        o.refusal = Refusal::no_blocks;
        break;
    case LibraryVerdict::cut_short:
        // The size said it was there: the file shrank under the run.
        o.refusal = s.size >= int64_t(o.directory_blocks) * BLOCK_SIZE ? Refusal::ended_early
                                                                       : Refusal::cut_short;
        break;
    case LibraryVerdict::no_size: // a directory within the format's rules needs no size
    case LibraryVerdict::too_large:
    case LibraryVerdict::library:
        o.refusal = Refusal::not_read; // not met: the format's rules read any directory
        break;
    }
    return o;
}

Opened not_opened(const std::string& typed, const std::string& name) {
    Opened o;
    plat_error e = plat_last_error();
    o.host = plat_failure_reason();
    o.name = name;
    // The folder "kits/", or "kits" where kits.lbr is not there.
    if (e == PLAT_NOT_FILE && names_directory(name)) {
        o.refusal = Refusal::directory;
    } else if (e == PLAT_NOT_FOUND && name != typed && names_directory(typed)) {
        o.refusal = Refusal::directory;
        o.name = typed;
    } else {
        o.refusal = e == PLAT_NOT_FOUND   ? Refusal::not_found
                    : e == PLAT_NOT_FILE  ? Refusal::not_file
                    : e == PLAT_AMBIGUOUS ? Refusal::ambiguous
                                          : Refusal::not_opened;
    }
    return o;
}

} // namespace

Opened open_to_look(const std::string& typed, Look look, Library& library) {
    Library fresh;
    Library::State& s = state_of(fresh);
    // As in mox: the one rule of the library's file name; a name of a
    // directory, as "kits/" is, stays one.
    bool folder = !typed.empty() && plat_directory_length(typed) == typed.size();
    std::string name = folder ? typed : ::library_file_name(typed);
    s.library.handle = plat_open_read(name, &s.library.name);
    if (s.library.handle < 0) return not_opened(typed, name);
    Opened o;
    o.name = s.library.name;
    s.size = plat_file_size(s.library.handle);
    if (s.size < 0) {
        o.refusal = Refusal::no_size;
        o.host = plat_failure_reason();
        return o;
    }
    // Any directory that the format allows, and what mox reads as one, an
    // entry 0 that is not as the format has it among them.
    DirectoryLoad load = load_directory(s.library, LibraryRules{MAX_FORMAT_BLOCKS, false});
    bool in_format = load.verdict == LibraryVerdict::library && entry0_in_format(load.entry0);
    // A compressed file alone begins with no entry 0 in the format; a file
    // that is to be rewritten must be a library.
    if (!in_format && !load.read_failed && look != Look::read && load_standalone(s)) {
        library = std::move(fresh);
        return o;
    }
    if (load.verdict != LibraryVerdict::library || load.read_failed) return refused(load, s);
    if (!in_format && look == Look::read) {
        o.refusal = Refusal::not_in_format;
        o.fault = entry0_faults(fresh)[0];
        return o;
    }
    s.data_size = std::size_t(std::min(s.size, ADDRESSABLE));
    if (look != Look::heads) {
        if (look == Look::mapped) s.data = plat_map_read(s.library.handle, s.data_size);
        s.mapped = s.data != nullptr;
        if (!s.mapped) {
            s.read.resize(s.data_size);
            long got = plat_read_at(s.library.handle, s.read.data(), s.data_size, 0);
            if (got != long(s.data_size)) {
                // A file that shrank under the run holds less than its size said.
                o.refusal = got < 0 ? Refusal::not_read : Refusal::file_ended_early;
                if (got < 0) o.host = plat_failure_reason();
                return o;
            }
            s.data = s.read.data();
        }
    }
    library = std::move(fresh);
    return o;
}

std::vector<std::string> entry0_faults(const Library& library) {
    const DirectoryEntry& zero = state_of(library).library.directory.entry[0];
    std::vector<std::string> faults;
    char text[96];
    if (zero.status != ACTIVE) {
        std::snprintf(text, sizeof text, "entry 0 has status 0x%02X, where the format has 0x00",
                      unsigned(zero.status));
        faults.push_back(text);
    }
    if (!entry0_blank(zero))
        faults.push_back("entry 0 is named " + con_shown(cvt_from_fcb(zero.name)) +
                         ", where the format leaves it blank");
    if (zero.index != 0) {
        std::snprintf(text, sizeof text, "entry 0 gives the directory block %u, where it is at 0",
                      unsigned(zero.index));
        faults.push_back(text);
    }
    return faults;
}

} // namespace mox
