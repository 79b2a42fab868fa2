// CrLZH decoding. The tree is the hot part: each symbol walks it bit by bit
// and then moves its leaf up past the nodes that it now outweighs.
#include "crlzh.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "msb_bits.h"

namespace {

constexpr int WINDOW = 2048;
constexpr int MATCH_BIAS = 254; // symbol 257 copies 3 bytes
constexpr std::size_t MAX_MATCH = 60;
constexpr unsigned FULL_ROOT = 0x8000;
constexpr uint16_t ABOVE_ANY_COUNT = 0xFFFF;

// The prefix code of a position's upper 6 bits, by the byte that starts
// with it: the value and the code's length.
struct PrefixEntry {
    unsigned char value, length;
};
struct PrefixTable {
    PrefixEntry by_byte[256];
};

constexpr PrefixTable make_prefix_table() {
    PrefixTable t{};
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
constexpr PrefixTable PREFIX = make_prefix_table();

// The prefix code is looked up by the 8 bits that start with it, which
// may reach past the end of the data where the code does not: a peek.
unsigned read_position(MsbBits& r, int low_bits) {
    uint32_t ahead = r.peek(16);
    PrefixEntry e = PREFIX.by_byte[ahead >> 8];
    int length = e.length + low_bits;
    r.skip(length);
    return unsigned(e.value) << low_bits | (ahead >> (16 - length) & ((1u << low_bits) - 1));
}

// The nodes that a symbol's code passes, from the root's child to its
// leaf: the count goes up along them. No path is longer than the tree
// has inner nodes.
struct Path {
    int16_t node[LZH_SYMBOLS];
    int length = 0;
};

// The walks of the tree's top levels by the code's first bits: most swaps
// are further down, so the table is made again for few symbols.
constexpr int TOP_BITS = 4;
struct top_walk {
    int16_t node[TOP_BITS]; // the nodes passed
    int length;             // their number, the bits taken
    int down;               // the last one's child: a leaf, or a node
};
struct TopTable {
    top_walk by_bits[1 << TOP_BITS];
    int16_t read[1 << (TOP_BITS + 1)]; // the nodes whose child it follows
    int read_count = 0;
};

void note_read(LzhTree& t, TopTable& top, int node) {
    if (t.read_by_table[node]) return;
    t.read_by_table[node] = true;
    top.read[top.read_count++] = int16_t(node);
}

void make_top(LzhTree& t, TopTable& top) {
    for (int i = 0; i < top.read_count; ++i) t.read_by_table[top.read[i]] = false;
    top.read_count = 0;
    note_read(t, top, LZH_ROOT);
    for (unsigned bits = 0; bits < 1u << TOP_BITS; ++bits) {
        top_walk& w = top.by_bits[bits];
        int n = t.down[LZH_ROOT];
        w.length = 0;
        do {
            int node = n + int(bits >> (TOP_BITS - 1 - w.length) & 1);
            w.node[w.length++] = int16_t(node);
            note_read(t, top, node);
            n = t.down[node];
        } while (n < LZH_NODES && w.length < TOP_BITS);
        w.down = n;
    }
    t.table_stale = false;
}

// One bit a step down the tree from `n`, a node's first child, from as
// many bits as one peek gives: a walk is as deep as the tree, which may be
// deeper than that. Past the end the zeros lead to a leaf like any bits,
// within the tree's depth.
int walk_on(const LzhTree& t, int n, MsbBits& r, Path& p) {
    for (;;) {
        uint32_t ahead = r.peek(MsbBits::MAX_PEEK);
        for (int taken = 1; taken <= MsbBits::MAX_PEEK; ++taken) {
            int node = n + int(ahead >> (MsbBits::MAX_PEEK - taken) & 1);
            p.node[p.length++] = int16_t(node);
            n = t.down[node];
            if (n >= LZH_NODES) {
                r.skip(taken);
                return n - LZH_NODES;
            }
        }
        r.skip(MsbBits::MAX_PEEK);
    }
}

// The top levels by the table, the rest bit by bit; the table's bits past
// the end are zeros as a walk's are.
int read_symbol(const LzhTree& t, const TopTable& top, MsbBits& r, Path& p) {
    const top_walk& w = top.by_bits[r.peek(TOP_BITS)];
    std::memcpy(p.node, w.node, sizeof w.node);
    p.length = w.length;
    r.skip(w.length);
    if (w.down >= LZH_NODES) return w.down - LZH_NODES;
    return walk_on(t, w.down, r, p);
}

// Hangs `sub` (a node or a leaf's code) under `node`. Whether `sub` is a
// leaf is as likely as not, so a choice of where to write in place of a
// branch: a leaf has one link to its node, an inner node's children two.
void attach(LzhTree& t, int node, int sub) {
    t.down[node] = int16_t(sub);
    t.table_stale |= t.read_by_table[node];
    bool leaf = sub >= LZH_NODES;
    int16_t* first = leaf ? &t.leaf[sub - LZH_NODES] : &t.up[sub];
    int16_t* second = leaf ? &t.spare : &t.up[sub + 1];
    *first = int16_t(node);
    *second = int16_t(node);
}

// Halves the counts, rounding up, and pairs the nodes again; a new inner
// node goes after the nodes of equal count.
void rebuild(LzhTree& t) {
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

// The last node from `from` on whose count is below `k`, `from`'s being
// so; counts never decrease in node order, so those from `from` to it are
// all k - 1. Runs of equal counts are often long: 16 counts are compared at
// once, without a branch on each.
#if defined(__SSE2__)
int last_below(const LzhTree& t, int from, uint16_t k) {
    const __m128i run = _mm_set1_epi16(static_cast<short>(k - 1));
    for (int at = from;; at += 16) {
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.count + at));
        __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.count + at + 8));
        unsigned in_run = unsigned(_mm_movemask_epi8(
            _mm_packs_epi16(_mm_cmpeq_epi16(low, run), _mm_cmpeq_epi16(high, run))));
        if (in_run != 0xFFFF) return at + std::countr_one(in_run) - 1;
    }
}
#else
int last_below(const LzhTree& t, int from, uint16_t k) {
    for (int at = from;; at += 16) {
        int below = 0;
        for (int i = 0; i < 16; ++i) below += t.count[at + i] < k;
        if (below < 16) return at + below - 1;
    }
}
#endif

