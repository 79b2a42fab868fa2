// Crunched members: LZW codes under the repeat layer that squeeze uses too.
// Version 1 numbers its strings by a hash of 4096 entries with 12-bit codes;
// version 2 hands codes out in order, 9 to 12 bits wide, and once all are in
// use lets a new string take over the code of one that was never used. The
// bytes come from library files: every code, index and length is checked.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "decoded.h"

// Decodes a crunched member's coded data: `stream` runs from the first code
// (after the header's level, type and spare bytes) to the end of what the
// library holds of the member; `version` is 1 or 2, the high nibble of the
// significant revision level. "" when decoded with the stored checksum
// equal, else why not ("code 0x5A3 not yet made", "coded data ends before
// the end code", "decodes to more than 64 MiB", or checksum_problem()'s
// words).
std::string uncrunch(const unsigned char* stream, std::size_t size, int version, Decoded& out);

namespace crunch_detail {

// A new string of version 2 once every code is in use: the n-th since the
// table filled (from 0 at each fill), and what its walk of the slot table
// found.
struct Takeover {
    unsigned count;           // new strings since the table filled, this one left out
    unsigned prefix, suffix;  // the new string
    unsigned first_slot;      // the chain's first slot (its step)
    bool took;                // whether a code was taken over
    unsigned code, slot, nth; // which code, in which slot, at which place of the chain (1 = first)
    unsigned old_prefix, old_suffix; // the string that code held
};

// uncrunch, telling `seen` of every new string after the table has filled.
std::string uncrunch_observed(const unsigned char* stream, std::size_t size, int version,
                              Decoded& out, const std::function<void(const Takeover&)>& seen);

} // namespace crunch_detail
