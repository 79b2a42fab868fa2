// Looking into a library slot by slot, as a program that only reads does:
// any directory that the format allows, deleted members too, a member's
// bytes without a copy where the file is mapped, and the bounds that keep
// a crafted directory from making one library cost a run without end.
// As in mox.h, nothing here prints, prompts, ends the process or keeps
// state between calls; the host's words come back in the results. Each
// function takes a library that open_to_look or open_library opened, a
// slot from 1 to slot_count() - 1, and an Entry that entry_at or
// list_entries gave for it; those that return no Status cannot fail.
#pragma once

#include <mox/mox.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mox {

// How much of the library open_to_look brings into memory.
enum class Look {
    heads,  // nothing: a member's first block is read when its facts are asked,
            // the whole member only where its CRC is checked or its bytes asked
    mapped, // the file mapped where the host can, else read whole
    read,   // read whole, and a library in the format only: the file is to be
            // replaced while it is open
};

// Why open_to_look gave no library.
enum class Refusal {
    none,
    directory,        // the name is a folder
    not_found,        // no such file
    not_file,         // not a plain file
    ambiguous,        // several files have that name but for case
    not_opened,       // the host's words say why
    no_size,          // the file's size could not be found: the host's words
    not_read,         // a read failed: the host's words
    ended_early,      // the directory ended before the file's size said (it shrank)
    file_ended_early, // the file, read whole, held less than its size said
    too_short,        // not even one entry
    no_entry0,        // the first entry is nothing like a directory's
    no_blocks,        // the first entry gives the directory no blocks
    cut_short,        // the directory needs more than the file holds
    not_in_format,    // entry 0 is not as the format has it (Look::read only)
};
struct Opened {
    Refusal refusal = Refusal::none;
    // The file's name as on disk where it opened; else the name tried, or
    // the folder that the typed name is for Refusal::directory.
    std::string name;
    std::string host;              // the host's words, for not_opened, no_size and not_read
    uint32_t directory_blocks = 0; // for cut_short
    int64_t file_size = 0;         // for cut_short
    std::string fault;             // for not_in_format: the first of entry0_faults
};
// Opens the library that `typed` names (".lbr" added by library_file_name;
// a folder's name, as "kits/" is, stays as typed) read-only, into a fresh
// `library`: a directory of any size that the format allows, entry 0 not
// as the format has it among them (entry0_faults tells how), and, but for
// Look::read, a compressed file alone as a library of that one member
// (see standalone). Gives the refusal, the library then left empty.
Opened open_to_look(const std::string& typed, Look look, Library& library);

// A compressed file taken as a library of one member: its last block
// filled with 0x1A, an entry 0 of no blocks made up for it, the member in
// slot 1.
bool standalone(const Library& library);
// Slots of the directory, entry 0's among them, and its blocks.
std::size_t slot_count(const Library& library);
uint32_t directory_blocks(const Library& library);

enum class SlotStatus { active, deleted, unused };
// Of a slot from 1 to slot_count() - 1.
SlotStatus slot_status(const Library& library, std::size_t slot);

// The directory's CRC as entry 0 records it: `state` none, right or wrong,
// with the CRC recorded and the one that its blocks give.
struct DirectoryCrc {
    Crc state = Crc::none;
    uint16_t stored = 0, computed = 0;
};
DirectoryCrc directory_crc(const Library& library);
// What entry 0 holds that the format does not have there, a phrase each
// ("entry 0 is named read.me, where the format leaves it blank"); none for
// an entry 0 as the format has it.
std::vector<std::string> entry0_faults(const Library& library);

// What one library may cost a run, stated once for every program: of a
// file of n bytes, decode_bound(n) bytes decoded or written, and
// crc_bound(n) bytes put through CRC checks. A library whose members lie
// one behind the other spends at most n of either; only a crafted
// directory, every entry on one long extent, reaches them.
uint64_t decode_bound(int64_t file_size); // 16 x n + 64 MiB
// The terms of decode_bound, for a message that states them: the factor of
// n and the bytes beyond it.
constexpr uint64_t DECODE_FACTOR = 16;
constexpr uint64_t DECODE_EXTRA = uint64_t(64) << 20;
uint64_t crc_bound(int64_t file_size); // 4 x n
// What is left of both bounds, spent as a caller goes; a Budget is the
// caller's to pass to each call that spends it.
struct Budget {
    uint64_t decode_left = 0;
    uint64_t sums_left = 0;
};
Budget budget_for(const Library& library);
// Takes `bytes` of CRC checks from the budget; false, and nothing left,
// where there are not that many.
bool spend_sums(Budget& budget, uint64_t bytes);