// Swaps node `c`, whose count is now `k`, with the last node whose count
// is still below it, subtrees and all; where `c`'s count went.
int move_up(LzhTree& t, int c, uint16_t k) {
    // The root outweighs every other node, so `l` stops below it.
    int l = last_below(t, c + 1, k);
    t.count[c] = t.count[l];
    t.count[l] = k;
    int mine = t.down[c], theirs = t.down[l];
    attach(t, l, mine);
    attach(t, c, theirs);
    return l;
}

// Counts one more of the node `c` and of every node above it, moving each
// past the nodes that it now outweighs.
void count_up(LzhTree& t, int c) {
    for (;;) {
        uint16_t k = ++t.count[c];
        if (k > t.count[c + 1]) c = move_up(t, c, k);
        if (c == LZH_ROOT) return;
        c = t.up[c];
    }
}

// The same along the path that the symbol's code took, which holds while
// no node moves: the nodes' counts go up without a walk from each node to
// the one above it.
void count_along(LzhTree& t, const Path& p) {
    for (int i = p.length; i-- > 0;) {
        int c = p.node[i];
        uint16_t k = ++t.count[c];
        if (k > t.count[c + 1]) {
            c = move_up(t, c, k);
            return count_up(t, t.up[c]);
        }
    }
    ++t.count[LZH_ROOT];
}

// The file is the window: a match reaches back into it, and where it
// reaches before the first byte it meets the blanks that the window holds
// at the start. Bytes go into a buffer grown ahead of them, cut to the
// file and summed once at the end.
struct FileWriter {
    Decoded& out;
    std::size_t written = 0;

    explicit FileWriter(Decoded& into) : out(into) {}
    ~FileWriter() {
        out.bytes.resize(written);
        out.sum = sum_of(out.bytes.data(), written);
    }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Room for `count` more bytes, or for as many as the bound leaves
    // (false, the reason in `problem`).
    bool room(std::size_t& count, std::string& problem) {
        if (written + count <= out.bytes.size()) return true;
        if (!within_decode_limit(written + count, problem)) {
            count = DECODE_LIMIT - written;
            out.bytes.resize(DECODE_LIMIT);
            return false;
        }
        out.bytes.resize(std::min(
            DECODE_LIMIT,
            std::max({written + count + MAX_MATCH, out.bytes.size() * 2, std::size_t(1) << 12})));
        return true;
    }
};

