// Squeezing: the repeat layer, then one Huffman code per byte value and
// one for the end, from the counts of the whole packed file. The tree is
// built from a heap ordered by weight and then by depth, so that of two
// equal weights the shallower tree joins first. The counts are scaled to
// sum within 16 bits first, and a tree deeper than 16 is built again from
// counts scaled within half as much, as the squeezers of the time did, so
// that no code is longer than 16 bits.
#include <algorithm>
#include <array>
#include <cstdint>

#include "encode.h"
#include "encoded.h"

namespace {

constexpr int VALUES = 257; // the 256 bytes and the end
constexpr int END = 256;
constexpr int MOST_NODES = 2 * VALUES - 1;
constexpr int LONGEST_CODE = 16;
constexpr unsigned FIRST_CEILING = 65535;

struct Tree {
    std::array<unsigned, MOST_NODES> weight{};
    std::array<int, MOST_NODES> depth{};
    std::array<int, MOST_NODES> zero{}, one{}; // an inner node's children
    int root = 0;
};

// The heap's order: the lighter first, of equal weights the shallower.
bool after(const Tree& t, int a, int b) {
    return t.weight[a] > t.weight[b] || (t.weight[a] == t.weight[b] && t.depth[a] > t.depth[b]);
}

struct Heap {
    std::array<int, VALUES + 1> at{}; // from 1
    int size = 0;

    void sift_down(const Tree& t, int top) {
        int k = at[top];
        for (int i; (i = 2 * top) <= size; top = i) {
            if (i < size && after(t, at[i], at[i + 1])) ++i;
            if (!after(t, k, at[i])) break;
            at[top] = at[i];
        }
        at[top] = k;
    }
};

// The tree of the counts: its depth is the longest code.
Tree build(const std::array<unsigned, VALUES>& counts) {
    Tree t;
    Heap h;
    for (int v = 0; v < VALUES; ++v) {
        t.weight[v] = counts[v];
        if (counts[v]) h.at[++h.size] = v;
    }
    for (int i = h.size / 2; i > 0; --i) h.sift_down(t, i);
    int next = VALUES;
    t.root = h.at[1];
    while (h.size > 1) {
        int first = h.at[1];
        h.at[1] = h.at[h.size--];
        h.sift_down(t, 1);
        int second = h.at[1];
        t.weight[next] = t.weight[first] + t.weight[second];
        t.depth[next] = 1 + std::max(t.depth[first], t.depth[second]);
        t.zero[next] = first;
        t.one[next] = second;
        h.at[1] = next;
        h.sift_down(t, 1);
        t.root = next++;
    }
    return t;
}

// Counts whose sum is within `ceiling`: each divided by one more than the
// times the ceiling goes into the sum, rounding down, but none that was not
// zero made zero.
void scale(std::array<unsigned, VALUES>& counts, unsigned ceiling) {
    unsigned long long sum = 0;
    for (unsigned c : counts) sum += c;
    unsigned long long divisor = sum / ceiling + 1;
    for (unsigned& c : counts)
        if (c) c = std::max(1u, unsigned(c / divisor));
}

Tree code_tree(const PackedBytes& packed) {
    std::array<unsigned, VALUES> counts{};
    for (unsigned char b : packed) ++counts[b];
    counts[END] = 1;
    for (unsigned ceiling = FIRST_CEILING;; ceiling /= 2) {
        std::array<unsigned, VALUES> scaled = counts;
        scale(scaled, ceiling);
        Tree t = build(scaled);
        if (t.depth[t.root] <= LONGEST_CODE) return t;
    }
}

struct Code {
    uint32_t bits = 0; // the first bit in bit 0
    int length = 0;
};

void assign(const Tree& t, int node, Code c, std::array<Code, VALUES>& codes) {
    if (node < VALUES) {
        codes[node] = c;
        return;
    }
    assign(t, t.zero[node], Code{c.bits, c.length + 1}, codes);
    assign(t, t.one[node], Code{c.bits | 1u << c.length, c.length + 1}, codes);
}

// The node table: the root first, then the inner nodes from the last made
// down; a child is a node's place in the table, or -(value + 1) for a leaf.
void put_table(std::vector<unsigned char>& out, const Tree& t) {
    int inner = t.root - VALUES + 1;
    put_u16(out, unsigned(inner));
    auto entry = [&](int child) { return child < VALUES ? -(child + 1) : t.root - child; };
    for (int node = t.root; node >= VALUES; --node) {
        put_u16(out, unsigned(entry(t.zero[node])) & 0xFFFF);
        put_u16(out, unsigned(entry(t.one[node])) & 0xFFFF);
    }
}

} // namespace

std::vector<unsigned char> squeeze_member(std::string_view name, const unsigned char* data,
                                          std::size_t size) {
    std::vector<unsigned char> out{0x76, 0xFF};
    put_u16(out, byte_sum(data, size));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    PackedBytes packed = repeat_pack(data, size, false);
    if (packed.size == 0) {
        // No codes at all: a node count of 0 is the empty file.
        put_u16(out, 0);
        return out;
    }
    Tree t = code_tree(packed);
    put_table(out, t);
    std::array<Code, VALUES> codes{};
    assign(t, t.root, Code{}, codes);
    LsbWriter bits{out};
    for (unsigned char b : packed) bits.put(codes[b].bits, codes[b].length);
    bits.put(codes[END].bits, codes[END].length);
    bits.flush();
    return out;
}
