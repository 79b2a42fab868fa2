// CrLZH members (first bytes 76 FD): LZSS over a 2 KiB window whose
// literals, match lengths and end share one adaptive Huffman tree. The
// coded bytes come from library files, outside input: every index that
// they lead to is checked, and a stream that runs out is damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decoded.h"

// Decodes the coded data of a CrLZH member: `stream` from its first code
// (past the header's level, type and spare bytes) to the end of what the
// library holds of it; `version` 1 or 2 from the header's significant
// level (6 or 5 low position bits). "" when decoded with the stored
// checksum equal, else why not.
std::string unlzh(const unsigned char* stream, std::size_t size, int version, Decoded& out);

// The adaptive tree, open so that a writer of coded data (the tests') can
// keep the same model. 256 literals, the end, 58 match lengths.
constexpr int LZH_SYMBOLS = 315;
constexpr int LZH_END = 256;
constexpr int LZH_NODES = 2 * LZH_SYMBOLS - 1;
constexpr int LZH_ROOT = LZH_NODES - 1;

struct LzhTree {
    // Counts in node order, never decreasing; those past the root, above
    // any count, stop the search for a swap, which looks at 16 at a time.
    uint16_t count[LZH_NODES + 16];
    // An inner node's first child (the second is the next number), or
    // LZH_NODES + symbol for a leaf.
    int16_t down[LZH_NODES];
    int16_t up[LZH_NODES];
    int16_t leaf[LZH_SYMBOLS]; // the node of each symbol
    // Whether a reader's table of the tree's top follows the node's child,
    // and whether any such child has changed since the table was made.
    bool read_by_table[LZH_NODES];
    bool table_stale;
    int16_t spare; // where a leaf's would-be second link goes
};

void lzh_start(LzhTree& t);
// Counts one more `symbol`, rebuilding first where the root is full.
void lzh_update(LzhTree& t, int symbol);
