// Reading a library for moxx and the facts of its members.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "../platform/platform.h"
#include "moxx.h"

namespace {

// The furthest byte that an entry can reach: index and length are both
// 16-bit block counts.
constexpr int64_t ADDRESSABLE = int64_t(2 * MAX_FORMAT_BLOCKS) * BLOCK_SIZE;

// Every name in a message, of a library, a folder, a member or a file,
// reaches a terminal masked: a message is one line, and no byte of it is
// meant to move the cursor.
void vsay(const char* prefix, bool error, const char* format, va_list args) {
    std::string text = prefix + con_format(format, args);
    con_mask(text.data(), text.size(), error ? CON_ERR : CON_OUT);
    if (error) {
        // After what standard output holds, so that the two read in order.
        con_flush();
        plat_error_line(text.c_str());
    } else {
        text += '\n';
        con_write(text.data(), text.size());
    }
}

// The largest member that a directory entry can describe.
constexpr int64_t LARGEST_MEMBER = int64_t(MAX_FORMAT_BLOCKS) * BLOCK_SIZE;

// The name that a standalone file's member takes: the file's own, where it
// is a CP/M name, else the one its header holds.
bool standalone_name(const LoadedLibrary& lib, const MemberHeader& h, DirectoryEntry& e) {
    char stored[11];
    const std::string& name = lib.library.name;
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
bool load_standalone(LoadedLibrary& lib) {
    unsigned char head[BLOCK_SIZE];
    int64_t size = lib.file_size;
    if (size < 2 || size > LARGEST_MEMBER) return false;
    std::size_t first = std::size_t(std::min<int64_t>(size, sizeof head));
    if (plat_read_at(lib.library.handle, head, first, 0) != long(first)) return false;
    MemberHeader h;
    DirectoryEntry e{};
    if (!read_member_header(head, first, h) || !standalone_name(lib, h, e)) return false;
    std::size_t blocks = (std::size_t(size) + BLOCK_SIZE - 1) / BLOCK_SIZE;
    lib.read.assign(blocks * BLOCK_SIZE, static_cast<unsigned char>(CTRL_Z));
    if (plat_read_at(lib.library.handle, lib.read.data(), std::size_t(size), 0) != long(size))
        return false;
    e.status = ACTIVE;
    e.index = 0;
    e.length = uint16_t(blocks);
    e.reserved[STAMP_PAD_COUNT] = uint8_t(blocks * BLOCK_SIZE - std::size_t(size));
    DirectoryEntry zero{};
    zero.status = ACTIVE;
    std::memset(zero.name, ' ', sizeof zero.name);
    std::memset(zero.ext, ' ', sizeof zero.ext);
    lib.library.directory.entry = {zero, e};
    lib.library.directory.stamped = false;
    lib.file_size = int64_t(lib.read.size());
    lib.data = lib.read.data();
    lib.size = lib.read.size();
    lib.standalone = true;
    return true;
}

} // namespace

void note_status(MoxxState& run, int status) {
    if (status > run.status) run.status = status;
}

void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsay("", false, format, args);
    va_end(args);
}

void tell(const MoxxState& run, const char* format, ...) {
    if (run.quiet) return;
    va_list args;
    va_start(args, format);
    vsay("", false, format, args);
    va_end(args);
}

void complain(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsay("moxx: ", true, format, args);
    va_end(args);
}

namespace {

// Why a file that the rules refuse, or that could not be read, is no
// library for moxx.
std::string why_no_library(const DirectoryLoad& load, int64_t file_size) {
    if (load.read_failed) return "can't read the file: " + plat_failure_reason();
    unsigned blocks = load.entry0.length;
    // Where entry 0 is nothing like one, what it says of a directory means
    // nothing either.
    bool like_entry0 = load.entry0.status == ACTIVE && load.entry0.index == 0;
    if (load.verdict != LibraryVerdict::too_short && !like_entry0 && !entry0_blank(load.entry0))
        return "not a library (no directory entry at its start)";
    switch (load.verdict) {
    case LibraryVerdict::too_short:
        return "too short to hold a directory";
    case LibraryVerdict::not_a_library:
        return "not a library (its first entry gives the directory no blocks)";
    case LibraryVerdict::cut_short:
        // The size said it was there: the file shrank under the run.
        if (file_size >= int64_t(blocks) * BLOCK_SIZE)
            return "can't read the directory: it ended early";
        return "cut short: the directory has " + std::to_string(blocks) +
               (blocks == 1 ? " block" : " blocks") + ", the file holds " +
               std::to_string(file_size) + " bytes";
    case LibraryVerdict::no_size: // a directory within the format's rules needs no size
    case LibraryVerdict::too_large:
    case LibraryVerdict::library:
        break;
    }
    return "";
}

bool names_directory(const std::string& name) {
    int handle = plat_open_directory(name);
    if (handle < 0) return false;
    (void)plat_close(handle); // only opened to tell
    return true;
}

void no_library(MoxxState& run, LoadedLibrary& lib, const std::string& why) {
    complain("%s: %s", name_of(lib), why.c_str());
    unload_library(run, lib);
    note_status(run, STATUS_NO_LIBRARY);
}

} // namespace

