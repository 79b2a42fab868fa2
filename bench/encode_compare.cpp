// Our encoders against the programs that made the members of real
// libraries: every compressed member of the libraries of the directories
// given is decoded, encoded again by the same method, and compared with the
// stored member after the header (encode_compare.h). Per kind: how many
// members decode, how many make the round trip through our encoder and
// decoder, how many were written in a version that we write (both of
// CrLZH, the second of crunch; only those are compared), how many come out
// byte for byte the same, and the total size of our coded data over theirs;
// then the crunched members again, each encoded with the habits of the
// cruncher version that its header names.
// -v names each member that differs, with where it first differs; -d DIR
// also writes both forms of each there (LIBRARY.MEMBER.ours, .theirs), for
// a study of the difference.
//   encode_compare [-v] [-d DIR] ../shared/lbr-corpus [more directories]
#include <cstdio>
#include <cstring>
#include <fstream>

#include "encode_compare.h"

namespace {

struct tally {
    std::size_t members = 0, decode = 0, round_trips = 0, compared = 0, identical = 0;
    std::size_t ours = 0, theirs = 0;
};

struct options {
    bool verbose = false;
    std::string study; // where both forms of a member that differs go
};

void write_file(const std::string& path, const unsigned char* data, std::size_t size) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!f) std::fprintf(stderr, "encode_compare: can't write %s\n", path.c_str());
}

void count(const corpus_member& m, tally& t, const options& o, bool as_writer) {
    ++t.members;
    member_comparison c = compare_member(m, as_writer);
    t.decode += c.decodes;
    if (!c.decodes) return;
    t.round_trips += c.round_trip;
    if (!c.round_trip)
        std::printf("  round trip FAILED: %s %s\n", m.library.c_str(), m.stored.c_str());
    if (!c.compared) return;
    ++t.compared;
    t.ours += c.ours;
    t.theirs += c.theirs;
    if (c.identical) {
        ++t.identical;
        return;
    }
    if (!o.study.empty() && !as_writer) {
        std::string base = o.study + "/" + m.library + "." + m.stored;
        write_file(base + ".ours", c.encoded.data(), c.encoded.size());
        write_file(base + ".theirs", m.data(), c.stored_end);
    }
    if (o.verbose)
        std::printf("  %s%s %s %s: ours %zu, theirs %zu bytes, first difference at %zu\n",
                    kind_name(m.header.kind), as_writer ? " as its version" : "", m.library.c_str(),
                    m.stored.c_str(), c.ours, c.theirs, c.first_difference);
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
    // The last row: crunched members each as the cruncher of its header's
    // reference level wrote it, where the versions' habits differ.
    struct row {
        MemberKind kind;
        bool as_writer;
        const char* what;
        tally t;
    } rows[] = {{KIND_SQUEEZED, false, "squeezed", {}},
                {KIND_CRUNCHED, false, "crunched", {}},
                {KIND_LZH_CRUNCHED, false, "LZH-crunched", {}},
                {KIND_CRUNCHED, true, "crunched, each as its version wrote", {}}};
    for (row& r : rows)
        for (const corpus_member& m : members)
            if (r.kind == m.header.kind && encodable(m.header.kind)) count(m, r.t, o, r.as_writer);
    for (const row& r : rows) {
        const tally& t = r.t;
        if (!t.members) continue;
        std::printf("%s:\n  %zu members, %zu decode, %zu round trips; %zu in a version we write, "
                    "%zu identical; ours %zu / theirs %zu bytes = %.4f\n",
                    r.what, t.members, t.decode, t.round_trips, t.compared, t.identical, t.ours,
                    t.theirs, t.theirs ? double(t.ours) / double(t.theirs) : 0.0);
    }
    return 0;
}
