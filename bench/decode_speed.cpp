// The decoders' work for bench/decode_speed.sh, in two steps so that the
// timed step is a whole process doing nothing but decoding, as uncompress is.
//
//   decode_speed gather LIBRARY_DIR KIND VERSION BYTES MEMBERS DECODED
//     The members of one kind and version (squeezed 1, crunched 1 or 2,
//     LZH-crunched 1 or 2) of the libraries in LIBRARY_DIR that decode
//     intact, taken in turn as often as it takes to make at least BYTES
//     decoded bytes: their coded bytes go to MEMBERS, each after its length
//     (4 bytes, low first), what they decode to to DECODED, one after the
//     other, for a general LZW compressor to make the same bytes of.
//   decode_speed decode MEMBERS
//     Decodes every member of MEMBERS and writes what it decodes to on
//     standard output; status 1 where one fails.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/compressed.h"

namespace {

using bytes = std::vector<unsigned char>;

unsigned u16(const bytes& s, std::size_t at) {
    return s[at] | s[at + 1] << 8;
}

// In one read: a character at a time would cost more than some decoders.
bool read_file(const char* path, bytes& out) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return false;
    out.resize(std::size_t(f.tellg()));
    f.seekg(0);
    f.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
    return bool(f);
}

// Every member of a library with the blocks that the file holds of it.
void members_of(const bytes& lib, std::vector<bytes>& out) {
    if (lib.size() < 32) return;
    std::size_t entries = std::size_t(u16(lib, 14)) * 4;
    for (std::size_t e = 1; e < entries && (e + 1) * 32 <= lib.size(); ++e) {
        std::size_t at = e * 32;
        if (lib[at] != 0) continue;
        std::size_t from = std::size_t(u16(lib, at + 12)) * 128;
        std::size_t to = std::min(lib.size(), from + std::size_t(u16(lib, at + 14)) * 128);
        if (from < to) out.emplace_back(lib.begin() + long(from), lib.begin() + long(to));
    }
}

// "" where the member is of the kind and version and decodes intact.
bool decodes_as(const bytes& m, const std::string& kind, int version, Decoded& out) {
    MemberHeader h;
    return read_member_header(m.data(), m.size(), h) && kind_name(h.kind) == kind &&
           h.version == version && decode_member(m.data(), m.size(), h, out).empty();
}

int gather(char** argv) {
    std::string kind = argv[3];
    int version = std::atoi(argv[4]);
    std::size_t want = std::strtoull(argv[5], nullptr, 10);
    std::vector<std::filesystem::path> paths;
    for (const auto& f : std::filesystem::directory_iterator(argv[2])) {
        std::string ext = f.path().extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".lbr") paths.push_back(f.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<bytes> members, chosen;
    std::vector<Decoded> results;
    for (const auto& p : paths) {
        bytes lib;
        if (!read_file(p.c_str(), lib)) return 1;
        members_of(lib, members);
    }
    for (const bytes& m : members) {
        Decoded out;
        if (!decodes_as(m, kind, version, out) || out.bytes.empty()) continue;
        chosen.push_back(m);
        results.push_back(std::move(out));
    }
    if (chosen.empty()) {
        std::fprintf(stderr, "decode_speed: no %s members of version %d decode\n", kind.c_str(),
                     version);
        return 1;
    }
    std::ofstream coded(argv[6], std::ios::binary), plain(argv[7], std::ios::binary);
    std::size_t made = 0, count = 0;
    for (std::size_t i = 0; made < want; i = (i + 1) % chosen.size(), ++count) {
        uint32_t n = uint32_t(chosen[i].size());
        unsigned char length[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        coded.write(reinterpret_cast<const char*>(length), 4);
        coded.write(reinterpret_cast<const char*>(chosen[i].data()), std::streamsize(n));
        plain.write(reinterpret_cast<const char*>(results[i].bytes.data()),
                    std::streamsize(results[i].bytes.size()));
        made += results[i].bytes.size();
    }
    coded.close();
    plain.close();
    if (!coded || !plain) {
        std::fprintf(stderr, "decode_speed: can't write %s or %s\n", argv[6], argv[7]);
        return 1;
    }
    std::printf("%zu members (%zu different), %zu decoded bytes\n", count, chosen.size(), made);
    return 0;
}

int decode(const char* path) {
    bytes all;
    if (!read_file(path, all)) return 1;
    for (std::size_t at = 0; at + 4 <= all.size();) {
        std::size_t n =
            all[at] | all[at + 1] << 8 | all[at + 2] << 16 | std::size_t(all[at + 3]) << 24;
        at += 4;
        if (n > all.size() - at) return 1;
        MemberHeader h;
        Decoded out;
        if (!read_member_header(all.data() + at, n, h) ||
            !decode_member(all.data() + at, n, h, out).empty())
            return 1;
        if (std::fwrite(out.bytes.data(), 1, out.bytes.size(), stdout) != out.bytes.size())
            return 1;
        at += n;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string step = argc > 1 ? argv[1] : "";
    if (step == "gather" && argc == 8) return gather(argv);
    if (step == "decode" && argc == 3) return decode(argv[2]);
    std::fprintf(stderr, "usage: decode_speed gather LIBRARY_DIR KIND VERSION BYTES MEMBERS "
                         "DECODED\n       decode_speed decode MEMBERS\n");
    return 2;
}