bool load_library(MoxxState& run, const std::string& typed, LoadedLibrary& lib, LoadMode mode) {
    // As in mox: the one rule of the library's file name; a name of a
    // directory, as "kits/" is, stays one.
    bool folder = !typed.empty() && plat_directory_length(typed) == typed.size();
    std::string name = folder ? typed : library_file_name(typed);
    lib.library.handle = plat_open_read(name, &lib.library.name);
    if (lib.library.handle < 0) {
        plat_error e = plat_last_error();
        std::string reason = "can't open: " + plat_failure_reason();
        // The folder "kits/", or "kits" where kits.lbr is not there.
        std::string directory = e == PLAT_NOT_FILE && names_directory(name) ? name
                                : e == PLAT_NOT_FOUND && name != typed && names_directory(typed)
                                    ? typed
                                    : "";
        std::string shown = con_shown(directory.empty() ? name : directory, CON_ERR);
        complain("%s: %s", shown.c_str(),
                 !directory.empty()    ? "a directory, not a library"
                 : e == PLAT_NOT_FOUND ? "no such file"
                 : e == PLAT_NOT_FILE  ? "not a plain file"
                 : e == PLAT_AMBIGUOUS ? "several files have that name but for case"
                                       : reason.c_str());
        note_status(run, STATUS_NO_LIBRARY);
        return false;
    }
    lib.file_size = plat_file_size(lib.library.handle);
    if (lib.file_size < 0) {
        no_library(run, lib, "can't find the size of the file: " + plat_failure_reason());
        return false;
    }
    // moxx only looks: a directory of any size that the format allows, and
    // what mox reads as one, an entry 0 that is not as the format has it
    // among them (test reports that).
    DirectoryLoad load = load_directory(lib.library, LibraryRules{MAX_FORMAT_BLOCKS, false});
    bool in_format = load.verdict == LibraryVerdict::library && entry0_in_format(load.entry0);
    // A compressed file alone begins with no entry 0 in the format; a file
    // that moxx would rewrite must be a library.
    if (!in_format && !load.read_failed && mode != LOAD_READ && load_standalone(lib)) {
        set_bounds(lib);
        return true;
    }
    if (load.verdict != LibraryVerdict::library || load.read_failed) {
        no_library(run, lib, why_no_library(load, lib.file_size));
        return false;
    }
    if (!in_format && mode == LOAD_READ) {
        no_library(run, lib, entry0_faults(load.entry0)[0] + ": not rewritten");
        return false;
    }
    lib.size = std::size_t(std::min(lib.file_size, ADDRESSABLE));
    set_bounds(lib);
    if (mode == LOAD_HEADS) return true;
    if (mode == LOAD_MAPPED) lib.data = plat_map_read(lib.library.handle, lib.size);
    lib.mapped = lib.data != nullptr;
    if (lib.mapped) return true;
    lib.read.resize(lib.size);
    lib.data = lib.read.data();
    long got = plat_read_at(lib.library.handle, lib.read.data(), lib.size, 0);
    if (got != long(lib.size)) {
        // A file that shrank under the run holds less than its size said.
        no_library(run, lib,
                   "can't read the file: " + (got < 0 ? plat_failure_reason() : "it ended early"));
        return false;
    }
    return true;
}

