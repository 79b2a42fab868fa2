// The neutral library model: its file, its directory, what a library is,
// member names and the one way a library is replaced. Every function here
// returns its outcome: none prints, prompts or ends the run. mox's own
// procedures over it, which do, are declared in mox_library.h, mox_copy.h
// and mox_names.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../platform/platform.h"
#include "../platform/text.h"

// The format: entries of 32 bytes, four to a block of 128; index and
// length are 16-bit block numbers.
constexpr int BLOCK_SIZE = 128;
constexpr int ENTRY_SIZE = 32;
constexpr int MAX_FORMAT_BLOCKS = 0xFFFF;
// MOX's own design limit, not the format's: a directory of at most 64
// blocks, 256 slots. Every table of MOX that holds one entry a slot is
// sized by it.
constexpr int MAX_SLOTS = 256;
constexpr int MAX_DIRECTORY_BLOCKS = MAX_SLOTS / 4;
constexpr uint8_t ACTIVE = 0x00;
constexpr uint8_t DELETED = 0xFE;
constexpr uint8_t UNUSED = 0xFF;
// Fill of a member's partial last block, the end-of-text mark.
constexpr char CTRL_Z = 0x1A;

struct DirectoryEntry {
    uint8_t status;
    char name[8];
    char ext[3];
    uint16_t index;
    uint16_t length;
    uint8_t reserved[16];
};
// A library's directory as read or built: entry 0 first, as many entries as
// the directory's blocks hold.
struct DirectoryImage {
    std::vector<DirectoryEntry> entry;
    // Entry 0 held a right CRC of the directory when it was read: only then
    // does every directory written carry the right CRC for what it writes,
    // and what MOX writes into the library carry stamps. Any other library
    // keeps entry 0's bytes as they are: a CRC is never invented.
    bool stamped = false;
    int slot_count() const {
        return int(entry.size());
    }
};

// What a file's first entry and size say about it being a library. One
// rule for both programs; they differ only in the options.
enum class LibraryVerdict {
    library,
    too_short,     // not even one entry
    not_a_library, // entry 0 describes no directory
    cut_short,     // the directory needs more than the file holds
    too_large,     // a whole directory, larger than the options allow
    no_size,       // the file's size, needed to tell which, could not be found
};
struct LibraryRules {
    int max_directory_blocks = MAX_FORMAT_BLOCKS;
    // Entry 0 must be active, blank named, at index 0. MOX asks only for a
    // length, as its design did, so that every library it ever read it
    // still reads; moxx, which only looks, holds files to the stricter rule.
    bool strict_entry0 = true;
};
constexpr LibraryRules MOX_RULES{MAX_DIRECTORY_BLOCKS, false};
// Whether entry 0 is as the format has it: active, blank named, at index 0;
// and whether its name alone is blank.
bool entry0_in_format(const DirectoryEntry& entry0);
bool entry0_blank(const DirectoryEntry& entry0);
// `file_size` is what the file holds; `have` how many bytes of its start
// were read into entry 0 (less than an entry: too short). A file of a
// directory larger than the rules allow is cut short rather than too large
// when it does not hold that directory either.
LibraryVerdict check_library(const DirectoryEntry& entry0, std::size_t have, int64_t file_size,
                             const LibraryRules& rules);

// What one run may write of a library of n bytes: WORK_FACTOR x n +
// WORK_EXTRA. A library whose members lie one behind the other writes at
// most n; only a crafted directory, every entry on one long extent, goes
// past it, and would write its size again for each entry.
constexpr uint64_t WORK_FACTOR = 16;
constexpr uint64_t WORK_EXTRA = uint64_t(64) << 20;
inline uint64_t output_bound(int64_t library_size) {
    return WORK_FACTOR * uint64_t(library_size > 0 ? library_size : 0) + WORK_EXTRA;
}

// The name of the library file for a typed library name: ".lbr" is added
// when the last component of the path has no '.', whatever the directories
// before it hold ("./sub/t" is "./sub/t.lbr").
std::string library_file_name(const std::string& typed);

