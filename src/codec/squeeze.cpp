// Squeezed members: a Huffman tree of at most 256 inner nodes, the codes
// least significant bit first, then a run-length expansion of the bytes
// the codes give.
#include "squeeze.h"

namespace {

constexpr int MAX_NODES = 256;
constexpr int STOP_CODE = -257;

uint16_t u16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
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

std::string unsqueeze(const unsigned char* data, std::size_t size, decoded& out) {
    out = decoded{};
    if (kind_of_member(data, size) != KIND_SQUEEZED) return "not squeezed";
    if (size < 4) return "header cut short";
    out.stored_sum = u16(data + 2);
    std::string name;
    std::size_t at = 0;
    if (!squeezed_name(data, size, name, at)) return "no end to the original name";
    if (size - at < 2) return "header cut short";
    int nodes = u16(data + at);
    at += 2;
    if (nodes > MAX_NODES) return "node count " + std::to_string(nodes) + " is more than 256";
    if (size - at < std::size_t(nodes) * 4) return "node table cut short";
    const unsigned char* table = data + at;
    at += std::size_t(nodes) * 4;
    for (int i = 0; i < nodes * 2; ++i) {
        int v = int16_t(u16(table + i * 2));
        if (v >= nodes || v < STOP_CODE)
            return "node " + std::to_string(i / 2) + " holds " + std::to_string(v) +
                   ", no node, byte or stop code";
    }

    repeat_expander rle(out);
    if (nodes > 0) {
        int node = 0, depth = 0;
        std::size_t bit = at * 8, end = size * 8;
        for (;;) {
            if (bit == end) return "coded data ends before the stop code";
            int b = data[bit / 8] >> (bit % 8) & 1;
            ++bit;
            int v = int16_t(u16(table + node * 4 + b * 2));
            if (v >= 0) {
                // A path through a tree meets every node at most once.
                if (++depth > nodes) return "the node table has a loop";
                node = v;
                continue;
            }
            if (v == STOP_CODE) break;
            if (!rle.take(static_cast<unsigned char>(-(v + 1)))) return rle.problem;
            node = 0;
            depth = 0;
        }
    }
    if (!rle.complete()) return "data ends inside a repeat";
    return checksum_problem(out);
}
