// CrLZH version 2 encoding: LZSS over a 2 KiB ring whose strings of the
// last 1988 positions are kept in binary search trees, one per first byte,
// each string compared over the longest match (60 bytes); a match shorter
// than 3 is a literal. The search down the tree gives the longest match,
// of equal lengths the nearest seen on the way, and a string equal over
// all 60 bytes takes the place of the older one in the tree. The symbols
// share the decoder's adaptive tree (crlzh.h); positions are 11 bits, the
// upper 6 by their fixed prefix code.
#include <array>
#include <cstdint>
#include <memory>

#include "crlzh.h"
#include "encode.h"
#include "encoded.h"

namespace {

constexpr int WINDOW = 2048;
constexpr int LONGEST = 60;
constexpr int SHORTEST = 3;
constexpr int MATCH_BIAS = 254; // symbol 257 is a match of 3
constexpr int NIL = WINDOW;
// The roots of the trees, one per first byte, follow the ring's positions.
constexpr int ROOTS = WINDOW + 1;

struct PositionCode {
    unsigned char code, length;
};

// The codes of a position's upper 6 bits, in the order of crlzh.cpp's
// table: 1 of 3 bits, 3 of 4, 8 of 5, 12 of 6, 24 of 7, 16 of 8.
constexpr std::array<PositionCode, 64> make_position_codes() {
    std::array<PositionCode, 64> codes{};
    constexpr int per_length[] = {1, 3, 8, 12, 24, 16};
    int at = 0, value = 0;
    for (int i = 0; i < 6; ++i) {
        int length = 3 + i;
        for (int n = 0; n < per_length[i]; ++n, ++value) {
            codes[value] = {static_cast<unsigned char>(at >> (8 - length)),
                            static_cast<unsigned char>(length)};
            at += 1 << (8 - length);
        }
    }
    return codes;
}
constexpr std::array<PositionCode, 64> POSITION_CODES = make_position_codes();

struct Finder {
    // The ring, and its first LONGEST - 1 bytes again after it, so that a
    // comparison never wraps.
    unsigned char text[WINDOW + LONGEST - 1] = {};
    int left[WINDOW + 1], right[WINDOW + 1 + 256], parent[WINDOW + 1];
    int match_length = 0, match_position = 0;

    Finder() {
        for (int i = ROOTS; i < ROOTS + 256; ++i) right[i] = NIL;
        for (int i = 0; i < WINDOW; ++i) parent[i] = NIL;
    }

    void put(int at, unsigned char b) {
        text[at] = b;
        if (at < LONGEST - 1) text[at + WINDOW] = b;
    }

    // Hangs the string at `r` in its tree, finding the longest match
    // among the strings met on the way.
    void insert(int r) {
        const unsigned char* key = &text[r];
        int p = ROOTS + key[0];
        int cmp = 1;
        right[r] = left[r] = NIL;
        match_length = 0;
        for (;;) {
            int& next = cmp >= 0 ? right[p] : left[p];
            if (next == NIL) {
                next = r;
                parent[r] = p;
                return;
            }
            p = next;
            int i = 1;
            for (; i < LONGEST; ++i)
                if ((cmp = key[i] - text[p + i]) != 0) break;
            if (i < SHORTEST) continue;
            int position = ((r - p) & (WINDOW - 1)) - 1;
            if (i > match_length) {
                match_position = position;
                match_length = i;
                if (i >= LONGEST) break;
            } else if (i == match_length && position < match_position) {
                match_position = position;
            }
        }
        // Equal over the whole length: the new string takes p's place.
        parent[r] = parent[p];
        left[r] = left[p];
        right[r] = right[p];
        parent[left[p]] = r;
        parent[right[p]] = r;
        if (right[parent[p]] == p)
            right[parent[p]] = r;
        else
            left[parent[p]] = r;
        parent[p] = NIL;
    }

    void remove(int p) {
        if (parent[p] == NIL) return;
        int q;
        if (right[p] == NIL) {
            q = left[p];
        } else if (left[p] == NIL) {
            q = right[p];
        } else {
            q = left[p];
            if (right[q] != NIL) {
                do q = right[q];
                while (right[q] != NIL);
                right[parent[q]] = left[q];
                parent[left[q]] = parent[q];
                left[q] = left[p];
                parent[left[p]] = q;
            }
            right[q] = right[p];
            parent[right[p]] = q;
        }
        parent[q] = parent[p];
        if (right[parent[p]] == p)
            right[parent[p]] = q;
        else
            left[parent[p]] = q;
        parent[p] = NIL;
    }
};

struct SymbolWriter {
    MsbWriter& bits;
    int low_bits; // of a position: 5 in version 2, 6 in version 1
    LzhTree tree;

    // The symbol's path from the root, then one more of it counted.
    void put(int symbol) {
        unsigned char path[LZH_NODES];
        int depth = 0;
        for (int n = tree.leaf[symbol]; n != LZH_ROOT; n = tree.up[n])
            path[depth++] = static_cast<unsigned char>(n - tree.down[tree.up[n]]);
        while (depth > 0) bits.put(path[--depth], 1);
        lzh_update(tree, symbol);
    }

    void put_position(int position) {
        PositionCode c = POSITION_CODES[position >> low_bits];
        bits.put(c.code, c.length);
        bits.put(unsigned(position) & ((1u << low_bits) - 1), low_bits);
    }
};

} // namespace

std::vector<unsigned char> lzh_member(std::string_view name, const unsigned char* data,
                                      std::size_t size) {
    return encode_detail::lzh_member_of_version(name, data, size, 2);
}

std::vector<unsigned char> encode_detail::lzh_member_of_version(std::string_view name,
                                                                const unsigned char* data,
                                                                std::size_t size, int version) {
    std::vector<unsigned char> out;
    unsigned char level = version == 1 ? 0x10 : 0x20;
    put_crunched_header(out, 0xFD, name, level, level);
    MsbWriter bits{out};
    SymbolWriter symbols{bits, version == 1 ? 6 : 5, {}};
    lzh_start(symbols.tree);
    auto f = std::make_unique<Finder>();
    int s = 0, r = WINDOW - LONGEST;
    for (int i = 0; i < r; ++i) f->put(i, ' ');
    std::size_t next = 0;
    int length = 0;
    while (length < LONGEST && next < size) f->put(r + length++, data[next++]);
    if (length > 0) {
        // The blanks before the first byte may be matched, as far back as
        // the longest match reaches.
        for (int i = 1; i <= LONGEST; ++i) f->insert(r - i);
        f->insert(r);
    }
    while (length > 0) {
        int match = std::min(f->match_length, length);
        if (match < SHORTEST) {
            match = 1;
            symbols.put(f->text[r]);
        } else {
            symbols.put(MATCH_BIAS + match);
            symbols.put_position(f->match_position);
        }
        for (int i = 0; i < match; ++i) {
            f->remove(s);
            if (next < size)
                f->put(s, data[next++]);
            else
                --length;
            s = (s + 1) & (WINDOW - 1);
            r = (r + 1) & (WINDOW - 1);
            if (length > 0) f->insert(r);
        }
    }
    symbols.put(LZH_END);
    bits.flush();
    put_u16(out, byte_sum(data, size));
    return out;
}