// What the copy buffer holds of a library, read along with the member asked
// for, so that the members that follow one another cost one read together.
struct ReadAhead {
    bool holds = false;
    int64_t start = 0;
    long length = 0;
    bool to_end = false; // the read that filled it met the end of the file
    // How far a read may reach past what it must: a few pages at first,
    // doubled where that pays (see mox_copy.cpp).
    long ahead = 0;
};
// The members that lie one behind the other from the first member that
// went straight from the library: they all go so, from the library's
// window, whatever their own length.
struct DirectRun {
    bool active = false;
    int64_t start = 0, end = 0;
};
// The buffer that member data moves through, the library's own: made at the
// first copy and never given back pages while the library lives, so that a
// run's copies touch its pages once.
struct CopyBuffer {
    std::unique_ptr<char[]> bytes;
    long touched = 0; // the most bytes that a read or copy has put in it
    ReadAhead held;
    DirectRun direct;
    plat_copy_window window; // of the library, where members go straight from it
};
// Forgets what the buffer and the window hold of the library, before its
// bytes change or its handle is closed; the buffer's pages stay.
void forget_copies(CopyBuffer& copy);

// A library that a run works on: its file, its directory and the buffer
// that its members are copied through. What the buffer holds is of this
// file alone and goes with it.
struct Library {
    std::string name; // as the file is opened (library_file_name)
    int handle = -1;
    plat_file_facts facts{}; // which file it is, from the open
    bool directory_read = false;
    DirectoryImage directory;
    CopyBuffer copy;

    Library() = default;
    explicit Library(std::string file_name) : name(std::move(file_name)) {}
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    // A run that ended early may leave it open: nothing was written that a
    // close could lose, and the handle must not outlive it.
    ~Library();
};

// Opens the file when it is not open yet; false when it cannot be
// (plat_last_error says why). mox opens every library read-write, as its
// design did; a program that only looks opens it read-only, and has no
// facts of it from the open.
enum class OpenMode { read_write, read_only };
bool open(Library& library, OpenMode mode = OpenMode::read_write);
// 0 when the close succeeded; the handle is gone either way.
int close(Library& library);

// Reads the library's directory into its image by `rules`, of any size
// that they allow; the verdict, and entry 0 as read when there was one.
// Nothing is read into the image of a file that is refused.
struct DirectoryLoad {
    LibraryVerdict verdict;
    DirectoryEntry entry0;
    // The host refused a read (plat_failure_reason says why, until the next
    // call): the verdict then says only how far the reads came.
    bool read_failed = false;
};
DirectoryLoad load_directory(Library& library, const LibraryRules& rules);
// The directory's bytes as a library holds them, slot_count() x ENTRY_SIZE
// of them at `bytes`; with `sum`, a stamped image's CRC made for them.
void encode_directory(const DirectoryImage& image, unsigned char* bytes, bool sum = true);

