// moxx, the companion program: what its commands share, over the public
// library alone (include/mox/). A library is opened read-only with its
// directory of any size that the format allows; its bytes up to the last
// block that a directory can address are mapped or read once where the
// command needs them, and every command works on that.
#pragma once

#include <mox/mox.h>
#include <mox/read.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../platform/console.h"

// Exit statuses: sound, a problem found in a member or with a file to
// write, and a file that could not be read as a library (or a command line
// that could not be understood).
constexpr int STATUS_SOUND = 0;
constexpr int STATUS_PROBLEM = 1;
constexpr int STATUS_NO_LIBRARY = 2;

// How create, and convert into a library, make one.
struct MakingOptions {
    long slots = 0;   // 0: as many as default_slot_count gives
    std::string date; // --date as typed; "" for the files' own times
    bool squeeze = false, crunch = false, lzh = false, best = false;
    std::vector<std::string> inputs; // create: the files and folders
};

// The run's state, gathered: the worst status so far and the options that
// the command line set. main owns it and hands it to the command it runs.
struct MoxxState {
    int status = STATUS_SOUND;
    bool all = false;           // list: deleted members too
    bool json = false;          // list: JSON
    bool raw = false;           // extract: stored bytes under stored names
    bool text = false;          // extract: CP/M text to host text; create: the other way
    bool overwrite = false;     // extract, convert: replace existing files; create: the library
    bool skip_existing = false; // extract, convert: leave existing files, quietly
    bool quiet = false;         // extract, convert: no line per file
    bool to_stdout = false;     // extract: the members to standard output
    bool sync = false;          // extract: every file durable before it is named
    bool deleted = false;       // extract, convert: deleted members too, where whole
    std::string directory;      // extract: where files go ("" = here)
    std::vector<std::string> libraries;
    std::vector<std::string> names; // extract: members to take
    std::string output;             // convert: the zip or tar file to write
    MakingOptions making;
    // What the run made of the files it was to write, for its summary.
    uint64_t written = 0, existing = 0, skipped = 0;
};
void note_status(MoxxState& run, int status);
// A file to write exists and is not to be replaced: said on standard error
// in the words `what` ("read.me: read.me", "out.zip") and `not_done` (", not
// extracted") and counted, or with --skip-existing counted alone.
void existing_file(MoxxState& run, const std::string& what, const char* not_done);
// The run's one summary line on standard error, where a file was refused
// or skipped for being there: the run then did not write everything.
void summarize_writes(MoxxState& run);
// A line on standard output; on standard error, after "moxx: ".
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line on standard output about one file, which --quiet leaves out.
void tell(const MoxxState& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A library that a command looks into, with what the run may still spend
// on it (mox::budget_for), passed to every call that spends it.
struct LoadedLibrary {
    mox::Library library;
    mox::Budget budget;
    // A member's bytes could not be read: the run cannot have read the
    // library whole, which unload_library notes.
    bool unreadable = false;
};
// Opens the library that `typed` names into a fresh `lib`, which is then
// named as the file is on disk; false after the message that says why not
// (the status is then STATUS_NO_LIBRARY).
bool load_library(MoxxState& run, const std::string& typed, LoadedLibrary& lib, mox::Look look);
void unload_library(MoxxState& run, LoadedLibrary& lib);
inline const char* name_of(const LoadedLibrary& lib) {
    return mox::file_name(lib.library).c_str();
}
inline std::size_t slot_count(const LoadedLibrary& lib) {
    return mox::slot_count(lib.library);
}
inline bool is_active(const LoadedLibrary& lib, std::size_t slot) {
    return mox::slot_status(lib.library, slot) == mox::SlotStatus::active;
}

// "none", "right", "wrong", "unchecked".
const char* crc_state_name(mox::Crc state);

// The facts of the member in `slot`, its CRC checked within the library's
// budget with `check_crc`; a member that cannot be read is said so on
// standard error and has the facts of its entry alone. Of a library loaded
// with Look::heads, the member's bytes that were read whole for the CRC go
// into `held` where that is given.
mox::Entry facts_of(LoadedLibrary& lib, std::size_t slot, bool check_crc,
                    std::vector<unsigned char>* held = nullptr);
// The same into `m`, whose strings a reader of many members reuses.
void facts_into(LoadedLibrary& lib, std::size_t slot, bool check_crc,
                std::vector<unsigned char>* held, mox::Entry& m);
// The member's bytes as the file holds them (fewer when it is cut short):
// from the library's memory, or else `held` when facts_of filled it, or
// else read into `held`; null after the message that says why it could
// not be read. m.in_file_bytes of them.
const unsigned char* member_bytes(LoadedLibrary& lib, const mox::Entry& m,
                                  std::vector<unsigned char>& held);
// The same of a library that holds the file in memory (Look::mapped, read).
const unsigned char* member_data(const LoadedLibrary& lib, const mox::Entry& m);
// "1985-02-10T14:30:00", or "1985-02-10" when the time is not a time of day;
// "" when the member has no date. The years of 16-bit day numbers have four
// digits.
std::string iso_date(const mox::Entry& m);
// The same into `at`, which holds ISO_DATE_SIZE bytes; returns its length.
constexpr std::size_t ISO_DATE_SIZE = 19;
std::size_t put_iso_date(char* at, const mox::Entry& m);

// What a member becomes as a file: the name, the bytes and the date that
// extract writes and convert stores.
struct MemberOutput {
    std::string name; // display form: the file's name before it is made safe
    std::vector<unsigned char> bytes;
    bool decoded = false; // from a compressed kind, under its original name
    bool whole = true;    // false: cut short, or damaged and kept as stored
    // --text left the bytes as they were: they are no text.
    bool not_text = false;
    // The library's bound on decoding was spent before this member: nothing
    // was made of it, and the run goes no further.
    bool bound_spent = false;
};
// Makes the output of a member of a library in memory, with a message for
// each problem met, which names the member `member`; a decoding is charged
// to the library's budget.
MemberOutput make_output(const MoxxState& run, LoadedLibrary& lib, const mox::Entry& m,
                         const char* member);
// The names that one run's output has given, by the form that a host which
// ignores case compares, with the number that the last member of each name
// took (1 for the name itself).
struct NameTable {
    std::set<std::string> taken;
    std::map<std::string, int> last_number;
};
// `host`, or "name~2.ext" for the second "name.ext" and so on: a member is
// never lost behind another of the same name, in letter case or after its
// bytes were made safe.
std::string distinct_name(NameTable& names, const std::string& host);
// --text left the member as it was: a note on standard error says so.
void note_not_text(const LoadedLibrary& lib, const char* member, const MemberOutput& out);
// How many deleted members of each name a run has named so far.
using DeletedCounts = std::map<std::string, int>;
// A deleted member's file says so by its name: "name.deleted", then
// "name.deleted2" for the second of one name in the run, and so on.
void name_as_deleted(MemberOutput& out, DeletedCounts& named);
// Whether the file holds none of the member's blocks, though it has some:
// such a member is reported and makes no file.
inline bool no_block_in_file(const mox::Entry& m) {
    return m.blocks > 0 && m.in_file == 0;
}
// Whether a run takes the member in `slot`: a live one, or under --deleted
// a deleted one.
bool in_run(const MoxxState& run, const LoadedLibrary& lib, std::size_t slot);
// False, after saying so, for a deleted member that the library no longer
// holds whole (`lost`: salvage_facts, of a library in memory).
bool whole_or_said(LoadedLibrary& lib, const std::vector<std::string>& lost, std::size_t slot);

int list_command(MoxxState& run);
int test_command(MoxxState& run);
int extract_command(MoxxState& run);
int stamp_command(MoxxState& run);
int convert_command(MoxxState& run);
