// A decoder's speed: every member of one compressed kind in the libraries of
// a directory, decoded over and over until a second has passed, in decoded
// bytes per second (the fastest round). With a third argument, the decoded
// bytes of the members that decode are written there, one after the other,
// for bench/decode_speed.sh to time a general LZW decoder on the same bytes.
//   decode_speed ../shared/lbr-corpus squeezed|crunched|LZH-crunched [decoded.bin]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/compressed.h"

namespace {

struct member {
    std::string bytes;
    member_header header;
};

unsigned u16(const std::string& s, std::size_t at) {
    return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

const unsigned char* bytes_of(const member& m) {
    return reinterpret_cast<const unsigned char*>(m.bytes.data());
}

void add_members(const std::string& lib, const std::string& kind, std::vector<member>& out) {
    if (lib.size() < 32) return;
    std::size_t entries = std::size_t(u16(lib, 14)) * 4;
    for (std::size_t e = 1; e < entries && (e + 1) * 32 <= lib.size(); ++e) {
        std::size_t at = e * 32;
        if (lib[at] != 0) continue;
        std::size_t from = std::size_t(u16(lib, at + 12)) * 128;
        std::size_t to = std::min(lib.size(), from + std::size_t(u16(lib, at + 14)) * 128);
        if (from >= to) continue;
        member m{lib.substr(from, to - from), {}};
        if (read_member_header(bytes_of(m), m.bytes.size(), m.header) &&
            kind_name(m.header.kind) == kind)
            out.push_back(std::move(m));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: decode_speed LIBRARY_DIR KIND [DECODED_OUT]\n");
        return 2;
    }
    std::string kind = argv[2];
    std::vector<std::string> paths;
    for (const auto& f : std::filesystem::directory_iterator(argv[1])) {
        std::string ext = f.path().extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".lbr") paths.push_back(f.path().string());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<member> members;
    for (const std::string& p : paths) {
        std::ifstream f(p, std::ios::binary);
        add_members(std::string(std::istreambuf_iterator<char>(f), {}), kind, members);
    }

    std::size_t decoded_bytes = 0, ok = 0;
    std::string all;
    for (const member& m : members) {
        decoded out;
        std::string why = decode_member(bytes_of(m), m.bytes.size(), m.header, out);
        decoded_bytes += out.bytes.size();
        if (why.empty()) {
            ++ok;
            all.append(out.bytes.begin(), out.bytes.end());
        }
    }
    // The fastest of the rounds of a second: other work on the machine
    // only ever slows a round.
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    double best = 1e9, seconds = 0;
    int rounds = 0;
    do {
        auto round_start = clock::now();
        for (const member& m : members) {
            decoded out;
            decode_member(bytes_of(m), m.bytes.size(), m.header, out);
        }
        auto now = clock::now();
        best = std::min(best, std::chrono::duration<double>(now - round_start).count());
        seconds = std::chrono::duration<double>(now - start).count();
        ++rounds;
    } while (seconds < 1.0);
    std::printf("%zu %s members, %zu decode; %zu decoded bytes a round; fastest of %d rounds "
                "%.2f ms: %.1f MB/s\n",
                members.size(), kind.c_str(), ok, decoded_bytes, rounds, best * 1e3,
                double(decoded_bytes) / best / 1e6);
    if (argc > 3) {
        // The timing of the other decoder needs every byte: a short file
        // would time less work.
        std::ofstream f(argv[3], std::ios::binary);
        f.write(all.data(), std::streamsize(all.size()));
        f.close();
        if (!f) {
            std::fprintf(stderr, "decode_speed: can't write %s\n", argv[3]);
            return 1;
        }
    }
    return 0;
}
