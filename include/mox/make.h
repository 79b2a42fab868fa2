// MOX's library, the making side: the files of the host read whole, a new
// library laid out from members (their names, bytes and dates, squeezed,
// crunched or CrLZH where that is smaller), a library file written whole
// or not at all, and the CRCs that an existing library lacks. As in
// mox.h, nothing here prints, prompts, ends the process or keeps state
// between calls: every outcome is returned with its reason, in which the
// host's own words stand where the host refused something. The reasons of
// the functions that read host files leave the file's name to the caller,
// which shows it as it likes: "can't open: Permission denied".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <mox/mox.h>

namespace mox {

// A library's unit of storage, and the most of them that one member holds:
// every block that the format's 16-bit block numbers reach.
constexpr int LIBRARY_BLOCK = 128;
constexpr int64_t MOST_MEMBER_BLOCKS = 65535;
// The most slots that a directory holds: 4 to a block, of as many blocks as
// its entry's 16-bit length counts.
constexpr long MOST_SLOTS = 4L * 65535;

// ---- Files of the host

// A plain file of the host, read whole.
struct HostFile {
    std::vector<unsigned char> bytes;
    int64_t seconds = 0; // when it last changed, since 1970 (UTC)
};
// Reads the plain file `path` whole into `file`. `admit` is asked with the
// file's size before a byte is read: its failure is returned as it is and
// leaves the file unread. Fails with "can't open: not a plain file" (a
// directory, device, FIFO or socket, which is never waited on) or "can't
// open: " and the host's words ("No such file or directory"); with "can't
// read: " and the host's words where a read fails, or where the host cannot
// say when the file last changed.
Status read_host_file(const std::string& path, const std::function<Status(int64_t size)>& admit,
                      HostFile& file);
// Whether `path` is a folder of the host ("" is none).
bool names_folder(const std::string& path);
// The plain files of the folder `path` into `names` (cleared first),
// sorted bytewise. Fails with "can't read the folder: " and the host's
// words.
Status folder_files(const std::string& path, std::vector<std::string>& names);
// The last component of `path`: what follows its last separator (on
// Windows a '\\' or a drive's ':' too).
std::string last_component(const std::string& path);
// Whether the last component of `path` ends in `ending` (in lower case:
// ".tar.gz"), in any letter case, after at least one character.
bool names_ending_in(const std::string& path, std::string_view ending);
// names_ending_in(path, ".lbr").
bool names_library_file(const std::string& path);

// A plain file of the host open for reading in pieces, for a reader (an
// archive's) that reads its input as a stream and seeks in it. Closed when
// it goes.
class HostInput {
  public:
    HostInput() = default;
    ~HostInput();
    HostInput(HostInput&& other) noexcept;
    HostInput& operator=(HostInput&& other) noexcept;
    HostInput(const HostInput&) = delete;
    HostInput& operator=(const HostInput&) = delete;

