// Crunching, version 2: LZW over the repeat layer, codes handed out in
// order from 0x104 and written 9 to 12 bits wide, the strings kept in the
// 5003 slots that the decoder keeps too. A new string is entered as soon as
// it is known, as the decoder will enter it one code later; once the table
// is full it takes over the first code on its chain never written, as the
// decoder will once it has read (and marked) the next code. That next code
// is never the one taken over: its old meaning, which the decoder would
// give it, is gone.
#include <array>
#include <cstdint>
#include <memory>

#include "encode.h"
#include "encoded.h"

namespace {

constexpr unsigned CODES = 4096;
constexpr unsigned SLOTS = 5003;
constexpr uint16_t EMPTY = 0xFFFF;
constexpr unsigned NO_PREFIX = 0xFFFF;
constexpr unsigned END = 0x100, RESET = 0x101, NOOP = 0x102;
constexpr unsigned FIRST_FREE = 0x104;
constexpr unsigned PERMANENT_PREFIX = 0xFFF;
constexpr int START_WIDTH = 9, MAX_WIDTH = 12;
// Our members carry the format's own version as their reference level and
// follow the habits of the cruncher that wrote most members of the corpus.
constexpr unsigned char OUR_LEVEL = 0x20;
constexpr unsigned COMMONEST_LEVEL = 0x28;

// A slot holds a code and the string that the code stands for now, as one
// key (prefix code and byte); and whether the code was written, which keeps
// it from being taken over.
struct Slot {
    uint32_t key;
    uint16_t code;
    bool written;
};
constexpr uint32_t NO_KEY = 0xFFFFFFFF;

uint32_t key_of(unsigned prefix, unsigned byte) {
    return uint32_t(prefix) << 8 | byte;
}

// The strings by their keys, for the lookups: the slots keep the decoder's
// placement, but their chains run long once the table fills, and nearly
// every byte is a lookup. Open addressing at a quarter full, each entry the
// key (20 bits) over the code (12 bits, never 0: codes below 0x104 are never
// looked up), small enough to stay in the nearest cache; an entry removed
// by moving back the ones after it.
constexpr unsigned MAP_BITS = 14, MAP_SIZE = 1u << MAP_BITS;
constexpr uint32_t NO_ENTRY = 0, CODE_MASK = 0xFFF;

struct StringMap {
    std::array<uint32_t, MAP_SIZE> at;

