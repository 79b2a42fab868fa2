// moxx, the companion program: what its commands share. A library is the
// one model that mox works on too, opened read-only with its directory of
// any size that the format allows; its bytes up to the last block that a
// directory can address are mapped or read once, and every command works
// on that.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../codec/compressed.h"
#include "../library/library.h"
#include "../library/selection.h"
#include "../library/stamps.h"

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

struct LoadedLibrary {
    // Its name as the file has it on disk (as given, with ".lbr" by the
    // one rule, but for letter case), its read-only handle and its
    // directory, entry 0 first.
    Library library;
    int64_t file_size = 0;
    // The file, as far as members can reach: mapped, or else read into `read`.
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    bool mapped = false;
    std::vector<unsigned char> read;
    // The bytes that decoding, and the CRC checks, may still go through
    // (see work_bound); spent as the commands go, by the functions that
    // take the library by a reference that is not const.
    uint64_t work_left = 0;
    uint64_t sums_left = 0;
    // A compressed file that travels alone, taken as a library of one
    // member: its bytes are in `read`, the last block filled with 0x1A, and
    // its directory is made up for it (an entry 0 of no blocks, the member
    // in slot 1).
    bool standalone = false;
    // A member's bytes could not be read: the run cannot have read the
    // library whole, which unload_library notes.
    bool unreadable = false;
};

// A library of n bytes costs a run at most WORK_FACTOR x n + WORK_EXTRA
// bytes of output and SUMS_FACTOR x n bytes of CRC checks; decoding stops
// at the first member met once WORK_FACTOR x n + WORK_EXTRA bytes are
// decoded, so the member that reaches the bound may pass it by its own cap
// (DECODE_LIMIT). Real libraries stay far below it: each member is checked
// and decoded once, and squeezed data grow a few times at most. The extra
// lets a small library hold one member at the cap of a decoded member.
// (WORK_FACTOR and WORK_EXTRA are the library's: mox's output has the same bound.)
constexpr uint64_t SUMS_FACTOR = 4;
uint64_t work_bound(int64_t library_size);
// Gives a library that was just loaded its whole bounds.
void set_bounds(LoadedLibrary& lib);
// Takes `bytes` from the library's CRC checks left; false, and nothing
// left, when there are not that many.
bool spend_sums(LoadedLibrary& lib, uint64_t bytes);
// Block spans of members already taken, none overlapping another.
struct ExtentSet {
    // The member that holds blocks of [start, end) already, or null.
    const std::string* taken_by(uint32_t start, uint32_t end) const;
    void take(uint32_t start, uint32_t end, const std::string& member);

  private:
    std::map<uint32_t, std::pair<uint32_t, std::string>> spans; // start -> end, member
};
enum LoadMode {
    LOAD_HEADS,  // nothing loaded: facts_of reads the first block of a member,
                 // and the whole member only where it checks a stored CRC
    LOAD_MAPPED, // a reader that may touch only the first bytes of members
    LOAD_READ,   // the file is to be replaced while it is loaded
};
// Opens and reads the library that `typed` names into a fresh `lib`, which
// is then named as the file is on disk; false after the message that says
// why not (the status is then STATUS_NO_LIBRARY).
bool load_library(MoxxState& run, const std::string& typed, LoadedLibrary& lib, LoadMode mode);
// The entries, entry 0 first, and the file's name.
inline const std::vector<DirectoryEntry>& entries_of(const LoadedLibrary& lib) {
    return lib.library.directory.entry;
}
inline const char* name_of(const LoadedLibrary& lib) {
    return lib.library.name.c_str();
}
void unload_library(MoxxState& run, LoadedLibrary& lib);
// What entry 0 holds that the format does not have there, a phrase each
// ("entry 0 is named read.me, where the format leaves it blank"); none for
// an entry 0 as the format has it.
std::vector<std::string> entry0_faults(const DirectoryEntry& entry0);

enum CrcState { CRC_NONE, CRC_RIGHT, CRC_WRONG, CRC_UNCHECKED };
const char* crc_state_name(CrcState state);

// What can be known of one member from its entry and its bytes.
struct MemberFacts {
    int slot = 0;
    std::string name;              // display form, up to a NUL byte that it may hold
    uint32_t blocks = 0;           // as the entry says
    uint32_t in_file = 0;          // how many of them the file holds whole
    std::size_t in_file_bytes = 0; // and how many bytes of them in all
    int64_t size = 0;              // exact: blocks x 128 less a valid pad count
    int pad = 0;                   // the pad count as stored
    bool has_date = false;
    bool has_time = false; // the stored time is a valid time of day
    civil_time date{};
    CrcState crc = CRC_NONE;
    MemberKind kind = KIND_PLAIN;
    std::string original; // the name a compressed member's header holds
    std::string comment;  // and the comment it holds
    int version = 0;      // of a compressed kind's data format
};
// Facts of the member in `slot`. `check_crc` computes the CRC where one is
// stored; without it the state is CRC_UNCHECKED for a stored CRC. Of a
// library loaded with LOAD_HEADS, the member's bytes that it read whole for
// the CRC go into `held` where that is given (else it is left empty).
MemberFacts facts_of(LoadedLibrary& lib, int slot, bool check_crc,
                     std::vector<unsigned char>* held = nullptr);
