// Crunched members. Strings are kept as (prefix code, last byte) with each
// code's length and first byte, and where the string last landed whole in
// the file: it is copied from there, and only a string that never landed
// whole is written back to front by its prefixes. Walks of version 2's
// slot table resume where the last walk of the same chain stopped: slots
// fill and marks set, but neither is undone before a reset, so the part of
// a chain already passed stays passed and hostile data cannot make the
// walks quadratic.
#include "crunch.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "msb_bits.h"

namespace {

constexpr unsigned CODES = 4096;
constexpr unsigned NONE = 0xFFFF;
constexpr int MAX_WIDTH = 12;
constexpr unsigned char REPEAT = 0x90;

// Under 4096 codes no string is longer than one byte per code.
constexpr unsigned MAX_STRING = CODES;

std::string code_words(const char* what, unsigned code) {
    char message[64];
    std::snprintf(message, sizeof message, what, code);
    return message;
}

// The reader gives zeros past the end, and zeros make codes: version 1's
// end code, version 2's byte 0 (which, repeated, would run on to the size
// bound). A code with any bit past the end is not in the data, so each is
// checked before it is used; this also keeps finish() inside the data.
bool next_code(MsbBits& in, int width, unsigned& code) {
    code = in.take(width);
    return !in.ran_out();
}

constexpr uint32_t NOWHERE = 0xFFFFFFFF, MARKED_UP = 0xFFFFFFFE;

// What is read of a string at every code, in 8 bytes, so that the table of
// them stays in the nearest cache beside the slots; its prefix, read only
// where the string is written by its prefixes, apart.
struct Entry {
    // Where the string's bytes last landed whole in the file; NOWHERE for a
    // string that has not; MARKED_UP for one that holds the repeat marker,
    // which is never copied. A string with no marker, written where no
    // count is due, lands as it is.
    uint32_t at;
    uint16_t length;
    uint8_t first, suffix;
};

struct Strings {
    // One more than the codes: where version 2 puts a string that found no
    // code to take over, so that whether it found one needs no branch.
    Entry e[CODES + 1];
    uint16_t prefix[CODES + 1];
    // Where the string just written landed whole, or NOWHERE. A new string
    // is that one and the first byte of the one after it, which lands
    // right behind it: the new one lands there too.
    uint32_t landed;
    unsigned char text[MAX_STRING];
};

void set_single(Strings& s, unsigned code, unsigned char b) {
    s.e[code] = {b == REPEAT ? MARKED_UP : NOWHERE, 1, b, b};
    s.prefix[code] = uint16_t(NONE);
}

// The new string that `prefix`, the string just written, and `b` make.
// False where it would be longer than any that 4096 codes can make.
bool set_string(Strings& s, unsigned code, unsigned prefix, unsigned char b) {
    const Entry& p = s.e[prefix];
    if (p.length >= MAX_STRING) return false;
    uint32_t at = p.at == MARKED_UP || b == REPEAT ? MARKED_UP : s.landed;
    s.e[code] = {at, uint16_t(p.length + 1), p.first, b};
    s.prefix[code] = uint16_t(prefix);
    return true;
}

// Writes the string `n` bytes long at `to` from where it landed before.
// Before the string that ends the step that made it, the string's last
// byte is yet to be written (it is its first): a copy byte by byte from
// the front makes it.
void copy_landed(unsigned char* file, std::size_t from, std::size_t to, unsigned n) {
    if (from + n <= to) {
        std::memcpy(file + to, file + from, n);
        return;
    }
    for (unsigned i = 0; i < n; ++i) file[to + i] = file[from + i];
}

// Writes the string `n` bytes long at `to` back to front by its prefixes.
void write_back(const Strings& s, unsigned code, unsigned n, unsigned char* to) {
    for (unsigned i = n; i > 0; --i) {
        to[i - 1] = s.e[code].suffix;
        code = s.prefix[code];
    }
}

// A string that did not land whole where a short copy serves.
[[gnu::noinline]] bool emit_slowly(Strings& s, unsigned code, RepeatExpander& rle) {
    Entry& e = s.e[code];
    unsigned n = e.length;
    std::size_t to = rle.written;
    s.landed = NOWHERE;
    bool marked_up = e.at == MARKED_UP;
    if (!marked_up && !rle.after_repeat) {
        unsigned char* at = rle.claim_plain(n, e.suffix);
        if (!at) return n == 0;
        if (e.at != NOWHERE)
            copy_landed(rle.out.bytes.data(), e.at, to, n);
        else
            write_back(s, code, n, at);
        e.at = s.landed = uint32_t(to);
        return true;
    }
    write_back(s, code, n, s.text);
    return marked_up ? rle.take(s.text, n) : rle.take_plain(s.text, n);
}

// Most strings are short and landed whole not long before: that copy is
// made in the loop that reads the codes, the rest in a call.
[[gnu::always_inline]] inline bool emit(Strings& s, unsigned code, RepeatExpander& rle) {
    Entry& e = s.e[code];
    std::size_t to = rle.written;
    if (e.at < MARKED_UP && rle.copy_short(e.at, e.length, e.suffix)) {
        e.at = s.landed = uint32_t(to);
        return true;
    }
    return emit_slowly(s, code, rle);
}

// After the end code: padding to the byte, then the sum, low byte first.
std::string finish(const MsbBits& in, RepeatExpander& rle, Decoded& out) {
    std::size_t at = in.next_byte();
    if (in.size - at < 2) return "no checksum after the end code";
    out.stored_sum = uint16_t(in.data[at] | in.data[at + 1] << 8);
    if (!rle.complete()) return "data ends inside a repeat";
    rle.finish();
    return checksum_problem(out);
}

// --- version 1 ---------------------------------------------------------

// Only what an entry in use holds is read, and an entry is set whole when
// it comes into use: the rest is left unset. A list only ever grows at its
// end, by an entry not in any list, and a list that a new string's hash
// entry belongs to is the one it grows: lists never join, so each entry
// belongs to one for good, and each list's end is known without a walk.
struct V1Table : Strings {
    uint64_t free[CODES / 64]; // a bit for each entry not in use
    uint16_t list_of[CODES];   // the first entry of the entry's list
    uint16_t list_end[CODES];  // by a list's first entry, its last
    unsigned in_use;
};

bool used(const V1Table& t, unsigned code) {
    return !(t.free[code / 64] >> (code % 64) & 1);
}

unsigned v1_hash(unsigned pred, unsigned byte) {
    uint32_t v = ((pred + byte) & 0xFFFF) | 0x800;
    return (v * v >> 6) & 0xFFF;
}

// The first entry not in use at or after `from`, 4095 wrapping to 0; the
// table is not full.
unsigned free_from(const V1Table& t, unsigned from) {
    unsigned word = from / 64;
    uint64_t bits = t.free[word] & (~uint64_t(0) << (from % 64));
    while (!bits) {
        word = (word + 1) % (CODES / 64);
        bits = t.free[word];
    }
    return word * 64 + unsigned(std::countr_zero(bits));
}

// The entry that (pred, byte) would receive, and the last entry of the
// list that it joins (NONE where its hash entry is free and starts a list
// of its own). The table is not full.
unsigned v1_place(V1Table& t, unsigned pred, unsigned byte, unsigned& tail) {
    unsigned h = v1_hash(pred, byte);
    tail = NONE;
    if (!used(t, h)) return h;
    tail = t.list_end[t.list_of[h]];
    return free_from(t, (tail + 101) % CODES);
}

bool v1_enter(V1Table& t, unsigned at, unsigned tail, unsigned pred, unsigned char byte) {
    if (pred == NONE)
        set_single(t, at, byte);
    else if (!set_string(t, at, pred, byte))
        return false;
    t.free[at / 64] &= ~(uint64_t(1) << (at % 64));
    unsigned list = tail == NONE ? at : t.list_of[tail];
    t.list_of[at] = uint16_t(list);
    t.list_end[list] = uint16_t(at);
    ++t.in_use;
    return true;
}

void v1_start(V1Table& t) {
    std::fill(std::begin(t.free), std::end(t.free), ~uint64_t(0));
    t.free[0] &= ~uint64_t(1);
    t.list_of[0] = 0;
    t.list_end[0] = 0;
    t.landed = NOWHERE;
    t.in_use = 1;
    for (unsigned b = 0; b < 256; ++b) {
        unsigned tail;
        unsigned at = v1_place(t, 0xFFFF, b, tail);
        v1_enter(t, at, tail, NONE, static_cast<unsigned char>(b));
    }
}

std::string uncrunch_v1(MsbBits in, RepeatExpander& rle, Decoded& out) {
    std::unique_ptr<V1Table> t(new V1Table);
    v1_start(*t);
    const char* cut = "coded data ends before the end code";
    unsigned code;
    if (!next_code(in, MAX_WIDTH, code)) return cut;
    if (code == 0) return finish(in, rle, out);
    if (!used(*t, code)) return code_words("first code 0x%03X is not a byte", code);
    if (!emit(*t, code, rle)) return rle.problem;
    unsigned prev = code;
    for (;;) {
        if (!next_code(in, MAX_WIDTH, code)) return cut;
        if (code == 0) break;
        unsigned tail;
        if (used(*t, code)) {
            if (t->in_use < CODES) {
                unsigned at = v1_place(*t, prev, t->e[code].first, tail);
                if (!v1_enter(*t, at, tail, prev, t->e[code].first)) return "a string too long";
            }
        } else {
            // Only the entry that is about to be made may be used unmade.
            unsigned at = v1_place(*t, prev, t->e[prev].first, tail);
            if (at != code) return code_words("code 0x%03X not yet made", code);
            if (!v1_enter(*t, at, tail, prev, t->e[prev].first)) return "a string too long";
        }
        if (!emit(*t, code, rle)) return rle.problem;
        prev = code;
    }
    return finish(in, rle, out);
}

// --- version 2 ---------------------------------------------------------

constexpr unsigned END = 0x100, RESET = 0x101, NOOP = 0x102, SPARE = 0x103;
constexpr unsigned FIRST_FREE = 0x104;
constexpr unsigned SLOTS = 5003;
constexpr int START_WIDTH = 9;
constexpr uint16_t EMPTY = 0x7FFF, KEPT = 0x8000;
constexpr unsigned NO_CODE = CODES; // the entry of no code

struct V2Table : Strings {
    // The code in each slot, or EMPTY; once the table is full, with KEPT
    // where the code is marked, which a walk passes: a walk reads one
    // array, not the code and then its mark.
    uint16_t slot[SLOTS];
    uint16_t slot_of[CODES];
    // Whether the code was read since its string was made (the permanent
    // codes count as read), until the table is full.
    bool referenced[CODES];
    // Per chain (its first slot h, 1-4096): the slot where its next walk
    // starts, the slots before it passed for good. The walks for empty
    // slots start afresh, and so do those for codes to take over.
    uint16_t resume[CODES + 1];
    unsigned next_free;
    int width;
    unsigned added; // new strings since the table filled
};

unsigned first_slot(unsigned prefix, unsigned byte) {
    return 1 + 256 * (prefix % 16) + ((prefix / 16) ^ byte);
}

unsigned next_slot(unsigned slot, unsigned h) {
    slot += h;
    return slot - (slot >= SLOTS ? SLOTS : 0);
}

void start_walks(V2Table& t) {
    for (unsigned h = 0; h <= CODES; ++h) t.resume[h] = uint16_t(h);
}

unsigned is_empty(uint16_t v) {
    return v == EMPTY;
}

unsigned is_unread(uint16_t v) {
    return (v >> 15) ^ 1u;
}

// The first slot of chain `h` from `slot` on whose value `stops` (1 where
// it stops, else 0). Four slots are tested at a time without a branch
// between them: most walks end within four, and a branch on each slot
// would be mispredicted about every other walk.
template <class stop_test>
unsigned walk(const V2Table& t, unsigned slot, unsigned h, stop_test stops) {
    for (;;) {
        unsigned at[4] = {slot, next_slot(slot, h), 0, 0};
        at[2] = next_slot(at[1], h);
        at[3] = next_slot(at[2], h);
        unsigned found = stops(t.slot[at[0]]) | stops(t.slot[at[1]]) << 1 |
                         stops(t.slot[at[2]]) << 2 | stops(t.slot[at[3]]) << 3;
        if (found) return at[std::countr_zero(found)];
        slot = next_slot(at[3], h);
    }
}

// The first empty slot of the chain goes to `code`: at most 4096 of the
// 5003 slots are ever full, and a chain passes every slot.
void v2_place(V2Table& t, unsigned code, unsigned h) {
    unsigned slot = walk(t, t.resume[h], h, is_empty);
    t.slot[slot] = uint16_t(code | (t.referenced[code] ? KEPT : 0));
    t.slot_of[code] = uint16_t(slot);
    t.resume[h] = uint16_t(next_slot(slot, h));
}

// A code's slot depends on its string and the slots of the codes before
// it, the permanent ones first, and nothing changes either before the table
// is full: most members never fill it, and need no slots at all.
void place_all(V2Table& t) {
    std::fill(std::begin(t.slot), std::end(t.slot), EMPTY);
    start_walks(t);
    for (unsigned b = 0; b < 256; ++b) v2_place(t, b, first_slot(0xFFF, b));
    for (unsigned code = END; code < FIRST_FREE; ++code) v2_place(t, code, first_slot(0xFFF, 0));
    for (unsigned code = FIRST_FREE; code < CODES; ++code)
        v2_place(t, code, first_slot(t.prefix[code], t.e[code].suffix));
    // From here on the walks look for codes to take over, not empty slots.
    start_walks(t);
}

void v2_start(V2Table& t) {
    t.landed = NOWHERE;
    for (unsigned b = 0; b < 256; ++b) set_single(t, b, static_cast<unsigned char>(b));
    for (unsigned code = END; code < FIRST_FREE; ++code) {
        t.e[code] = {NOWHERE, 0, 0, 0};
        t.prefix[code] = uint16_t(NONE);
    }
    for (unsigned code = 0; code < FIRST_FREE; ++code) t.referenced[code] = true;
    t.next_free = FIRST_FREE;
    t.width = START_WIDTH;
    t.added = 0;
}

// The slots are placed again when the table fills again, and every code
// that the marks are read of is made again before that.
void v2_reset(V2Table& t) {
    t.next_free = FIRST_FREE;
    t.width = START_WIDTH;
    t.added = 0;
}

bool v2_make(V2Table& t, unsigned prefix, unsigned char byte) {
    if (!set_string(t, t.next_free, prefix, byte)) return false;
    t.referenced[t.next_free++] = false;
    if (t.width < MAX_WIDTH && t.next_free >= (1u << t.width) - 1) ++t.width;
    return true;
}

using Observer = std::function<void(const crunch_detail::Takeover&)>;

void report(const V2Table& t, unsigned prefix, unsigned char byte, unsigned h, unsigned slot,
            const Observer& seen) {
    unsigned code = t.slot[slot];
    crunch_detail::Takeover event{t.added, prefix, byte, h, code != EMPTY, 0, 0, 0, 0, 0};
    if (event.took) {
        event.code = code;
        event.slot = slot;
        for (unsigned at = h, n = 1; !event.nth; at = next_slot(at, h), ++n)
            if (at == slot) event.nth = n;
        event.old_prefix = t.prefix[code];
        event.old_suffix = t.e[code].suffix;
    }
    seen(event);
}

// With every code in use: the first code on the chain that was never read
// takes on the new string, unless an empty slot comes first.
bool v2_take_over(V2Table& t, unsigned prefix, unsigned char byte, const Observer* seen) {
    unsigned h = first_slot(prefix, byte);
    unsigned slot = walk(t, t.resume[h], h, is_unread);
    t.resume[h] = uint16_t(slot);
    if (seen) report(t, prefix, byte, h, slot, *seen);
    ++t.added;
    unsigned code = t.slot[slot];
    bool none = code == EMPTY;
    return set_string(t, none ? NO_CODE : code, prefix, byte) || none;
}

// How a run of codes ended: at the end code, at a reset, or on a fault
// whose words are in `why`.
enum class Stop { end, reset, fault };

const char* const CUT = "coded data ends before the end code";

// The codes after a first one once every code is in use, `prev` the one
// before them: each is read, then its string takes over a code.
Stop v2_full(MsbBits& in, V2Table& t, RepeatExpander& rle, unsigned prev, const Observer* seen,
             std::string& why) {
    for (;;) {
        unsigned code;
        if (!next_code(in, MAX_WIDTH, code)) return why = CUT, Stop::fault;
        if (code == END) return Stop::end;
        if (code == RESET) return v2_reset(t), Stop::reset;
        if (code == NOOP || code == SPARE) continue;
        // Only the walks read the marks from here on.
        t.slot[t.slot_of[code]] |= KEPT;
        if (!v2_take_over(t, prev, t.e[code].first, seen))
            return why = "a string too long", Stop::fault;
        if (!emit(t, code, rle)) return why = rle.problem, Stop::fault;
        prev = code;
    }
}

// The codes after a first one, `prev`, while codes remain to be given out.
Stop v2_growing(MsbBits& in, V2Table& t, RepeatExpander& rle, unsigned prev, const Observer* seen,
                std::string& why) {
    for (;;) {
        unsigned code;
        if (!next_code(in, t.width, code)) return why = CUT, Stop::fault;
        if (code == END) return Stop::end;
        if (code == RESET) return v2_reset(t), Stop::reset;
        if (code == NOOP || code == SPARE) continue;
        if (code < t.next_free) {
            t.referenced[code] = true;
            if (!v2_make(t, prev, t.e[code].first)) return why = "a string too long", Stop::fault;
        } else if (code == t.next_free) {
            if (!v2_make(t, prev, t.e[prev].first)) return why = "a string too long", Stop::fault;
            t.referenced[code] = true;
        } else {
            return why = code_words("code 0x%03X not yet made", code), Stop::fault;
        }
        bool full = t.next_free == CODES;
        if (full) place_all(t);
        if (!emit(t, code, rle)) return why = rle.problem, Stop::fault;
        prev = code;
        if (full) return v2_full(in, t, rle, prev, seen, why);
    }
}

std::string uncrunch_v2(MsbBits in, RepeatExpander& rle, Decoded& out, const Observer* seen) {
    // Left unset but for what v2_start gives a value: the table is large,
    // and most members are short.
    std::unique_ptr<V2Table> t(new V2Table);
    v2_start(*t);
    for (;;) {
        // The first code, of the file or after a reset: a byte, and no new
        // string.
        unsigned code;
        if (!next_code(in, t->width, code)) return CUT;
        if (code == END) break;
        if (code == RESET) {
            v2_reset(*t);
            continue;
        }
        if (code == NOOP || code == SPARE) continue;
        if (code > 0xFF) return code_words("first code 0x%03X is not a byte", code);
        if (!emit(*t, code, rle)) return rle.problem;
        std::string why;
        Stop stop = v2_growing(in, *t, rle, code, seen, why);
        if (stop == Stop::fault) return why;
        if (stop == Stop::end) break;
    }
    return finish(in, rle, out);
}

std::string run(const unsigned char* stream, std::size_t size, int version, Decoded& out,
                const Observer* seen) {
    out = Decoded{};
    // Real members grow to two or three times their size; more is rare
    // enough to pay the vector's doubling.
    out.bytes.reserve(std::min(DECODE_LIMIT, size * 3));
    MsbBits in{stream, size};
    RepeatExpander rle(out);
    if (version == 1) return uncrunch_v1(in, rle, out);
    if (version == 2) return uncrunch_v2(in, rle, out, seen);
    return "version " + std::to_string(version) + " is not known";
}

} // namespace

std::string uncrunch(const unsigned char* stream, std::size_t size, int version, Decoded& out) {
    return run(stream, size, version, out, nullptr);
}

namespace crunch_detail {

std::string uncrunch_observed(const unsigned char* stream, std::size_t size, int version,
                              Decoded& out, const std::function<void(const Takeover&)>& seen) {
    return run(stream, size, version, out, &seen);
}

} // namespace crunch_detail