// The one way a library file is replaced, and a file that a run writes
// whole: the new bytes go into a temporary file beside the file that the
// name reaches (a symbolic link stays a link), made durable, and renamed
// over the old one in one step, the rename made durable too. The temporary
// file is the scratch file from the instant it exists until the rename: an
// early end of the run removes it, and nothing on any path touches the old
// file. It is its user's alone until it is written; then it takes the mode,
// owner and group of the file that it replaces, or those of a new file.
// Only a plain file is replaced: a directory, device, FIFO or socket that
// the name reaches is left as it is.
//
// `temporary_of` names the temporary file for that final name; null takes
// a name of the platform's own in the same directory, which is never a
// file of the user's. `fill` writes the new bytes through the handle that
// it is given, and closes the old file's handle where the host renames
// nothing over an open file; it returns false to keep the old file.
//
// Each program words the outcome itself: mox ends the run, moxx reports and
// goes on. Where a temporary file may be left (`kept`, `mode_not_given`,
// `not_written`, `not_renamed`), it is still the scratch file:
// discard_temporary removes it, and so does an early end.
enum class ReplaceStep {
    replaced,
    not_durable,      // replaced, but the rename may not be on disk yet
    no_final_name,    // the name could not be examined
    not_plain_file,   // the name reaches a directory, device, FIFO or socket
    temporary_exists, // a file has the temporary name: never replaced
    not_created,      // the temporary file could not be made
    kept,             // `fill` said no
    mode_not_given,   // the temporary file could not take its final mode
    not_written,      // the temporary file could not be made durable
    not_renamed,
};
struct Replacement {
    ReplaceStep step;
    std::string temporary; // "" where it was not named
    // A temporary file made in a batch's folder, and its record among the
    // kept scratch files while it waits there (-1: none).
    int folder = -1;
    int kept = -1;
};
using ReplaceFill = std::function<bool(int temporary, const std::string& temporary_name)>;
// A library is replaced only where it is; a file written anew (moxx's
// archives) may also take a name that reaches no file yet; an extracted
// file takes the name as it is, which may reach no file yet, and a
// symbolic link there is never followed (not_plain_file); a new library
// takes only a name that nothing has, not even a link, and the rename
// never replaces what took it meanwhile (not_renamed, PLAT_EXISTS). In a
// batch's folder a name is taken as it is, never through a link
// (examine_in_batch): `in_folder` replaces a file that has it,
// `new_in_folder` refuses one and its rename never replaces what took the
// name meanwhile.
enum class ReplaceTarget {
    existing,
    existing_or_new,
    as_named,
    new_only,
    in_folder,
    new_in_folder
};
// Whether the new file and its name are made durable before the run goes
// on: a library's and an archive's are; an extracted file need only be
// whole under its name or absent. In a batch, a durable file waits to be
// made durable with the others and named by finish_batch.
enum class ReplaceSync { durable, whole_only };
Replacement replace_atomically(const std::string& name,
                               std::string (*temporary_of)(const std::string& final_name),
                               const ReplaceFill& fill,
                               ReplaceTarget target = ReplaceTarget::existing,
                               ReplaceSync sync = ReplaceSync::durable);
// Removes the temporary file that a replacement left, and that file alone;
// false when it could not be removed.
bool discard_temporary(const Replacement& replacement);

// Files replaced in one folder, held open (plat_open_directory), by names
// of that folder, never through a link, their syncs deferred and batched:
// each file is written and moded, then either named at once (whole_only)
// or kept until finish_batch makes every waiting file durable, then names
// them; close_batch makes the folder's entries durable once, where a file
// was named after its sync.
struct ReplaceBatch {
    int folder = -1;
    // The folder as the user named it ("" or "." for the current one): an
    // early end's message names a temporary file that it leaves through it.
    std::string shown;
    const plat_file_facts* never = nullptr; // a file never replaced (the library read)
    bool never_unknown = false;             // that file could not be looked at
    // The replacement begun last, and those that wait for their sync.
    struct Pending {
        std::string name;
        Replacement r;
        int handle = -1;
        bool replace = false;
        std::string tag; // the caller's own words for it, given back in its outcome
    };
    Pending begun;
    std::vector<Pending> waiting;
    uint64_t named_durable = 0;
    // The host's words for the step that stopped begin_replacement or
    // finish_replacement, taken before the temporary file was closed.
    std::string failure;
};
// Why a name of the batch's folder may not take a file: a symbolic link,
// a directory, device, FIFO or socket, a file where `new_in_folder` takes
// none, the file that the batch never replaces (or a file where that one
// could not be looked at), or a name that could not be looked at.
enum class NameRefusal { none, link, not_plain_file, exists, kept_file, may_be_kept_file, unknown };
// What the name holds for a replacement by `target`; `replacing` says
// whether a file has it. Asked apart from begin_replacement, so that the
// caller weighs its own reasons between the look and the write.
NameRefusal examine_in_batch(const ReplaceBatch& batch, const std::string& name,
                             ReplaceTarget target, bool& replacing);