// The member's bytes as the file holds them (fewer when it is cut short);
// not for a library loaded with LOAD_HEADS.
const unsigned char* member_data(const LoadedLibrary& lib, const MemberFacts& m);
// The same for a library of any load: from its memory, or else `held` when
// facts_of filled it, or else read into `held`; null after the message that
// says why it could not be read. m.in_file_bytes of them.
const unsigned char* member_bytes(LoadedLibrary& lib, const MemberFacts& m,
                                  std::vector<unsigned char>& held);
// "1985-02-10T14:30:00", or "1985-02-10" when the time is not a time of day;
// "" when the member has no date. The years of 16-bit day numbers have four
// digits.
std::string iso_date(const MemberFacts& m);
// The same into `at`, which holds ISO_DATE_SIZE bytes; returns its length.
constexpr std::size_t ISO_DATE_SIZE = 19;
std::size_t put_iso_date(char* at, const MemberFacts& m);
// The directory CRC: none, right or wrong.
CrcState directory_crc_state(const LoadedLibrary& lib);
// The directory's bytes as the file holds them; with `sum`, a stamped
// image's CRC made for them, as a library that is written holds them.
std::vector<unsigned char> directory_bytes(const DirectoryImage& image, bool sum = false);

// Takes the blocks that the file holds of a member into `taken`; where a
// member taken before holds some of them, its name, and nothing is taken.
const std::string* take_member_blocks(ExtentSet& taken, const LoadedLibrary& lib,
                                      const MemberFacts& m);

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
// A decoding within the library's bound on work, charged what it made:
// every byte it gave, whether it ended whole or failed after them.
enum DecodeOutcome {
    DECODE_WHOLE,
    DECODE_DAMAGED,   // `why` says what is wrong
    DECODE_UNCHECKED, // the bound was spent before it: nothing decoded
};
struct DecodeAttempt {
    DecodeOutcome outcome = DECODE_UNCHECKED;
    std::string why;
};
DecodeAttempt decode_within_bound(LoadedLibrary& lib, const unsigned char* data, std::size_t size,
                                  Decoded& out);
// Makes the output of a member, with a message for each problem met; a
// decoding is charged by decode_within_bound.
MemberOutput make_output(const MoxxState& run, LoadedLibrary& lib, const MemberFacts& m);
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
inline bool no_block_in_file(const MemberFacts& m) {
    return m.blocks > 0 && m.in_file == 0;
}
// The member's date with its time of day, midnight where it has none.
civil_time output_time(const MemberFacts& m);

// For each slot of a deleted member, why it cannot be got back whole: its
// blocks lie in the directory or past the file's end, a live member holds
// them, or its CRC is wrong; "" for a member that can, and for every other slot.
std::vector<std::string> salvage_facts(LoadedLibrary& lib);
// The same for one deleted member whose facts are known (with its CRC
// checked), against the blocks that the live members hold.
struct LiveBlocks {
    uint32_t directory_blocks = 0;
    std::vector<std::pair<uint32_t, uint32_t>> spans; // sorted, none touching another
};
LiveBlocks live_blocks_of(const LoadedLibrary& lib);
std::string why_not_whole(const LoadedLibrary& lib, const LiveBlocks& blocks, const MemberFacts& m);

// Says how a replacement of `name` ended, in the words of the command:
// `done` what it made of the file ("stamped"), `kept` what a failure left
// (", library not stamped", or ""). A temporary file that a failure left is
// removed. True when the file was replaced.
struct ReplaceWords {
    const char* done;
    const char* kept;
};
bool report_replacement(const char* name, const Replacement& r, std::string reason,
                        const ReplaceWords& words);

// Whether the run's names choose the member in `slot` (every member when
// there are none): by its name in the directory or, but under --raw, by the
// name that its header gives. Marks the names that chose it.
bool member_chosen(const MoxxState& run, Selection& names, LoadedLibrary& lib, std::size_t slot);
// Reports each name that chose no member in the library, with what would
// have chosen one, and notes the problem in the run's status.
void report_not_chosen(MoxxState& run, LoadedLibrary& lib, const Selection& names);

int list_command(MoxxState& run);
int test_command(MoxxState& run);
int extract_command(MoxxState& run);
int stamp_command(MoxxState& run);
int convert_command(MoxxState& run);