std::vector<std::string> entry0_faults(const DirectoryEntry& zero) {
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

void unload_library(MoxxState& run, LoadedLibrary& lib) {
    if (lib.unreadable) note_status(run, STATUS_NO_LIBRARY);
    if (lib.mapped) plat_unmap(lib.data, lib.size);
    lib.mapped = false;
    lib.data = nullptr;
    // Opened for reading only: its close cannot lose anything.
    if (lib.library.handle >= 0) (void)close(lib.library);
}

const char* crc_state_name(CrcState state) {
    // In the order of CrcState.
    static const char* const names[] = {"none", "right", "wrong", "unchecked"};
    return state >= CRC_NONE && state <= CRC_UNCHECKED ? names[state] : "none";
}

const unsigned char* member_data(const LoadedLibrary& lib, const MemberFacts& m) {
    const DirectoryEntry& e = entries_of(lib)[std::size_t(m.slot)];
    // A member that starts past the end has no bytes, and no pointer past it.
    return lib.data + std::min(std::size_t(e.index) * BLOCK_SIZE, lib.size);
}

namespace {

// The first `want` bytes of a member, from the file; false after the
// message, the library marked as not read whole.
bool read_member(LoadedLibrary& lib, const MemberFacts& m, unsigned char* into, std::size_t want) {
    int64_t start = int64_t(entries_of(lib)[std::size_t(m.slot)].index) * BLOCK_SIZE;
    if (plat_read_at(lib.library.handle, into, want, start) == long(want)) return true;
    complain("%s: %s: can't read the member: %s", name_of(lib), con_shown(m.name, CON_ERR).c_str(),
             plat_failure_reason().c_str());
    lib.unreadable = true;
    return false;
}

} // namespace

MemberFacts facts_of(LoadedLibrary& lib, int slot, bool check_crc,
                     std::vector<unsigned char>* held) {
    const DirectoryEntry& e = entries_of(lib)[std::size_t(slot)];
    MemberFacts m;
    m.slot = slot;
    char name[13];
    m.name.assign(name, cvt_from_fcb(e.name, name));
    m.blocks = e.length;
    int64_t start = int64_t(e.index) * BLOCK_SIZE;
    int64_t reach = std::max<int64_t>(0, std::min<int64_t>(lib.file_size, ADDRESSABLE) - start);
    m.in_file = uint32_t(std::min<int64_t>(e.length, reach / BLOCK_SIZE));
    m.in_file_bytes = std::size_t(std::min<int64_t>(int64_t(e.length) * BLOCK_SIZE, reach));
    m.pad = e.reserved[STAMP_PAD_COUNT];
    m.size = int64_t(m.blocks) * BLOCK_SIZE;
    if (m.blocks > 0 && m.pad < BLOCK_SIZE) m.size -= m.pad;

    // Reserved bytes all set (0xFFFF) hold no stamp, as all clear do.
    auto dated = [](uint16_t day) { return day != 0 && day != 0xFFFF; };
    uint16_t created = stamp_u16(e.reserved, STAMP_CREATE_DATE);
    uint16_t changed = stamp_u16(e.reserved, STAMP_CHANGE_DATE);
    if (dated(changed))
        m.has_time = civil_of_stamp(changed, stamp_u16(e.reserved, STAMP_CHANGE_TIME), m.date);
    else if (dated(created))
        m.has_time = civil_of_stamp(created, stamp_u16(e.reserved, STAMP_CREATE_TIME), m.date);
    m.has_date = dated(changed) || dated(created);

    uint16_t stored_crc = stamp_u16(e.reserved, STAMP_CRC);
    bool whole = m.in_file == m.blocks;
    // Past the run's bound on work (entries that share blocks) a CRC stays
    // unchecked.
    bool check =
        check_crc && whole && stored_crc != 0 && spend_sums(lib, uint64_t(m.blocks) * BLOCK_SIZE);
    std::size_t have = m.in_file_bytes;
    const unsigned char* data = lib.data ? member_data(lib, m) : nullptr;
    // Without the file in memory: the whole member where its CRC is checked,
    // else its first block, which holds every header that a kind can have.
    std::vector<unsigned char> whole_member;
    unsigned char head[BLOCK_SIZE];
    // The longest header: a name, a date stamp, the 0x00 and four level bytes.
    static_assert(2 + HEADER_NAME_LIMIT + 16 + 1 + 4 <= sizeof head);
    if (!data && have > 0) {
        std::size_t want = check ? have : std::min<std::size_t>(have, sizeof head);
        unsigned char* into = head;
        if (check) {
            whole_member.resize(want);
            into = whole_member.data();
        }
        if (!read_member(lib, m, into, want)) {
            m.crc = stored_crc == 0 ? CRC_NONE : CRC_UNCHECKED;
            return m;
        }
        data = into;
        have = want;
    }
    if (held) held->swap(whole_member);
    if (stored_crc == 0)
        m.crc = CRC_NONE;
    else if (!check)
        m.crc = CRC_UNCHECKED;
    else
        m.crc = member_crc(data, m.blocks) == stored_crc ? CRC_RIGHT : CRC_WRONG;
    m.kind = kind_of_member(data, have);
    if (m.kind != KIND_PLAIN) {
        MemberHeader h;
        if (read_member_header(data, have, h)) {
            m.original = h.name;
            m.comment = h.comment;
            m.version = h.version;
            // A compressed file's own stamp dates it where the directory does not.
            if (!m.has_date && (h.has_modified || h.has_created)) {
                m.has_date = true;
                m.date = h.has_modified ? h.modified : h.created;
                m.has_time = h.has_modified ? h.modified_has_time : h.created_has_time;
            }
        }
    }
    return m;
}

const unsigned char* member_bytes(LoadedLibrary& lib, const MemberFacts& m,
                                  std::vector<unsigned char>& held) {
    if (lib.data) return member_data(lib, m);
    if (held.size() == m.in_file_bytes) return held.data();
    held.resize(m.in_file_bytes);
    return read_member(lib, m, held.data(), held.size()) ? held.data() : nullptr;
}

namespace {

char* put_digits(char* at, int value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value /= 10) at[i] = char('0' + value % 10);
    return at + digits;
}

} // namespace

