// Our encoders against the programs that made the members of real
// libraries: every compressed member of the libraries of the directories
// given is decoded, encoded again by the same method, and compared with the
// stored member after the header. Per kind: how many members decode, how
// many were written in a version that we write (both of CrLZH, the second
// of crunch; only those are compared), how many come out byte for byte the
// same, and the total size of our coded data over theirs. Every member's bytes also make the round
// trip through our encoder and decoder. -v names each member that differs,
// with where it first differs; -d DIR also writes both forms of each there
// (LIBRARY.MEMBER.ours, .theirs), for a study of the difference.
//   encode_compare [-v] [-d DIR] ../shared/lbr-corpus [more directories]
#include <cstdio>
#include <cstring>
#include <fstream>

#include "codec/encode.h"
#include "corpus_members.h"

namespace {

struct tally {
    std::size_t members = 0, decode = 0, compared = 0, identical = 0, round_trips = 0;
    std::size_t ours = 0, theirs = 0;
};

// Where the stored coded data ends: the shortest part of the member that
// decodes (a decoder needs every code, and the checksum where the kind has
// one, and nothing after them).
std::size_t stored_end(const corpus_member& m) {
    std::size_t low = m.header.data_start, high = m.bytes.size();
    while (low < high) {
        std::size_t mid = low + (high - low) / 2;
        decoded out;
        if (decode_member(m.data(), mid, m.header, out).empty())
            high = mid;
        else
            low = mid + 1;
    }
    return high;
}

struct options {
    bool verbose = false;
    std::string study; // where both forms of a member that differs go
};

void write_file(const std::string& path, const unsigned char* data, std::size_t size) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!f) std::fprintf(stderr, "encode_compare: can't write %s\n", path.c_str());
}

// Ours in the member's version, where we write that version.
std::vector<unsigned char> encoded(const corpus_member& m, const decoded& in) {
    if (m.header.kind == KIND_LZH_CRUNCHED)
        return encode_detail::lzh_member_of_version(m.header.name, in.bytes.data(), in.bytes.size(),
                                                    m.header.version);
    return encode_member(m.header.kind, m.header.name, in.bytes.data(), in.bytes.size());
}

void compare(const corpus_member& m, const decoded& in, tally& t, const options& o) {
    std::vector<unsigned char> ours = encoded(m, in);
    member_header h;
    decoded back;
    if (read_member_header(ours.data(), ours.size(), h) &&
        decode_member(ours.data(), ours.size(), h, back).empty() && back.bytes == in.bytes)
        ++t.round_trips;
    else
        std::printf("  round trip FAILED: %s %s\n", m.library.c_str(), m.stored.c_str());
    if (h.version != m.header.version) return;
    ++t.compared;
    std::size_t end = stored_end(m);
    std::size_t theirs = end - m.header.data_start, mine = ours.size() - h.data_start;
    t.theirs += theirs;
    t.ours += mine;
    const unsigned char* a = ours.data() + h.data_start;
    const unsigned char* b = m.data() + m.header.data_start;
    std::size_t common = std::min(theirs, mine), at = 0;
    while (at < common && a[at] == b[at]) ++at;
    if (at == common && theirs == mine) {
        ++t.identical;
        return;
    }
    if (!o.study.empty()) {
        std::string base = o.study + "/" + m.library + "." + m.stored;
        write_file(base + ".ours", ours.data(), ours.size());
        write_file(base + ".theirs", m.data(), end);
    }
    if (o.verbose)
        std::printf("  %-12s %s %s: ours %zu, theirs %zu bytes, first difference at %zu\n",
                    kind_name(m.header.kind), m.library.c_str(), m.stored.c_str(), mine, theirs,
                    at);
}

} // namespace

int main(int argc, char** argv) {
    options o;
    std::vector<corpus_member> members;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0) {
            o.verbose = true;
            continue;
        }
        if (std::strcmp(argv[i], "-d") == 0 && i + 1 < argc) {
            o.study = argv[++i];
            continue;
        }
        std::vector<corpus_member> more = corpus_members(argv[i], "");
        members.insert(members.end(), more.begin(), more.end());
    }
    if (members.empty()) {
        std::fprintf(stderr, "usage: encode_compare [-v] [-d DIR] LIBRARY_DIR...\n");
        return 2;
    }
    const member_kind kinds[] = {KIND_SQUEEZED, KIND_CRUNCHED, KIND_LZH_CRUNCHED};
    tally tallies[std::size(kinds)];
    for (const corpus_member& m : members) {
        std::size_t k = 0;
        while (k < std::size(kinds) && kinds[k] != m.header.kind) ++k;
        if (k == std::size(kinds) || !encodable(m.header.kind)) continue;
        ++tallies[k].members;
        decoded in;
        if (!decode_member(m.data(), m.bytes.size(), m.header, in).empty()) continue;
        ++tallies[k].decode;
        compare(m, in, tallies[k], o);
    }
    for (std::size_t k = 0; k < std::size(kinds); ++k) {
        const tally& t = tallies[k];
        if (!t.members) continue;
        std::printf(
            "%-12s %4zu members, %4zu decode, %4zu round trips; %4zu in a version we write, "
            "%4zu identical; ours %zu / theirs %zu bytes = %.4f\n",
            kind_name(kinds[k]), t.members, t.decode, t.round_trips, t.compared, t.identical,
            t.ours, t.theirs, t.theirs ? double(t.ours) / double(t.theirs) : 0.0);
    }
    return 0;
}
