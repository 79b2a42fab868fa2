// Squeezed members: a Huffman tree of at most 256 inner nodes, the codes
// least significant bit first, then a run-length expansion of the bytes
// the codes give.
#include "squeeze.h"

#include <cstdint>
#include <memory>

#include "../platform/byte_order.h"

namespace {

constexpr int MAX_NODES = 256;
constexpr int STOP_CODE = -257;

struct Tree {
    int nodes;
    int16_t child[MAX_NODES][2]; // by bit: a node, a byte's leaf or the stop code
};

// What the first LOOKUP_BITS bits of a code lead to from the root. Most
// codes are shorter: one lookup decodes them; a longer one goes on bit by
// bit from the node that the lookup reached.
constexpr int LOOKUP_BITS = 10;
enum StepKind : uint8_t { STEP_BYTE, STEP_STOP, STEP_LOOP, STEP_NODE };
struct Step {
    StepKind kind;
    uint8_t bits;  // how many of the bits it took
    uint8_t count; // of a step of bytes: one, or two where two codes fit
    uint8_t depth; // the inner nodes passed on the way to `value`
    int16_t value; // the byte (a second one in the high byte), or the node reached
};
struct Lookup {
    Step by_bits[1 << LOOKUP_BITS];
};

// Fills every entry whose low `taken` bits are `code`.
void fill(Lookup& l, unsigned code, int taken, Step s) {
    for (unsigned i = code; i < (1u << LOOKUP_BITS); i += 1u << taken) l.by_bits[i] = s;
}

// The entries below `node`, reached by the low `taken` bits `code` having
// passed `depth` inner nodes: each bit as the bit-by-bit walk takes it, a
// loop found at the same bit.
void fill_below(const Tree& t, Lookup& l, int node, unsigned code, int taken, int depth) {
    for (unsigned b = 0; b < 2; ++b) {
        int v = t.child[node][b];
        unsigned c = code | b << taken;
        uint8_t bits = uint8_t(taken + 1);
        if (v == STOP_CODE)
            fill(l, c, bits, {STEP_STOP, bits, 0, 0, 0});
        else if (v < 0)
            fill(l, c, bits, {STEP_BYTE, bits, 1, 0, int16_t(-(v + 1))});
        else if (depth + 1 > t.nodes)
            fill(l, c, bits, {STEP_LOOP, bits, 0, 0, 0});
        else if (bits == LOOKUP_BITS)
            fill(l, c, bits, {STEP_NODE, bits, 0, uint8_t(depth + 1), int16_t(v)});
        else
            fill_below(t, l, v, c, bits, depth + 1);
    }
}

// Where the bits after a byte's code hold a whole code of another byte,
// both come from one lookup: the second's entry looks at no bit beyond
// them. In descending order, so that each entry joins with a single one.
void join_pairs(Lookup& l) {
    for (unsigned i = (1u << LOOKUP_BITS); i-- > 0;) {
        Step& e = l.by_bits[i];
        if (e.kind != STEP_BYTE) continue;
        const Step& next = l.by_bits[i >> e.bits];
        if (next.kind != STEP_BYTE || next.count != 1 || e.bits + next.bits > LOOKUP_BITS) continue;
        e.value = int16_t(e.value | next.value << 8);
        e.bits = uint8_t(e.bits + next.bits);
        e.count = 2;
    }
}

// The decoded bytes go to the repeat layer a stretch at a time; a stretch
// goes before any problem that the codes after it meet is told, so the
// file and the reason are those of a walk that passes them on one by one.
struct Stretch {
    unsigned char bytes[4096 + 1]; // a step of two bytes may write one past a full stretch
    std::size_t count = 0;
};

bool flush(Stretch& s, RepeatExpander& rle) {
    bool ok = rle.take(s.bytes, s.count);
    s.count = 0;
    return ok;
}

std::string told(Stretch& s, RepeatExpander& rle, const char* why) {
    return flush(s, rle) ? why : rle.problem;
}

// The codes from bit `bit` to the stop code, least significant bit first.
std::string decode_codes(const Tree& t, const unsigned char* data, std::size_t size,
                         std::size_t bit, RepeatExpander& rle) {
    auto l = std::make_unique<Lookup>();
    fill_below(t, *l, 0, 0, 0, 0);
    join_pairs(*l);
    Stretch s;
    const std::size_t end = size * 8;
    int node = 0, depth = 0;
    for (;;) {
        if (s.count >= sizeof s.bytes - 1 && !flush(s, rle)) return rle.problem;
        // Four bytes from the one that holds the next bit hold at least
        // LOOKUP_BITS bits: the lookup sees no bit past the end. Only a
        // code's first bit starts one: a walk that comes round to the root
        // goes on counting the nodes it passed.
        if (depth == 0 && (bit >> 3) + 4 <= size) {
            const unsigned char* p = data + (bit >> 3);
            uint32_t word =
                uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            const Step& e = l->by_bits[word >> (bit & 7) & ((1u << LOOKUP_BITS) - 1)];
            bit += e.bits;
            switch (e.kind) {
            case STEP_BYTE:
                s.bytes[s.count] = static_cast<unsigned char>(e.value);
                s.bytes[s.count + 1] = static_cast<unsigned char>(e.value >> 8);
                s.count += e.count;
                continue;
            case STEP_STOP:
                return flush(s, rle) ? "" : rle.problem;
            case STEP_LOOP:
                return told(s, rle, "the node table has a loop");
            case STEP_NODE:
                node = e.value;
                depth = e.depth;
                continue;
            }
        }
        if (bit == end) return told(s, rle, "coded data ends before the stop code");
        int v = t.child[node][data[bit / 8] >> (bit % 8) & 1];
        ++bit;
        if (v >= 0) {
            // A path through a tree meets every node at most once.
            if (++depth > t.nodes) return told(s, rle, "the node table has a loop");
            node = v;
            continue;
        }
        if (v == STOP_CODE) return flush(s, rle) ? "" : rle.problem;
        s.bytes[s.count++] = static_cast<unsigned char>(-(v + 1));
        node = 0;
        depth = 0;
    }
}

} // namespace

