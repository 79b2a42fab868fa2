// One compressed member of a real library against our encoder: its bytes
// decoded, encoded again by the same method (in its version, where we write
// that version), and the two coded streams compared after their headers.
// bench/encode_compare prints the totals; the tests hold them to account.
#pragma once

#include <vector>

#include "codec/encode.h"
#include "corpus_members.h"

struct member_comparison {
    bool decodes = false;             // the stored member decodes with its checksum
    bool round_trip = false;          // ours decodes to the same bytes
    bool compared = false;            // the member is of a version that we write
    bool identical = false;           // the coded data is the same byte for byte
    std::size_t ours = 0, theirs = 0; // the coded data's sizes, header left out
    std::size_t first_difference = 0;
    std::size_t stored_end = 0; // where the stored coded data ends
    std::vector<unsigned char> encoded;
};

// Where the stored coded data ends: the shortest part of the member that
// decodes (a decoder needs every code, and the checksum where the kind has
// one, and nothing after them).
inline std::size_t stored_end(const corpus_member& m) {
    std::size_t low = m.header.data_start, high = m.bytes.size();
    while (low < high) {
        std::size_t mid = low + (high - low) / 2;
        Decoded out;
        if (decode_member(m.data(), mid, m.header, out).empty())
            high = mid;
        else
            low = mid + 1;
    }
    return high;
}

// The reference level in a crunched member's header.
inline unsigned char reference_level(const corpus_member& m) {
    return static_cast<unsigned char>(m.bytes[m.header.data_start - 4]);
}

// Ours in the member's version, where we write that version; a crunched
// member as we write it, or with `as_writer` as the cruncher of its
// reference level wrote it.
inline std::vector<unsigned char> encoded_again(const corpus_member& m, const Decoded& in,
                                                bool as_writer) {
    const unsigned char* bytes = in.bytes.data();
    if (m.header.kind == KIND_LZH_CRUNCHED)
        return encode_detail::lzh_member_of_version(m.header.name, bytes, in.bytes.size(),
                                                    m.header.version);
    if (m.header.kind == KIND_CRUNCHED && as_writer)
        return encode_detail::crunch_member_as(m.header.name, bytes, in.bytes.size(),
                                               reference_level(m));
    return encode_member(m.header.kind, m.header.name, bytes, in.bytes.size());
}

inline member_comparison compare_member(const corpus_member& m, bool as_writer = false) {
    member_comparison c;
    Decoded in;
    if (!decode_member(m.data(), m.bytes.size(), m.header, in).empty()) return c;
    c.decodes = true;
    c.encoded = encoded_again(m, in, as_writer);
    MemberHeader h;
    Decoded back;
    c.round_trip = read_member_header(c.encoded.data(), c.encoded.size(), h) &&
                   decode_member(c.encoded.data(), c.encoded.size(), h, back).empty() &&
                   back.bytes == in.bytes;
    if (!c.round_trip || h.version != m.header.version) return c;
    c.compared = true;
    c.stored_end = stored_end(m);
    c.theirs = c.stored_end - m.header.data_start;
    c.ours = c.encoded.size() - h.data_start;
    const unsigned char* a = c.encoded.data() + h.data_start;
    const unsigned char* b = m.data() + m.header.data_start;
    std::size_t common = std::min(c.theirs, c.ours);
    while (c.first_difference < common && a[c.first_difference] == b[c.first_difference])
        ++c.first_difference;
    c.identical = c.first_difference == common && c.theirs == c.ours;
    return c;
}
