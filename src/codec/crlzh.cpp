// CrLZH decoding. The tree is the hot part: each symbol walks it bit by bit
// and then moves its leaf up past the nodes that it now outweighs.
#include "crlzh.h"

#include <cstring>

#include "msb_bits.h"

namespace {

constexpr int WINDOW = 2048;
constexpr int FIRST_WRITE = WINDOW - 60;
constexpr int MATCH_BIAS = 254; // symbol 257 copies 3 bytes
constexpr unsigned FULL_ROOT = 0x8000;
constexpr uint16_t ABOVE_ANY_COUNT = 0xFFFF;

// The prefix code of a position's upper 6 bits, by the byte that starts
// with it: the value and the code's length.
struct prefix_entry {
    unsigned char value, length;
};
struct prefix_table {
    prefix_entry by_byte[256];
};

constexpr prefix_table make_prefix_table() {
    prefix_table t{};
    // How many of the 64 values have codes of 3, 4, ... 8 bits.
    constexpr int per_length[] = {1, 3, 8, 12, 24, 16};
    int at = 0, value = 0;
    for (int i = 0; i < 6; ++i) {
        int length = 3 + i, span = 1 << (8 - length);
        for (int n = 0; n < per_length[i]; ++n, ++value)
            for (int k = 0; k < span; ++k, ++at)
                t.by_byte[at] = {static_cast<unsigned char>(value),
                                 static_cast<unsigned char>(length)};
    }
    return t;
}
constexpr prefix_table PREFIX = make_prefix_table();

// The prefix code is looked up by the 8 bits that start with it, which
// may reach past the end of the data where the code does not: a peek.
unsigned read_position(msb_bits& r, int low_bits) {
    uint32_t ahead = r.peek(16);
    prefix_entry e = PREFIX.by_byte[ahead >> 8];
    int length = e.length + low_bits;
    r.skip(length);
    return unsigned(e.value) << low_bits | (ahead >> (16 - length) & ((1u << low_bits) - 1));
}

// One bit a step down the tree, from as many bits as one peek gives: a
// walk is as deep as the tree, which may be deeper than that. Past the end
// the zeros lead to a leaf like any bits, within the tree's depth.
int read_symbol(const lzh_tree& t, msb_bits& r) {
    int n = t.down[LZH_ROOT];
    for (;;) {
        uint32_t ahead = r.peek(msb_bits::MAX_PEEK);
        for (int taken = 1; taken <= msb_bits::MAX_PEEK; ++taken) {
            n = t.down[n + int(ahead >> (msb_bits::MAX_PEEK - taken) & 1)];
            if (n >= LZH_NODES) {
                r.skip(taken);
                return n - LZH_NODES;
            }
        }
        r.skip(msb_bits::MAX_PEEK);
    }
}

// Hangs `sub` (a node or a leaf's code) under `node`.
void attach(lzh_tree& t, int node, int sub) {
    t.down[node] = int16_t(sub);
    if (sub >= LZH_NODES) {
        t.leaf[sub - LZH_NODES] = int16_t(node);
    } else {
        t.up[sub] = int16_t(node);
        t.up[sub + 1] = int16_t(node);
    }
}

// Halves the counts, rounding up, and pairs the nodes again; a new inner
// node goes after the nodes of equal count.
void rebuild(lzh_tree& t) {
    int j = 0;
    for (int i = 0; i < LZH_NODES; ++i) {
        if (t.down[i] < LZH_NODES) continue;
        t.count[j] = uint16_t((t.count[i] + 1) / 2);
        t.down[j] = t.down[i];
        ++j;
    }
    for (int i = 0; j < LZH_NODES; i += 2, ++j) {
        uint16_t sum = uint16_t(t.count[i] + t.count[i + 1]);
        int k = j;
        while (sum < t.count[k - 1]) --k;
        std::memmove(&t.count[k + 1], &t.count[k], std::size_t(j - k) * sizeof t.count[0]);
        std::memmove(&t.down[k + 1], &t.down[k], std::size_t(j - k) * sizeof t.down[0]);
        t.count[k] = sum;
        t.down[k] = int16_t(i);
    }
    for (int i = 0; i < LZH_NODES; ++i) attach(t, i, t.down[i]);
}

// The ring of the last 2 KiB written, blanks before the first byte.
struct window_state {
    unsigned char ring[WINDOW];
    int at = FIRST_WRITE;
};

bool emit(decoded& out, window_state& w, unsigned char b, std::string& problem) {
    w.ring[w.at] = b;
    w.at = (w.at + 1) & (WINDOW - 1);
    return put_decoded(out, b, problem);
}

bool copy_match(decoded& out, window_state& w, unsigned position, int length,
                std::string& problem) {
    int from = (w.at - int(position) - 1) & (WINDOW - 1);
    for (int n = 0; n < length; ++n) {
        if (!emit(out, w, w.ring[from], problem)) return false;
        from = (from + 1) & (WINDOW - 1);
    }
    return true;
}

// The symbols up to the end symbol; false, with the reason in `problem`,
// where the stream breaks off or a match leaves the window. The reader
// gives zeros past the end, and zeros read as a symbol or a position like
// any bits: one that took a bit past the end is not in the data, so the
// reader is asked after each, before what was read is used. That also
// keeps the checksum's place inside the data.
bool decode_symbols(msb_bits& in, int low_bits, decoded& out, std::string& problem) {
    lzh_tree tree;
    lzh_start(tree);
    window_state w;
    std::memset(w.ring, ' ', sizeof w.ring);
    for (;;) {
        int symbol = read_symbol(tree, in);
        if (in.ran_out()) break;
        lzh_update(tree, symbol);
        if (symbol == LZH_END) return true;
        if (symbol < LZH_END) {
            if (!emit(out, w, static_cast<unsigned char>(symbol), problem)) return false;
            continue;
        }
        unsigned position = read_position(in, low_bits);
        if (in.ran_out()) break;
        if (position >= WINDOW) {
            problem = "match position " + std::to_string(position) + " outside the window";
            return false;
        }
        if (!copy_match(out, w, position, symbol - MATCH_BIAS, problem)) return false;
    }
    problem = "coded data ends before the end symbol";
    return false;
}

} // namespace