  private:
    int handle_ = -1;
    friend Status open_host_input(const std::string& path, HostInput& input);
    friend Status read_host_input(HostInput& input, unsigned char* into, std::size_t count,
                                  std::size_t& got);
    friend Status seek_host_input(HostInput& input, int64_t offset, bool from_end, int64_t& at);
};
// Opens the plain file `path` into `input`; fails as read_host_file opens.
Status open_host_input(const std::string& path, HostInput& input);
// Up to `count` bytes from where the last read or seek left the file; `got`
// is less than `count` only at the file's end. Fails with "can't read: "
// and the host's words.
Status read_host_input(HostInput& input, unsigned char* into, std::size_t count, std::size_t& got);
// Moves to `offset` from the start (or, `from_end`, from the end) of the
// file; `at` gets the new offset from the start. Fails with "can't seek: "
// and the host's words.
Status seek_host_input(HostInput& input, int64_t offset, bool from_end, int64_t& at);

// ---- The members of a new library

// The 11 stored characters of a member named after the host file
// `file_name`: the part before its last '.', blank filled to 8, and the
// extension, to 3, letters in upper case. Fails with why not ("no name
// before the '.'", "more than one '.'", "9 characters in the name, more
// than 8", "'*' in the extension, which CP/M names cannot hold").
Status member_name_of(std::string_view file_name, std::string& stored);
// A stored name as a listing shows it: "read.me", "readme" for "README   ".
std::string shown_member_name(const std::string& stored);

// How a new library's members are dated: by one date for all, or each by
// its file's time, no later than a latest date where one is set (and then
// in UTC, so that the bytes depend on the zone of the machine no more than
// on the moment of the run); else by its file's time in local time.
struct Dating {
    bool fixed = false;
    Date at; // the one date, when fixed
    bool clamped = false;
    int64_t latest = 0; // seconds since 1970, when clamped
};
// Sets `dating` to one date for all of `text`, "YYYY-MM-DD" with
// "THH:MM" or "THH:MM:SS" (or a blank for the 'T') after it. Fails, with
// `dating` as it was, where `text` is no such date of 1978-01-01 to
// 2157-06-06, the range of the stamps ("not a date of ...").
Status fixed_dating(const std::string& text, Dating& dating);
// Sets `dating` to the files' times no later than `text`, a number of
// seconds since 1970. Fails, with `dating` as it was, where it is not one
// ("not a number of seconds since 1970").
Status latest_dating(const std::string& text, Dating& dating);
// The value of SOURCE_DATE_EPOCH, the convention of builds that give the
// same bytes every time, where the environment sets it; false where not.
bool source_date_epoch(std::string& value);

// One member of a new library.
struct NewMember {
    std::string stored_name; // 11 characters, as member_name_of gives them
    std::vector<unsigned char> bytes;
    // When it last changed; no date where year is 0, and a date outside the
    // stamps' range is written as none.
    Date date;
};
// A member's date by `dating`, for a file that last changed at `seconds`
// since 1970, or for one whose time is not known (`has_time` false): none,
// unless the date is fixed.
Date member_date(const Dating& dating, bool has_time, int64_t seconds);
// Host text as CP/M text: a CR before each LF that lacks one, and a 0x1A
// at the end unless the text ends in one.
std::vector<unsigned char> cpm_text_of(const std::vector<unsigned char>& host);

// Whether this build makes members of `method` (stored ones always).
bool makes(Method method);
// Compresses `member` by each of `methods` and keeps the smallest result
// where it is smaller than the bytes as they are: the member then holds it,
// under the name that its method gives (the extension's middle letter
// the method's: NOTE.TXT becomes NOTE.TQT squeezed, NOTE.TZT crunched,
// NOTE.TYT CrLZH). The method that the member has: Method::stored where
// none made it smaller. A method that this build does not make is passed
// over. Bytes that begin with a compressed member's signature are never
// stored as they are, which every reader would take for a damaged
// compressed member: they get the smallest of the methods asked, or are
// squeezed where none was, however long that makes them.
Method compress_member(NewMember& member, const std::vector<Method>& methods);
// How the messages of making name a method's members: "squeezed",
// "crunched", "LZH-crunched"; "plain" for stored.
const char* member_kind_name(Method method);

// The slots of a new library of `members` members where none are asked
// for: the members and entry 0, a quarter more for members added later (at
// least 4), rounded up to whole blocks of 4 slots, and never past the 256
// that mox holds unless the members themselves need more.
int default_slot_count(std::size_t members);
// Why `members` cannot make a library of `slots` slots, a failure: too few
// slots ("7 slots hold 6 members (one slot is the directory's own), 7
// given"), more than a directory holds, or more blocks than the format's
// 16-bit block numbers reach ("65537 blocks, more than 16-bit block numbers
// reach (65536)"). Succeeds where they can.
Status check_layout(const std::vector<NewMember>& members, long slots);
// The new library's bytes into `sink`, in one piece: the directory of
// `slots` slots (rounded up to whole blocks of 4), then each member in its
// order, its last block filled with 0x1A, with its CRC, its pad count and
// its date as both creation and change date; the directory dated as its
// newest member (or at the fixed date, or for a library of no members at
// the latest date, where `dating` has one), with its CRC. The same members
// always give the same bytes. Fails as check_layout, with nothing given to
// the sink, or where the sink fails.
Status lay_out_library(const std::vector<NewMember>& members, int slots, const Dating& dating,
                       const Sink& sink);

// ---- Writing a library file whole

// What a library file may be written over: a library that is there (a
// symbolic link leads to it and stays a link); only a name that nothing
// has, not even a link (one that leads nowhere included), never a file
// that took the name meanwhile; or either, a plain file replaced and a name
// that reaches none taken.
enum class WriteTarget { existing, new_only, existing_or_new };
// What has a name that a library file is to be written to, links followed:
// nothing at all, not even a link (`free`); a directory, device, FIFO or
// socket (`not_plain_file`), which write_library_file refuses as such; or
// anything else (`taken`): a plain file, a link that leads nowhere, or what
// the host could not look at.
enum class NameUse { free, not_plain_file, taken };
NameUse name_use(const std::string& path);

// Where the writing stopped, for a program that words its own messages.
enum class WriteStep {
    written,          // in place and durable
    not_durable,      // in place, but the rename may not be on disk yet
    exists,           // new_only, and something has the name: nothing written
    no_final_name,    // the name could not be examined
    not_plain_file,   // the name reaches a directory, device, FIFO or socket
    temporary_exists, // a file has the temporary name, and is left as it is
    not_created,      // the temporary file could not be made
    not_filled,       // the fill failed, or a write of its bytes
    mode_not_given,   // the temporary file could not take its final mode
    not_written,      // the temporary file could not be made durable
    not_renamed,      // the rename over the name failed
};
struct Written {
    WriteStep step = WriteStep::written;
    // ok for written and not_durable (with a reason for the latter), else
    // the failure in one line: "can't write k.lbr.tmp: No space left on
    // device".
    Status status;
    std::string temporary; // the temporary file's name, "" where none was named
    // The host's words for the step that failed, or the fill's own reason
    // where the fill failed by itself; "" for written.
    std::string why;
    // "" where no temporary file is left; else the host's words for why the
    // one that the failure left could not be removed.
    std::string left;
};
// Writes the library file `path` in one step: `fill` gives the library's
// bytes through the sink that it gets, into a temporary file beside the
// file (its name with ".tmp" after it), readable by its user alone until
// it is written; the temporary file then takes the mode, owner and group of
// the file that it replaces (or those of a new file), is made durable and
// is renamed over the name. The old file, and whatever has the name, is
// untouched unless the rename happens, and no temporary file is left but
// where `left` says so. An ending signal while it runs removes the
// temporary file (see mox.h on the one record that this keeps). Where the
// host renames nothing over an open file (Windows), `fill` closes every
// Library of the file before it returns.
Written write_library_file(const std::string& path, WriteTarget target,
                           const std::function<Status(const Sink&)>& fill);

// ---- Stamping an existing library

// What stamping finds of one member.
enum class MemberStamp {
    given,       // it had no CRC and gets one
    wrong,       // its CRC is wrong: left as it is
    cut_short,   // the file does not hold it whole: no CRC to give it
    bound_spent, // the bound on CRC work of the library is spent: none given
};
struct StampFinding {
    int slot = 0;
    std::string name; // as shown: "read.me"
    MemberStamp stamp = MemberStamp::given;
};
// The stamps that a library lacks, and what it holds already.
struct Stamping {
    // Each member that had no CRC or a wrong one, in directory order; a
    // member of no blocks, one whose CRC is right and one whose blocks give
    // a CRC of 0 (which reads as none) are not among them.
    std::vector<StampFinding> findings;
    unsigned given = 0; // how many members get a CRC
    // The directory's CRC before: none, right, or wrong (left as it is; a
    // right one is made right again for the members' new CRCs).
    Crc directory = Crc::none;
    // Whether the new directory differs from the old: else there is nothing
    // to write.
    bool changed = false;
    std::vector<unsigned char> new_directory; // its bytes, CRC included
};
// Finds what stamping gives `library` (opened read-only or for update):
// the CRC of every active member whose CRC is 0, and then the directory's
// CRC where it has none or had a right one. Dates are not invented. The
// CRC work goes through at most 4 x the file's size of member bytes, the
// checks of CRCs that are there included: past that a member gets no CRC
// (bound_spent). Fails only where the host refuses a read of a member's
// bytes, with the reason.
Status plan_stamps(const Library& library, Stamping& stamping);
// The stamped library's bytes into `sink`: the new directory, then every
// byte of the file after the old one as it is. Fails where a read of the
// file fails ("can't read k.lbr: " and the host's words) or the sink does.
Status write_stamped(const Library& library, const Stamping& stamping, const Sink& sink);

} // namespace mox