    static unsigned home(uint32_t key) {
        return (key * 0x9E3779B1u) >> (32 - MAP_BITS);
    }
    static unsigned next(unsigned i) {
        return (i + 1) & (MAP_SIZE - 1);
    }
    void clear() {
        at.fill(NO_ENTRY);
    }
    unsigned find(uint32_t key) const {
        for (unsigned i = home(key);; i = next(i)) {
            uint32_t e = at[i];
            if (e == NO_ENTRY) return EMPTY;
            if (e >> 12 == key) return e & CODE_MASK;
        }
    }
    void insert(uint32_t key, unsigned code) {
        unsigned i = home(key);
        while (at[i] != NO_ENTRY) i = next(i);
        at[i] = key << 12 | code;
    }
    void erase(uint32_t key) {
        unsigned i = home(key);
        while (at[i] >> 12 != key) i = next(i);
        // Each entry after the hole that may fill it moves back.
        for (unsigned j = next(i); at[j] != NO_ENTRY; j = next(j)) {
            unsigned k = home(at[j] >> 12);
            bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (stays) continue;
            at[i] = at[j];
            i = j;
        }
        at[i] = NO_ENTRY;
    }
};

struct Table {
    StringMap strings;
    std::array<Slot, SLOTS> slots;
    std::array<uint16_t, CODES> slot_of;
    // Per chain (its first slot, 1 to 4096): where its next takeover walk
    // starts, 0 for its first slot. The slots that a walk passes hold
    // written codes or none, and stay so until a reset: the next walk of
    // the chain need not pass them again.
    std::array<uint16_t, CODES + 1> resume;
    unsigned next_free = FIRST_FREE;
    // The codes that the decoder has entered by the code it reads next,
    // and the width that it reads that code with: one more bit once the
    // next code reaches the largest that the width holds, less one.
    unsigned decoder_next = FIRST_FREE;
    int width = START_WIDTH;
};

unsigned first_slot(unsigned prefix, unsigned byte) {
    return 1 + 256 * (prefix % 16) + ((prefix / 16) ^ byte);
}

unsigned next_slot(unsigned at, unsigned h) {
    at += h;
    return at >= SLOTS ? at - SLOTS : at;
}

// The first empty slot of the string's chain takes the code.
void place(Table& t, unsigned code, unsigned prefix, unsigned byte, bool written) {
    unsigned h = first_slot(prefix, byte), at = h;
    while (t.slots[at].code != EMPTY) at = next_slot(at, h);
    t.slots[at] = Slot{key_of(prefix, byte), uint16_t(code), written};
    t.slot_of[code] = uint16_t(at);
}

void start(Table& t) {
    t.slots.fill(Slot{NO_KEY, EMPTY, false});
    t.strings.clear();
    t.resume.fill(0);
    for (unsigned code = 0; code < FIRST_FREE; ++code) {
        unsigned byte = code < 256 ? code : 0;
        place(t, code, PERMANENT_PREFIX, byte, true);
        // No string is ever looked up with this prefix.
        t.slots[t.slot_of[code]].key = key_of(NO_PREFIX, byte);
    }
    t.next_free = t.decoder_next = FIRST_FREE;
    t.width = START_WIDTH;
}

// The code of the string (prefix, byte), or EMPTY.
unsigned find(const Table& t, unsigned prefix, unsigned char byte) {
    return t.strings.find(key_of(prefix, byte));
}

void enter(Table& t, unsigned prefix, unsigned char byte) {
    t.strings.insert(key_of(prefix, byte), t.next_free);
    place(t, t.next_free++, prefix, byte, false);
}

// As the decoder does once the table is full: the first code on the new
// string's chain that was never written takes it on; an empty slot first
// means that nothing is made (EMPTY).
unsigned take_over(Table& t, unsigned prefix, unsigned char byte) {
    unsigned h = first_slot(prefix, byte);
    unsigned at = t.resume[h] ? t.resume[h] : h;
    while (t.slots[at].written) at = next_slot(at, h);
    t.resume[h] = uint16_t(at);
    Slot& s = t.slots[at];
    if (s.code != EMPTY) {
        t.strings.erase(s.key);
        s.key = key_of(prefix, byte);
        t.strings.insert(s.key, s.code);
    }
    return s.code;
}

// The pair of bytes that the cruncher never lets a code complete after the
// byte before it: 0x0D then 0x40, either with bit 7 set or not.
bool shunned(unsigned char first, unsigned char second) {
    return (first & 0x7F) == 0x0D && (second & 0x7F) == 0x40;
}

// What set the cruncher's versions apart in the streams that they wrote,
// by the reference level of their headers: from 0x25 on, the no-op before
// a shunned pair; 0x25 alone, a reset before the first code, and the
// file's first byte standing alone in the repeat layer.
struct Habits {
    bool no_ops, leading_reset;
};

Habits habits_of(unsigned reference_level) {
    return Habits{reference_level >= 0x25, reference_level == 0x25};
}

// The codes, most significant bit first, into a buffer that holds the
// most that they can take: no check of room for each byte.
struct CodeWriter {
    unsigned char* start;
    unsigned char* at;
    uint64_t bits = 0;
    int count = 0; // bits in `bits` not yet out