void lzh_start(lzh_tree& t) {
    for (int i = 0; i < LZH_SYMBOLS; ++i) {
        t.count[i] = 1;
        t.down[i] = int16_t(LZH_NODES + i);
        t.leaf[i] = int16_t(i);
    }
    for (int i = 0, j = LZH_SYMBOLS; j < LZH_NODES; i += 2, ++j) {
        t.count[j] = uint16_t(t.count[i] + t.count[i + 1]);
        attach(t, j, i);
    }
    t.count[LZH_NODES] = ABOVE_ANY_COUNT;
    t.up[LZH_ROOT] = LZH_ROOT;
}

void lzh_update(lzh_tree& t, int symbol) {
    if (t.count[LZH_ROOT] >= FULL_ROOT) rebuild(t);
    int c = t.leaf[symbol];
    for (;;) {
        uint16_t k = ++t.count[c];
        if (k > t.count[c + 1]) {
            // The root outweighs every other node, so `l` stops below it.
            int l = c + 1;
            while (k > t.count[l + 1]) ++l;
            t.count[c] = t.count[l];
            t.count[l] = k;
            int mine = t.down[c], theirs = t.down[l];
            attach(t, l, mine);
            attach(t, c, theirs);
            c = l;
        }
        if (c == LZH_ROOT) return;
        c = t.up[c];
    }
}

std::string unlzh(const unsigned char* stream, std::size_t size, int version, decoded& out) {
    out = decoded{};
    if (version != 1 && version != 2) return "no CrLZH version " + std::to_string(version);
    int low_bits = version == 1 ? 6 : 5;
    msb_bits in{stream, size};
    std::string problem;
    if (!decode_symbols(in, low_bits, out, problem)) return problem;
    std::size_t sum_at = in.next_byte();
    if (size - sum_at < 2) return "the checksum after the end symbol is missing";
    out.stored_sum = uint16_t(stream[sum_at] | stream[sum_at + 1] << 8);
    return checksum_problem(out);
}
