// A decoder's speed: every member of one compressed kind in the libraries of
// a directory, decoded over and over until a second has passed, in decoded
// bytes per second (the fastest round). With a third argument, the decoded
// bytes of the members that decode are written there, one after the other,
// for bench/decode_speed.sh to time a general LZW decoder on the same bytes.
//   decode_speed ../shared/lbr-corpus squeezed|crunched|LZH-crunched [decoded.bin]
#include <chrono>
#include <cstdio>

#include "corpus_members.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: decode_speed LIBRARY_DIR KIND [DECODED_OUT]\n");
        return 2;
    }
    std::string kind = argv[2];
    std::vector<corpus_member> members = corpus_members(argv[1], kind);

    std::size_t decoded_bytes = 0, ok = 0;
    std::string all;
    for (const corpus_member& m : members) {
        decoded out;
        std::string why = decode_member(m.data(), m.bytes.size(), m.header, out);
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
        for (const corpus_member& m : members) {
            decoded out;
            decode_member(m.data(), m.bytes.size(), m.header, out);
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