    void put(unsigned code, int width) {
        bits = bits << width | code;
        count += width;
        while (count >= 8) {
            count -= 8;
            *at++ = static_cast<unsigned char>(bits >> count);
        }
    }
    void flush() {
        if (count > 0) *at++ = static_cast<unsigned char>(bits << (8 - count));
        count = 0;
    }
};

struct Cruncher {
    Table& t;
    CodeWriter bits;
    bool no_ops;
    bool first = true; // the next code starts the table (or follows a reset)
    // The code taken over last, which the next string may not use: the
    // decoder gives it the meaning that it had before. A walk that takes
    // nothing leaves it so: the cruncher kept it from one more string then.
    unsigned taken = EMPTY;

    // A code, and a no-op where the bytes that it completes would hold the
    // shunned pair: before it where the pair's first byte is out already,
    // after it where the code makes both (they are out then, but the
    // programs of the time wrote the no-op all the same).
    void put(unsigned code) {
        int width = t.width;
        unsigned char* from = bits.at;
        if (no_ops && from > bits.start && (from[-1] & 0x7F) == 0x0D) {
            unsigned partial = unsigned(bits.bits) & ((1u << bits.count) - 1);
            unsigned next =
                (partial << (8 - bits.count) | code >> (width - (8 - bits.count))) & 0xFF;
            if (shunned(from[-1], static_cast<unsigned char>(next))) bits.put(NOOP, width);
        }
        bits.put(code, width);
        for (unsigned char* p = from; no_ops && p + 1 < bits.at; ++p)
            if (shunned(p[0], p[1])) {
                bits.put(NOOP, width);
                break;
            }
    }

    void write(unsigned code) {
        put(code);
        t.slots[t.slot_of[code]].written = true;
        if (first) {
            first = false;
        } else if (t.decoder_next < CODES) {
            ++t.decoder_next;
            if (t.width < MAX_WIDTH && t.decoder_next >= (1u << t.width) - 1) ++t.width;
        }
    }

    // The string of `code` was written and `next` follows it.
    void follow(unsigned code, unsigned char next) {
        if (t.next_free < CODES) {
            enter(t, code, next);
            return;
        }
        if (unsigned code_taken = take_over(t, code, next); code_taken != EMPTY) taken = code_taken;
    }
};

} // namespace

namespace {

std::vector<unsigned char> crunch(std::string_view name, const unsigned char* data,
                                  std::size_t size, unsigned char level, Habits h) {
    std::vector<unsigned char> out;
    put_crunched_header(out, 0xFE, name, level, 0x20);
    PackedBytes packed = repeat_pack(data, size, true, h.leading_reset);
    // At most a code and two no-ops for each packed byte, of 12 bits each,
    // and the reset and the end; left unset, as most of it stays unused.
    std::size_t most = (packed.size + 2) * 3 * MAX_WIDTH / 8 + 8;
    std::unique_ptr<unsigned char[]> codes(new unsigned char[most]);
    auto t = std::make_unique<Table>();
    start(*t);
    Cruncher c{*t, CodeWriter{codes.get(), codes.get()}, h.no_ops};
    if (h.leading_reset) c.put(RESET);
    const unsigned char* next = packed.bytes.get();
    const unsigned char* end = next + packed.size;
    if (next < end) {
        unsigned code = *next++;
        for (; next < end; ++next) {
            unsigned longer = find(*t, code, *next);
            if (longer != EMPTY && longer != c.taken) {
                code = longer;
                continue;
            }
            c.write(code);
            c.follow(code, *next);
            code = *next;
        }
        c.write(code);
    }
    c.put(END);
    c.bits.flush();
    out.insert(out.end(), codes.get(), c.bits.at);
    put_u16(out, byte_sum(data, size));
    return out;
}

} // namespace

std::vector<unsigned char> crunch_member(std::string_view name, const unsigned char* data,
                                         std::size_t size) {
    return crunch(name, data, size, OUR_LEVEL, habits_of(COMMONEST_LEVEL));
}

std::vector<unsigned char> encode_detail::crunch_member_as(std::string_view name,
                                                           const unsigned char* data,
                                                           std::size_t size,
                                                           unsigned char reference_level) {
    return crunch(name, data, size, reference_level, habits_of(reference_level));
}
