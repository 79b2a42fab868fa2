// The CrLZH decoder's speed in decoded bytes a second over the CrLZH members
// of the libraries named, each decoded ROUNDS times (default 50):
//   c++ -O2 -std=c++20 -Isrc bench/crlzh_speed.cpp build/libmoxcore.a -o crlzh_speed
//   ./crlzh_speed ../shared/lbr-corpus/*.[lL][bB][rR]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "library/crlzh.h"

namespace {

struct stream {
    std::string bytes;
    int version;
};

unsigned u16(const std::string& s, std::size_t at) {
    return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8;
}

// The coded data after the header: the name to its 0x00 (past a stamp of
// 0x01 and 15 bytes after the extension), then four level and type bytes.
void add_member(const std::string& m, std::vector<stream>& out) {
    std::size_t i = 2;
    while (i < m.size() && m[i] != 0)
        i += (m[i] & 0x7F) == '.' && i + 4 < m.size() && m[i + 4] == 0x01 ? 20 : 1;
    if (i + 5 <= m.size()) out.push_back({m.substr(i + 5), uint8_t(m[i + 2]) >> 4});
}

void add_library(const char* path, std::vector<stream>& out) {
    std::ifstream in(path, std::ios::binary);
    std::string lib((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t slots = lib.size() < 32 ? 0 : u16(lib, 14) * 4;
    for (std::size_t e = 1; e < slots && (e + 1) * 32 <= lib.size(); ++e) {
        std::size_t at = e * 32, start = std::size_t(u16(lib, at + 12)) * 128;
        if (lib[at] != 0 || start >= lib.size()) continue;
        std::string m = lib.substr(start, std::size_t(u16(lib, at + 14)) * 128);
        if (m.size() > 2 && uint8_t(m[0]) == 0x76 && uint8_t(m[1]) == 0xFD) add_member(m, out);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<stream> streams;
    for (int i = 1; i < argc; ++i) add_library(argv[i], streams);
    int rounds = std::getenv("ROUNDS") ? std::atoi(std::getenv("ROUNDS")) : 50;
    std::size_t bytes = 0, failed = 0;
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (const stream& s : streams) {
            decoded out;
            failed += !unlzh(reinterpret_cast<const unsigned char*>(s.bytes.data()), s.bytes.size(),
                             s.version, out)
                           .empty();
            bytes += out.bytes.size();
        }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu members, %d rounds, %zu failed: %zu bytes in %.3f s, %.1f MB/s\n",
                streams.size(), rounds, failed / std::size_t(rounds ? rounds : 1), bytes, seconds,
                bytes / seconds / 1e6);
    return failed ? 1 : 0;
}
