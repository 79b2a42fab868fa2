// MOX's library of LBR files: open a library, read its directory and its
// members (as stored and decoded: squeezed, crunched, CrLZH), test it, and
// replace a library file in one step. Nothing here prints, prompts, ends
// the process or keeps state between calls: every outcome is a returned
// Status, and a failure's reason holds the host's own words where the host
// refused something ("can't read k.lbr: Input/output error").
//
// Link with the CMake target mox::mox (find_package(mox)) or pkg-config's
// mox. All names are in namespace mox. One thread at a time: while a call
// runs, the host's last error and a replacement's temporary file are
// recorded for the whole process (the latter so that an ending signal
// removes it, a record that the call clears again before it returns).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mox {

// What a call did: ok, or why not.
struct Status {
    bool ok = true;
    std::string reason; // "" when ok
    explicit operator bool() const {
        return ok;
    }
};

// Where bytes go, a piece at a time; a sink that returns a failure stops
// the call that feeds it, and that call returns the sink's Status.
using Sink = std::function<Status(const unsigned char* bytes, std::size_t count)>;

// A date and time as the library keeps it: local time, seconds even.
struct Date {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    bool has_time = false; // the stored time is a valid time of day
};

enum class Method { stored, squeezed, crunched, crlzh };
// "stored", "squeezed", "crunched", "CrLZH".
const char* method_name(Method method);

enum class Crc {
    none,      // the entry records no CRC
    right,     // the member's blocks give the CRC that the entry records
    wrong,     // they give another: the member is damaged
    unchecked, // recorded, but not checked: the member is not whole in the file
};

// One member as the directory and its first bytes describe it.
struct Entry {
    int slot = 0;             // 1 = the first entry after the directory's own
    std::string stored_name;  // the 11 characters of the entry, blank padded
    std::string name;         // as shown: "read.me"
    std::string decoded_name; // a compressed member's original name, else ""
    std::string comment;      // a compressed member's header comment, else ""
    Method method = Method::stored;
    int version = 0;               // of a compressed method's data format, else 0
    uint32_t index = 0;            // its first block
    uint32_t blocks = 0;           // as the entry says
    uint32_t in_file = 0;          // how many of them the file holds whole
    std::size_t in_file_bytes = 0; // and how many bytes of them in all
    bool whole = false;            // the file holds every block of it
    bool deleted = false;          // a deleted member's entry (read.h's entry_at)
    int pad = 0;                   // the pad count as stored
    int64_t stored_size = 0;       // blocks x 128 less the pad count the entry records
    // What the member decodes to: its stored size for a stored member,
    // -1 for a compressed one until decoded_size() is asked.
    int64_t decoded_size = -1;
    bool has_created = false, has_changed = false;
    Date created, changed;
    // The change date where there is one, else the creation date, else a
    // compressed member's own stamp; has_date false where none holds one.
    bool has_date = false;
    Date date;
    Crc crc = Crc::none;
    uint16_t crc_stored = 0;   // as the entry records it, 0 for none
    uint16_t crc_computed = 0; // what the blocks give, where crc is right or wrong
};

// An open library file. Made by open_library; closed when it goes.
class Library {
  public:
    Library();
    ~Library();
    Library(Library&&) noexcept;
    Library& operator=(Library&&) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    struct State;

  private:
    std::unique_ptr<State> state_;
    friend State& state_of(Library&);
    friend const State& state_of(const Library&);
};

// The file name for a typed library name: ".lbr" added where the last
// component of the path has no '.'.
std::string library_file_name(const std::string& typed);

enum class Access {
    // Any library that the format allows, directories of any size.
    read_only,
    // Opened for reading and writing, as mox opens a library, by mox's rules
    // (a directory of at most 64 blocks, entry 0 asked only for a length):
    // what mox itself could update. Its changes are written through
    // replace_library.
    update,
};
// Opens the file `path` (as given: see library_file_name) and reads its
// directory into `library`. Fails with the reason when the file cannot be
// opened ("can't open PATH: no such file", "...: not a plain file", else
// the host's words) or read ("can't read PATH: " and the host's words), or
// is no library ("too short to hold a directory", "not a library (no
// directory entry at its start)", "cut short: the directory has N blocks,
// the file holds M bytes", "the directory has N blocks, more than the 64
// that MOX can hold"). `library` is left as it was on failure.
Status open_library(const std::string& path, Access access, Library& library);

// The file's name as it was opened, and its size in bytes at the open.
const std::string& file_name(const Library& library);
int64_t file_size(const Library& library);

// The active members in directory order into `entries` (cleared first);
// with `check_crc`, the CRC of each whole member that records one is
// computed, else those are `unchecked`. Fails only where the host refuses
// a read of a member's bytes, with the reason; `entries` then holds the
// members before it. A crafted directory can lay every entry over one long
// extent: past crc_bound (read.h: 4 x the file's size) of checked bytes, the
// CRCs left stay unchecked.
Status list_entries(const Library& library, std::vector<Entry>& entries, bool check_crc = true);

// The member's blocks as the file holds them, fewer where it is cut short,
// into `sink`. Fails where a read fails or the sink says so.
Status read_stored(const Library& library, const Entry& entry, const Sink& sink);
// The member as a file: decoded for a compressed member, its exact stored
// size for a stored one. Fails, with nothing given to the sink, where a
// compressed member does not decode whole ("squeezed data damaged: ...",
// or the method's own words), or the member is not whole in the file; as
// read_stored otherwise.
Status read_decoded(const Library& library, const Entry& entry, const Sink& sink);
// Sets entry.decoded_size by decoding a compressed member; fails as
// read_decoded.
Status decoded_size(const Library& library, Entry& entry);

// One thing wrong with a library, found by test_library.
struct Problem {
    int slot = 0;     // 0: the directory itself
    std::string name; // as shown, "" for the directory
    std::string what; // "CRC wrong", "cut short: 3 of 5 blocks in the file", ...
};
// Tests the directory's CRC where entry 0 records one, and every active
// member: not inside the directory, whole in the file, its CRC where
// recorded, a compressed member's decoding, and no member over another's
// blocks ("overlaps a.txt"). Blocks that several members share are decoded
// once, and all decoding stops at 16 x the file's size + 64 MiB ("not
// decoded: the bound on work for the library is spent"), so that a crafted
// directory cannot make it run long. The findings go into `problems`
// (cleared first); the library is sound when there are none. Fails only
// where the host refuses a read, with the reason.
Status test_library(const Library& library, std::vector<Problem>& problems);

// Replaces the file `path` in one step: `fill` writes the new library's
// bytes through the sink it is given, into a temporary file beside the
// file that `path` reaches (the name with ".tmp" after it; a symbolic link
// stays a link), which is made durable and renamed over the old file. The
// old file is untouched unless the rename happens. Fails, with no
// temporary file left, when the file is not there, a file has the
// temporary name already ("a file has the temporary name ..."), the
// temporary file cannot be made, written or renamed (with the host's
// words), or `fill` fails (its own Status). A replacement whose rename
// may not be on disk yet is ok, with the reason saying so. Where the host
// renames nothing over an open file (Windows), close every Library of the
// file first.
Status replace_library(const std::string& path, const std::function<Status(const Sink&)>& fill);

} // namespace mox