// Makes the temporary file in the batch's folder for `name`, which
// examine_in_batch allowed, fills it and gives it its mode: `replaced`
// here means begun, the file then held in batch.begun for
// finish_replacement; any other step stopped it (a temporary file left is
// for discard_temporary).
Replacement begin_replacement(ReplaceBatch& batch, const std::string& name, bool replacing,
                              ReplaceTarget target, const ReplaceFill& fill);
// The begun file named now (whole_only), or kept to wait for finish_batch
// (durable: `waits` set, the step `replaced`); where no more can wait,
// those that do are finished first, their outcomes into `finished`, and
// where none can, this one is made durable and named alone.
struct BatchOutcome {
    std::string name, tag;
    Replacement r;
    // Where it failed, the host's words and whether the name was taken
    // meanwhile (PLAT_EXISTS), as met: several fail before any is worded.
    std::string reason;
    bool name_taken = false;
};
using BatchOutcomes = std::vector<BatchOutcome>;
Replacement finish_replacement(ReplaceBatch& batch, ReplaceSync sync, bool& waits,
                               BatchOutcomes& finished);
// Every waiting file made durable, then named, each as far as it gets: the
// outcome of each, by its name, into `finished`, the failed syncs first.
void finish_batch(ReplaceBatch& batch, BatchOutcomes& finished);
// The folder's entries made durable where a file was named after its sync:
// `replaced`, or `not_durable` where the sync failed.
ReplaceStep close_batch(ReplaceBatch& batch);

// mox's temporary name: the final name's directory, its last component up
// to the first '.' (at most 8 characters), then ".tmp".
std::string mox_temporary_name(const std::string& final_name);
// moxx's: the final name with ".tmp" after it.
std::string suffixed_temporary_name(const std::string& final_name);

// What fcopy learned of the blocks it wrote: the stamps of a member.
struct CopySums {
    uint16_t crc; // of the whole blocks, fill included
    uint8_t pad;  // fill bytes that end the last block
};
// In a stamped library: a member's CRC, pad count and dates, the creation
// and the change both at `changed`.
void stamp_member(DirectoryEntry& e, const CopySums& sums, const civil_time& changed);
// A new library's entry 0: made and last changed at `made`.
void stamp_directory_dates(DirectoryImage& image, const civil_time& made);

// The same without a prefix and without ending the run: false when the text
// has no stored form.
bool stored_form(std::string_view text, char out[11]);
// The display name of 11 stored characters. It may hold NUL bytes taken
// from a stored name; text for the console stops at the first one, as a C
// string would.
std::string cvt_from_fcb(const char* stored);
// The same into `display` as a C string (which ends at a NUL that a stored
// name holds); its length.
std::size_t cvt_from_fcb(const char* stored, char display[13]);
// The display form of a stored form with its prefix: the prefix as it is.
std::string display_form(const std::string& prefixed);
std::string display_form(std::string_view prefix, const char* stored);
// Whether 11 stored characters, shown again, give back the name; a trailing
// '.' of the shown form (an empty extension) does not count.
bool shows_as(const char* stored, std::string_view name);
// Whether a typed name in lower case is its own display form, so that its
// stored form need not be made to find it: up to 8 characters, a '.' and
// 1 to 3 more, none of them a '.', a blank, a wildcard, a path separator
// or a drive's ':', and no letter that upper case would change back.
bool is_display_form(std::string_view lowered);
// "readme." and "readme" are one name: the dot of an empty extension goes.
std::string_view without_trailing_dot(std::string_view name);

// The file name for a member's display name: a byte that cannot stand in a
// plain file name on this host becomes '_'. Member names come from the
// library file, outside input.
std::string safe_file_name(const std::string& display);
// Whether a safe name still names no plain file here (empty, ".", "..", a
// device), as the platform will use it: one trailing '.' goes.
bool names_no_plain_file(const std::string& safe);
