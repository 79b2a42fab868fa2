// CrLZH coded data written by a model of the format's adaptive tree built
// here from its description (the counts, the swap past lower counts only,
// the rebuild when the root is full), done the plain way and apart from
// the decoder's tree: each stream's bytes are worked out from its symbols
// and the window, so a decoder whose tree goes another way, on equal counts
// above all, decodes something else.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codec/crlzh.h"
#include "support/msb_writer.h"

namespace {

constexpr int SYMBOLS = 315, NODES = 629, ROOT = 628, END_SYMBOL = 256;

// Node n holds count[n]; an inner node's children are nodes first[n] and
// first[n] + 1, a leaf holds symbol[n] (first[n] is then -1).
struct format_tree {
    std::vector<int> count = std::vector<int>(NODES), first = std::vector<int>(NODES),
                     symbol = std::vector<int>(NODES), parent = std::vector<int>(NODES),
                     node_of = std::vector<int>(SYMBOLS);
    int rebuilds = 0;

    format_tree() {
        for (int s = 0; s < SYMBOLS; ++s) {
            count[s] = 1;
            first[s] = -1;
            symbol[s] = s;
        }
        for (int j = SYMBOLS, i = 0; j < NODES; ++j, i += 2) {
            count[j] = count[i] + count[i + 1];
            first[j] = i;
        }
        connect();
    }
    void connect() {
        for (int n = 0; n < NODES; ++n) {
            if (first[n] < 0) {
                node_of[symbol[n]] = n;
            } else {
                parent[first[n]] = n;
                parent[first[n] + 1] = n;
            }
        }
    }
    // The bits from the root down to the symbol's leaf.
    std::vector<int> path(int s) const {
        std::vector<int> bits;
        for (int n = node_of[s]; n != ROOT; n = parent[n]) bits.push_back(n - first[parent[n]]);
        std::reverse(bits.begin(), bits.end());
        return bits;
    }
    void rebuild() {
        std::vector<int> counts, firsts, symbols;
        for (int n = 0; n < NODES; ++n)
            if (first[n] < 0) {
                counts.push_back((count[n] + 1) / 2);
                firsts.push_back(-1);
                symbols.push_back(symbol[n]);
            }
        for (std::size_t i = 0; counts.size() < std::size_t(NODES); i += 2) {
            int sum = counts[i] + counts[i + 1];
            std::size_t at = counts.size();
            while (at > 0 && counts[at - 1] > sum) --at; // after equal counts
            counts.insert(counts.begin() + long(at), sum);
            firsts.insert(firsts.begin() + long(at), int(i));
            symbols.insert(symbols.begin() + long(at), -1);
        }
        ++rebuilds;
        count = counts;
        first = firsts;
        symbol = symbols;
        connect();
    }
    // Trades the subtrees at nodes a and b; the nodes' places stay.
    void swap_nodes(int a, int b) {
        std::swap(count[a], count[b]);
        std::swap(first[a], first[b]);
        std::swap(symbol[a], symbol[b]);
        connect();
    }
    void update(int s) {
        if (count[ROOT] >= 0x8000) rebuild();
        int n = node_of[s];
        for (;;) {
            ++count[n];
            if (n != ROOT && count[n] > count[n + 1]) {
                int l = n + 1;
                while (l + 1 < ROOT && count[l + 1] < count[n]) ++l;
                swap_nodes(n, l);
                n = l;
            }
            if (n == ROOT) return;
            n = parent[n];
        }
    }
};

// The prefix code of a position's upper 6 bits, by the format's list.
void put_upper(MsbWriter& w, unsigned upper) {
    if (upper == 0)
        w.put(0, 3);
    else if (upper < 4)
        w.put((0x20 + (upper - 1) * 0x10) >> 4, 4);
    else if (upper < 12)
        w.put((0x50 + (upper - 4) * 8) >> 3, 5);
    else if (upper < 24)
        w.put((0x90 + (upper - 12) * 4) >> 2, 6);
    else if (upper < 48)
        w.put((0xC0 + (upper - 24) * 2) >> 1, 7);
    else
        w.put(0xF0 + (upper - 48), 8);
}

struct lzh_stream {
    format_tree tree;
    MsbWriter w;
    int low_bits;
    std::string ring = std::string(2048, ' ');
    int at = 2048 - 60;
    std::string out;

    explicit lzh_stream(int version) : low_bits(version == 1 ? 6 : 5) {}
    void symbol(int s) {
        for (int bit : tree.path(s)) w.put(unsigned(bit), 1);
        tree.update(s);
    }
    void byte(unsigned char b) {
        symbol(b);
        ring[std::size_t(at)] = char(b);
        at = (at + 1) % 2048;
        out += char(b);
    }
    void match(int length, unsigned position) {
        symbol(length + 254);
        put_upper(w, position >> low_bits);
        w.put(position & ((1u << low_bits) - 1), low_bits);
        int from = (at - int(position) - 1 + 2048) % 2048;
        for (int n = 0; n < length; ++n) {
            char b = ring[std::size_t(from)];
            ring[std::size_t(at)] = b;
            at = (at + 1) % 2048;
            from = (from + 1) % 2048;
            out += b;
        }
    }
    std::string finish() {
        symbol(END_SYMBOL);
        unsigned sum = 0;
        for (char c : out) sum += static_cast<unsigned char>(c);
        return w.with_sum(sum & 0xFFFF);
    }
};

struct model_case {
    const char* what;
    int version;
    unsigned seed;
    int symbols;
    int letters; // literals from the first `letters` of a small alphabet, else any byte
};

TEST(CrlzhModel, StreamsOfTheFormatsTreeDecodeToTheirBytes) {
    const model_case cases[] = {
        {"a few letters, counts often equal", 1, 1, 3000, 4},
        {"a few letters, version 2", 2, 2, 3000, 4},
        {"any byte, most counts equal for long", 2, 3, 4000, 0},
        {"past the full root: the tree is rebuilt", 1, 4, 40000, 12},
        {"past the full root, version 2", 2, 5, 40000, 0},
    };
    for (const model_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 random(c.seed);
        lzh_stream s(c.version);
        for (int i = 0; i < c.symbols; ++i) {
            if (random() % 4 == 0) {
                s.match(3 + int(random() % 58), unsigned(random() % 2048));
            } else {
                unsigned b = c.letters ? unsigned('a' + random() % unsigned(c.letters))
                                       : unsigned(random() % 256);
                s.byte(static_cast<unsigned char>(b));
            }
        }
        std::string coded = s.finish();
        Decoded out;
        EXPECT_EQ(unlzh(reinterpret_cast<const unsigned char*>(coded.data()), coded.size(),
                        c.version, out),
                  "");
        EXPECT_EQ(out.bytes.size(), s.out.size());
        EXPECT_TRUE(std::string(out.bytes.begin(), out.bytes.end()) == s.out);
        // The root reaches 0x8000 after 32768 - 315 symbols.
        EXPECT_EQ(s.tree.rebuilds > 0, c.symbols > 32768);
    }
}

} // namespace