// The facts of the member in `slot` (1 to slot_count() - 1, of any
// status) into `entry`: as list_entries gives them, and entry.index,
// in_file, in_file_bytes, pad, deleted, crc_stored. With `sums`, its CRC
// is checked where one is recorded and the member is whole, while the
// budget has the member's blocks left (else Crc::unchecked), and
// crc_computed set. Where nothing is in memory (Look::heads) the member's
// first block is read, or the whole member where the CRC is checked; that
// whole member goes into `held` where it is given. Fails only where the
// host refuses that read, with the host's words: `entry` then holds what
// the directory says, its CRC unchecked.
Status entry_at(const Library& library, std::size_t slot, Entry& entry, Budget* sums,
                std::vector<unsigned char>* held = nullptr);
// The in_file_bytes of the member as the file holds them: in the library's
// memory where it has the file there (no copy), else in `held` where it
// holds them already (entry_at filled it), else read into `held`. Fails,
// with `data` null, where the host refuses the read, with its words.
Status member_view(const Library& library, const Entry& entry, std::vector<unsigned char>& held,
                   const unsigned char*& data);

// The most bytes that a compressed member's header gives its name and
// comment together (Entry::decoded_name, comment), a date stamp aside.
constexpr std::size_t HEADER_TEXT_LIMIT = 80;

// Whether this build decodes members of the method, and its name in
// listings: "plain", "squeezed", "crunched", "LZH-crunched".
bool decodable(Method method);
const char* kind_name(Method method);

// A decoding within a budget, charged every byte that it gave, whether it
// ended whole or failed after them.
enum class Decoding {
    whole,
    damaged,   // `why` says what is wrong
    unchecked, // the budget was spent before it: nothing decoded
};
struct DecodeResult {
    Decoding outcome = Decoding::unchecked;
    std::string why;
};
// Decodes the `size` bytes of a compressed member at `data` into `out`
// (what it gave, also where it failed). A member decodes whole only under
// an original name ("no original name"), at most 64 MiB of it.
DecodeResult decode_within(Budget& budget, const unsigned char* data, std::size_t size,
                           std::vector<unsigned char>& out);

// Blocks that members hold, as [start, end) of 128-byte blocks, for the
// member `who` (a caller's index).
struct Extent {
    uint32_t start = 0, end = 0;
    std::size_t who = 0;
};
// Members over each other's blocks, the one rule of every reader: in
// block order (ties in the order given), an extent overlaps when it starts
// before the furthest end of those before it. Gives (who, whom) for each,
// `whom` the one of that furthest end, in block order.
std::vector<std::pair<std::size_t, std::size_t>> overlaps(std::vector<Extent> extents);
// The same rule, met one member at a time: the extents taken so far, none
// over another; a member that meets one of them is not taken.
class TakenBlocks {
  public:
    // The member that holds blocks of [start, end) already, or null.
    const std::string* taken_by(uint32_t start, uint32_t end) const;
    void take(uint32_t start, uint32_t end, const std::string& member);
    // Takes the blocks that the file holds of `entry` under `member`, where
    // none is taken yet; else gives the member that holds some of them.
    const std::string* take_member(const Entry& entry, const std::string& member);

  private:
    std::map<uint32_t, std::pair<uint32_t, std::string>> spans_; // start -> end, member
};

// "readme." and "readme" are one name: the dot of an empty extension goes.
std::string_view without_trailing_dot(std::string_view name);

// Deleted members that can be got back: the blocks that the live members
// hold, then why a deleted member (its facts known, its CRC checked)
// cannot be got back whole: "its blocks are the directory's", "the file
// does not reach all of its blocks", "a live member holds its blocks now",
// "its CRC is wrong"; "" for one that can.
struct LiveBlocks {
    uint32_t directory_blocks = 0;
    std::vector<std::pair<uint32_t, uint32_t>> spans; // sorted, none touching another
};
LiveBlocks live_blocks_of(const Library& library);
std::string why_not_whole(const LiveBlocks& blocks, const Entry& entry);
// The same for every slot: "" for a member that can be got back and for
// every slot that is no deleted member. The CRCs are checked within
// `sums`; a member that cannot be read is taken as its entry says.
std::vector<std::string> salvage_facts(const Library& library, Budget& sums);

} // namespace mox