bool squeezed_name(const unsigned char* data, std::size_t size, std::string& name,
                   std::size_t& after) {
    name.clear();
    for (std::size_t i = 4; i < size && i - 4 <= HEADER_NAME_LIMIT; ++i) {
        if (data[i] == 0) {
            after = i + 1;
            return true;
        }
        name += char(data[i] & 0x7F);
    }
    return false;
}

std::string unsqueeze(const unsigned char* data, std::size_t size, Decoded& out) {
    out = Decoded{};
    if (kind_of_member(data, size) != KIND_SQUEEZED) return "not squeezed";
    if (size < 4) return "header cut short";
    out.stored_sum = le16(data + 2);
    std::string name;
    std::size_t at = 0;
    if (!squeezed_name(data, size, name, at)) return "no end to the original name";
    if (size - at < 2) return "header cut short";
    int nodes = le16(data + at);
    at += 2;
    if (nodes > MAX_NODES) return "node count " + std::to_string(nodes) + " is more than 256";
    if (size - at < std::size_t(nodes) * 4) return "node table cut short";
    Tree t;
    t.nodes = nodes;
    for (int i = 0; i < nodes * 2; ++i) {
        int v = int16_t(le16(data + at + i * 2));
        if (v >= nodes || v < STOP_CODE)
            return "node " + std::to_string(i / 2) + " holds " + std::to_string(v) +
                   ", no node, byte or stop code";
        t.child[i / 2][i % 2] = int16_t(v);
    }
    at += std::size_t(nodes) * 4;

    RepeatExpander rle(out);
    if (nodes > 0) {
        std::string why = decode_codes(t, data, size, at * 8, rle);
        if (!why.empty()) return why;
    }
    if (!rle.complete()) return "data ends inside a repeat";
    rle.finish();
    return checksum_problem(out);
}
