// moxx's messages and its view of a library: opening one, the facts of its
// members and their bytes, in moxx's words where something fails.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "../platform/console.h"
#include "shared.h"

namespace {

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

// Why the file that opened is no library for moxx.
std::string why_no_library(const mox::Opened& o) {
    switch (o.refusal) {
    case mox::Refusal::no_size:
        return "can't find the size of the file: " + o.host;
    case mox::Refusal::not_read:
        return "can't read the file: " + o.host;
    case mox::Refusal::file_ended_early:
        return "can't read the file: it ended early";
    case mox::Refusal::no_entry0:
        return "not a library (no directory entry at its start)";
    case mox::Refusal::too_short:
        return "too short to hold a directory";
    case mox::Refusal::no_blocks:
        return "not a library (its first entry gives the directory no blocks)";
    case mox::Refusal::ended_early:
        return "can't read the directory: it ended early";
    case mox::Refusal::cut_short:
        return "cut short: the directory has " + std::to_string(o.directory_blocks) +
               (o.directory_blocks == 1 ? " block" : " blocks") + ", the file holds " +
               std::to_string(o.file_size) + " bytes";
    case mox::Refusal::not_in_format:
        return o.fault + ": not rewritten";
    default:
        break;
    }
    return "";
}

// Why the name opened no file, or "" where it did.
const char* why_not_opened(const mox::Opened& o, std::string& reason) {
    switch (o.refusal) {
    case mox::Refusal::directory:
        return "a directory, not a library";
    case mox::Refusal::not_found:
        return "no such file";
    case mox::Refusal::not_file:
        return "not a plain file";
    case mox::Refusal::ambiguous:
        return "several files have that name but for case";
    case mox::Refusal::not_opened:
        reason = "can't open: " + o.host;
        return reason.c_str();
    default:
        break;
    }
    return nullptr;
}

} // namespace

bool load_library(MoxxState& run, const std::string& typed, LoadedLibrary& lib, mox::Look look) {
    mox::Opened o = mox::open_to_look(typed, look, lib.library);
    if (o.refusal == mox::Refusal::none) {
        lib.budget = mox::budget_for(lib.library);
        return true;
    }
    std::string reason;
    if (const char* why = why_not_opened(o, reason))
        complain("%s: %s", con_shown(o.name, CON_ERR).c_str(), why);
    else
        complain("%s: %s", o.name.c_str(), why_no_library(o).c_str());
    note_status(run, STATUS_NO_LIBRARY);
    return false;
}

void unload_library(MoxxState& run, LoadedLibrary& lib) {
    if (lib.unreadable) note_status(run, STATUS_NO_LIBRARY);
    // Opened for reading only: its close cannot lose anything.
    lib.library = mox::Library();
}

const char* crc_state_name(mox::Crc state) {
    switch (state) {
    case mox::Crc::right:
        return "right";
    case mox::Crc::wrong:
        return "wrong";
    case mox::Crc::unchecked:
        return "unchecked";
    case mox::Crc::none:
        break;
    }
    return "none";
}

namespace {

// The read of a member failed: said, the library marked as not read whole.
void unreadable_member(LoadedLibrary& lib, const mox::Entry& m, const std::string& why) {
    complain("%s: %s: can't read the member: %s", name_of(lib), con_shown(m.name, CON_ERR).c_str(),
             why.c_str());
    lib.unreadable = true;
}

} // namespace

void facts_into(LoadedLibrary& lib, std::size_t slot, bool check_crc,
                std::vector<unsigned char>* held, mox::Entry& m) {
    mox::Status read = mox::entry_at(lib.library, slot, m, check_crc ? &lib.budget : nullptr, held);
    if (!read) unreadable_member(lib, m, read.reason);
}

mox::Entry facts_of(LoadedLibrary& lib, std::size_t slot, bool check_crc,
                    std::vector<unsigned char>* held) {
    mox::Entry m;
    facts_into(lib, slot, check_crc, held, m);
    return m;
}

const unsigned char* member_bytes(LoadedLibrary& lib, const mox::Entry& m,
                                  std::vector<unsigned char>& held) {
    const unsigned char* data = nullptr;
    mox::Status read = mox::member_view(lib.library, m, held, data);
    if (!read) unreadable_member(lib, m, read.reason);
    return data;
}

const unsigned char* member_data(const LoadedLibrary& lib, const mox::Entry& m) {
    // The library holds the file in memory: nothing is read into `none`.
    std::vector<unsigned char> none;
    const unsigned char* data = nullptr;
    (void)mox::member_view(lib.library, m, none, data);
    return data;
}

namespace {

char* put_digits(char* at, int value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value /= 10) at[i] = char('0' + value % 10);
    return at + digits;
}

} // namespace

std::size_t put_iso_date(char* at, const mox::Entry& m) {
    if (!m.has_date) return 0;
    // "%04d-%02d-%02dT%02d:%02d:%02d" by hand: a listing makes one a member.
    char* p = put_digits(at, m.date.year, 4);
    *p++ = '-';
    p = put_digits(p, m.date.month, 2);
    *p++ = '-';
    p = put_digits(p, m.date.day, 2);
    if (m.date.has_time) {
        *p++ = 'T';
        p = put_digits(p, m.date.hour, 2);
        *p++ = ':';
        p = put_digits(p, m.date.minute, 2);
        *p++ = ':';
        p = put_digits(p, m.date.second, 2);
    }
    return std::size_t(p - at);
}

std::string iso_date(const mox::Entry& m) {
    char text[ISO_DATE_SIZE];
    return std::string(text, put_iso_date(text, m));
}