std::size_t put_iso_date(char* at, const MemberFacts& m) {
    if (!m.has_date) return 0;
    // "%04d-%02d-%02dT%02d:%02d:%02d" by hand: a listing makes one a member.
    char* p = put_digits(at, m.date.year, 4);
    *p++ = '-';
    p = put_digits(p, m.date.month, 2);
    *p++ = '-';
    p = put_digits(p, m.date.day, 2);
    if (m.has_time) {
        *p++ = 'T';
        p = put_digits(p, m.date.hour, 2);
        *p++ = ':';
        p = put_digits(p, m.date.minute, 2);
        *p++ = ':';
        p = put_digits(p, m.date.second, 2);
    }
    return std::size_t(p - at);
}

std::string iso_date(const MemberFacts& m) {
    char text[ISO_DATE_SIZE];
    return std::string(text, put_iso_date(text, m));
}

CrcState directory_crc_state(const LoadedLibrary& lib) {
    const DirectoryImage& image = lib.library.directory;
    if (stamp_u16(image.entry[0].reserved, STAMP_CRC) == 0) return CRC_NONE;
    return image.stamped ? CRC_RIGHT : CRC_WRONG;
}

std::vector<unsigned char> directory_bytes(const DirectoryImage& image, bool sum) {
    std::vector<unsigned char> bytes(std::size_t(image.slot_count()) * ENTRY_SIZE);
    encode_directory(image, bytes.data(), sum);
    return bytes;
}

bool report_replacement(const char* name, const Replacement& r, std::string reason,
                        const ReplaceWords& words) {
    if (reason.empty() && r.step != ReplaceStep::replaced) reason = plat_failure_reason();
    const char* why = reason.c_str();
    const char* temporary = r.temporary.c_str();
    const char* kept = words.kept;
    switch (r.step) {
    case ReplaceStep::replaced:
        return true;
    case ReplaceStep::not_durable:
        // The rename itself is done, but may not be on disk yet.
        complain("%s: %s, but can't make the rename durable: %s", name, words.done, why);
        return true;
    case ReplaceStep::no_final_name:
        complain("%s: can't examine the name%s: %s", name, kept, why);
        return false;
    case ReplaceStep::not_plain_file:
        complain("%s: not a plain file (a directory, device, FIFO or socket), left as it is%s",
                 name, kept);
        return false;
    case ReplaceStep::temporary_exists:
        complain("%s: can't make %s (it exists: remove it, then run again)%s", name, temporary,
                 kept);
        return false;
    case ReplaceStep::not_created:
        complain("%s: can't make %s: %s%s", name, temporary, why, kept);
        return false;
    case ReplaceStep::not_renamed:
        complain("%s: can't rename %s over it%s: %s", name, temporary, kept, why);
        break;
    case ReplaceStep::mode_not_given:
        complain("%s: can't give %s the access mode of it%s: %s", name, temporary, kept, why);
        break;
    case ReplaceStep::kept:
    case ReplaceStep::not_written:
        complain("%s: can't write %s%s: %s", name, temporary, kept, why);
        break;
    }
    if (!discard_temporary(r))
        complain("%s: can't remove %s: %s", name, temporary, plat_failure_reason().c_str());
    return false;
}