bool put_literal(FileWriter& w, unsigned char b, std::string& problem) {
    std::size_t count = 1;
    bool fits = w.room(count, problem);
    if (count) w.out.bytes[w.written++] = b;
    return fits;
}

// From the front: source and destination may overlap, so eight bytes a
// step only where the source is at least eight bytes back and the buffer
// has room for the last step's overshoot, which later bytes overwrite.
bool copy_match(FileWriter& w, unsigned position, int length, std::string& problem) {
    std::size_t count = std::size_t(length);
    bool fits = w.room(count, problem);
    unsigned char* file = w.out.bytes.data();
    std::size_t back = std::size_t(position) + 1, to = w.written;
    if (back >= 8 && back <= to && to + count + 8 <= w.out.bytes.size()) {
        for (std::size_t i = 0; i < count; i += 8)
            std::memcpy(file + to + i, file + to + i - back, 8);
    } else if (back <= to) {
        for (std::size_t i = 0; i < count; ++i) file[to + i] = file[to + i - back];
    } else {
        for (std::size_t i = 0; i < count; ++i)
            file[to + i] = to + i >= back ? file[to + i - back] : ' ';
    }
    w.written += count;
    return fits;
}

// The symbols up to the end symbol; false, with the reason in `problem`,
// where the stream breaks off or a match leaves the window. The reader
// gives zeros past the end, and zeros read as a symbol or a position like
// any bits: one that took a bit past the end is not in the data, so the
// reader is asked after each, before what was read is used. That also
// keeps the checksum's place inside the data.
bool decode_symbols(MsbBits& in, int low_bits, Decoded& out, std::string& problem) {
    LzhTree tree;
    lzh_start(tree);
    FileWriter w(out);
    TopTable top;
    Path p;
    for (;;) {
        if (tree.table_stale) make_top(tree, top);
        int symbol = read_symbol(tree, top, in, p);
        if (in.ran_out()) break;
        if (tree.count[LZH_ROOT] >= FULL_ROOT)
            lzh_update(tree, symbol);
        else
            count_along(tree, p);
        if (symbol == LZH_END) return true;
        if (symbol < LZH_END) {
            if (!put_literal(w, static_cast<unsigned char>(symbol), problem)) return false;
            continue;
        }
        unsigned position = read_position(in, low_bits);
        if (in.ran_out()) break;
        if (position >= WINDOW) {
            problem = "match position " + std::to_string(position) + " outside the window";
            return false;
        }
        if (!copy_match(w, position, symbol - MATCH_BIAS, problem)) return false;
    }
    problem = "coded data ends before the end symbol";
    return false;
}

} // namespace

void lzh_start(LzhTree& t) {
    std::fill(std::begin(t.read_by_table), std::end(t.read_by_table), false);
    t.table_stale = true;
    for (int i = 0; i < LZH_SYMBOLS; ++i) {
        t.count[i] = 1;
        t.down[i] = int16_t(LZH_NODES + i);
        t.leaf[i] = int16_t(i);
    }
    for (int i = 0, j = LZH_SYMBOLS; j < LZH_NODES; i += 2, ++j) {
        t.count[j] = uint16_t(t.count[i] + t.count[i + 1]);
        attach(t, j, i);
    }
    std::fill(std::begin(t.count) + LZH_NODES, std::end(t.count), ABOVE_ANY_COUNT);
    t.up[LZH_ROOT] = LZH_ROOT;
}

void lzh_update(LzhTree& t, int symbol) {
    if (t.count[LZH_ROOT] >= FULL_ROOT) rebuild(t);
    count_up(t, t.leaf[symbol]);
}

std::string unlzh(const unsigned char* stream, std::size_t size, int version, Decoded& out) {
    out = Decoded{};
    if (version != 1 && version != 2) return "no CrLZH version " + std::to_string(version);
    int low_bits = version == 1 ? 6 : 5;
    MsbBits in{stream, size};
    std::string problem;
    if (!decode_symbols(in, low_bits, out, problem)) return problem;
    std::size_t sum_at = in.next_byte();
    if (size - sum_at < 2) return "the checksum after the end symbol is missing";
    out.stored_sum = uint16_t(stream[sum_at] | stream[sum_at + 1] << 8);
    return checksum_problem(out);
}
